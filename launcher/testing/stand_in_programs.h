// Stand-ins for the front-end's programs in launcher tests: small shell
// scripts named loader.exe, msx.bat and update.exe that log their start in
// run.log and leave the next word of a plan in the control file.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bramble::testing {

// Each start takes the first line of "plan" and leaves it in the control
// file; with the plan used up it leaves "exit", so a cycle always ends. A few
// plan lines do something else to the control file:
//   -keep      leave it as it is        -empty     leave it empty
//   -delete    delete it                -ctrlz     leave a lone Ctrl-Z
//   -nosystem  delete the whole system directory
// The script also notes in run.log any open file of its own under system/,
// which the launcher would have passed on.
inline constexpr const char* kStandInScript = R"script(#!/bin/sh
name=${0##*/}
echo "$name" >> run.log
for fd in /proc/$$/fd/*; do
  case $(readlink "$fd") in *system/*) echo "$name holds $(readlink "$fd")" >> run.log ;; esac
done
if [ -s plan ]; then
  word=$(head -n 1 plan)
  tail -n +2 plan > plan.next
  mv plan.next plan
else
  word=exit
fi
case $word in
  -keep) ;;
  -empty) : > system/loader.ini ;;
  -delete) rm -f system/loader.ini ;;
  -ctrlz) printf '\032' > system/loader.ini ;;
  -nosystem) rm -rf system ;;
  *) printf '%s\r\n' "$word" > system/loader.ini ;;
esac
)script";

// Puts a stand-in named `name` into the current directory.
inline void InstallStandIn(const std::string& name, bool executable = true) {
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << kStandInScript;
  }
  using std::filesystem::perms;
  std::filesystem::permissions(name, executable ? perms::owner_all | perms::group_read | perms::others_read
                                                : perms::owner_read | perms::owner_write);
}

inline void InstallStandIns() {
  for (const char* name : {"loader.exe", "msx.bat", "update.exe"}) InstallStandIn(name);
}

inline void WritePlan(const std::vector<std::string>& words) {
  std::ofstream out("plan", std::ios::binary | std::ios::trunc);
  for (const std::string& word : words) out << word << '\n';
}

// The lines of run.log: the programs started, in order.
inline std::vector<std::string> RunLog() {
  std::vector<std::string> lines;
  std::ifstream in("run.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace bramble::testing
