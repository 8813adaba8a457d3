// One program run as a child of this process and waited for, within a
// deadline and with a flag that stops it early: openMSX for each probe, and
// the menu's run of installed_machines.
//
//   ChildRun run;
//   run.argv = {"/usr/bin/openmsx", "-v"};
//   run.capture_output = true;
//   run.timeout = std::chrono::seconds(30);
//   const ChildEnd end = RunChild(run);
//   if (end.exited() && end.exit_status == 0) ... end.output ...
//
// The program starts with standard input from /dev/null, no signal blocked
// and the stopping signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE) at
// their defaults, whatever this process has set for itself, and with no
// descriptor of this process's but the three. It has always been waited for
// when RunChild returns, however it ended; the calls the wait makes are
// begun again after a signal's handler.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bramble::machines {

struct ChildRun {
  // The program, as a path (PATH is not searched), then its arguments; the
  // first word is also the program's argv[0].
  std::vector<std::string> argv;
  // NAME=VALUE: each set for the program in place of this process's
  // variable of that name; the rest of the environment is this process's.
  std::vector<std::string> environment;
  // The program's working folder; empty: this process's.
  std::filesystem::path folder;
  // Standard output and error, both, into ChildEnd::output: its first
  // output_limit bytes, the rest read and dropped so that the program never
  // waits on a full pipe. Otherwise both go to /dev/null. With the output
  // taken, the run lasts until the output ends as well (a process the
  // program started may hold it), within the deadline.
  bool capture_output = false;
  std::size_t output_limit = std::size_t{1} << 20;
  // The deadline, from the start: then SIGKILL. None: no deadline.
  std::optional<std::chrono::milliseconds> timeout;
  // Looked at every 20 ms: once true, the program is sent stop_signal, and
  // SIGKILL if it has not ended stop_grace later.
  const std::atomic<bool>* stop = nullptr;
  int stop_signal = SIGKILL;
  std::chrono::milliseconds stop_grace{5000};
  // The program leads a process group of its own, and every signal goes to
  // the whole group: nothing it started outlives a kill. Otherwise it stays
  // in this process's group (where whoever ends that group reaches it too)
  // and the signals go to the program alone.
  bool own_group = true;
};

struct ChildEnd {
  int start_error = 0;     // the errno when the program could not be started
  pid_t pid = -1;          // its process id, once started (reaped by now)
  int exit_status = -1;    // 0-255 when it exited
  int signal = 0;          // the signal that ended it, if one did
  bool timed_out = false;  // the deadline came before the program (or its output) ended
  bool stopped = false;    // it was stopped through ChildRun::stop
  std::string output;
  bool started() const { return start_error == 0; }
  bool exited() const { return exit_status >= 0; }
};

ChildEnd RunChild(const ChildRun& run);

}  // namespace bramble::machines
