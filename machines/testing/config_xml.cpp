/*
 * Builds openMSX configurations as strings and writes a shell script that plays the openMSX
 * program. The device helpers return XML fragments, which can be joined and passed to Config as
 * DEVICES to get a whole document. The script looks in its own folder to choose its answer, so a
 * test steers it by creating files there and can read back what was called from its logs.
 */
#include "machines/testing/config_xml.h"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

namespace bramble::machines::testing {

// The texts go in unescaped, so an & or < in DESCRIPTION has to come as an entity; DEVICES relies
// on this to bring its own tags.
std::string Config(const std::string& type, const std::string& manufacturer, const std::string& description,
                   const std::string& devices, bool cassette) {
  return "<?xml version=\"1.0\" ?>\n<!DOCTYPE msxconfig SYSTEM 'msxconfig2.dtd'>\n<msxconfig>\n<info>"
         "<manufacturer>" +
         manufacturer + "</manufacturer><code>X</code><description>" + description + "</description><type>" +
         type + "</type></info>\n" + (cassette ? "<CassettePort/>\n" : "") + "<devices>" + devices +
         "</devices></msxconfig>\n";
}

std::string Vdp(const std::string& version) {
  return "<VDP id=\"VDP\"><io base=\"0x98\" num=\"2\"/><version>" + version + "</version></VDP>";
}

std::string Keyboard(const std::string& type) {
  return "<PPI id=\"ppi\"><keyboard_type>" + type + "</keyboard_type></PPI>";
}

std::string Rom(const std::string& file) {
  return "<primary slot=\"0\"><ROM id=\"MSX BIOS with BASIC ROM\"><rom><filename>" + file +
         "</filename></rom></ROM></primary>";
}

// CHIP becomes the name of the element itself, so it must be a valid XML name.
std::string Fdc(const std::string& chip, const std::string& drives) {
  return "<primary slot=\"3\"><secondary slot=\"2\"><" + chip +
         " id=\"Disk ROM\"><rom><filename>disk.rom</filename></rom>" +
         (drives.empty() ? "" : "<drives>" + drives + "</drives>") + "</" + chip + "></secondary></primary>";
}

void WriteStandInOpenMsx(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path script = folder / "openmsx";
  std::ofstream out(script);
  // The SH delimiter is needed because the script contains a parenthesis followed by a quote,
  // which would end a plain raw string. Each run's marker in running/ is named by its process id
  // and counted before its removal, so a lone run logs "running 1". The flaky file is removed
  // before the failure is reported, so the next run of that machine gets the ordinary answer.
  out << R"SH(#!/bin/sh
# Answers as openMSX 18 does, for the tests.
here=$(dirname "$0")
echo "$*" >>"$here/calls.log"
echo "ALSA lib confmisc.c:855:(parse_card) cannot find card '0'"
echo "warning: Unable to open SDL audio: ALSA: Couldn't open audio device: No such file or directory"
if [ "$1" = -v ]; then
  echo "openMSX 18.0"
  echo "flavour: debian"
  exit 0
fi
mkdir -p "$here/running"
: >"$here/running/$$"
[ -e "$here/slow" ] && sleep 0.2
echo "running $(ls "$here/running" | wc -l)" >>"$here/running.log"
rm -f "$here/running/$$"
machine=
ext=
while [ $# -gt 0 ]; do
  case $1 in
    -machine) machine=$2; shift ;;
    -ext) ext=$2; shift ;;
  esac
  shift
done
check() { # NAME KIND FOLDER
  found=
  for share in "$here/user" "$here/share"; do
    [ -e "$share/$3/$1.xml" ] || [ -e "$share/$3/$1/hardwareconfig.xml" ] && found=1
  done
  if [ -z "$found" ]; then
    echo "Fatal error: Error in \"$1\" $2: $3/$1.xml not found in this context"
    exit 1
  fi
  if [ -e "$here/missing/$1" ]; then
    IFS='|' read -r id file sha1 <"$here/missing/$1"
    echo "Fatal error: Error in \"$1\" $2: Couldn't find ROM file for \"$id\" $file (sha1: $sha1)."
    exit 1
  fi
}
if [ -e "$here/flaky/$machine" ]; then
  rm -f "$here/flaky/$machine"
  echo "Uncaught exception: Failed to parser settings file 'settings.xml': systemID doesn't match (expected 'settings.dtd' got '')"
  echo "You're probably using an old incompatible file format."
  exit 1
fi
check "$machine" machine machines
[ -z "$ext" ] || check "$ext" extension extensions
exit 0
)SH";
  // Closing first flushes the text, so a failed write shows in the stream's state before the
  // script is made executable.
  out.close();
  if (!out || ::chmod(script.c_str(), 0755) != 0) throw std::runtime_error("cannot write " + script.string());
}

}  // namespace bramble::machines::testing
