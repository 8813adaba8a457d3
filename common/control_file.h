// The control file system/loader.ini: one text line, the command word, that
// tells the launcher what to run next. Both programs read and write it only
// through these two operations.
#pragma once

#include <string>
#include <string_view>

#include "common/file_system.h"
#include "common/front_end_names.h"

namespace bramble {

// The first line of the control file, read by the text-file rule: NUL bytes
// are skipped; Ctrl-Z or the end of the file ends the line; CR ends it unless
// the last byte taken into the line was an LF. Fails with "File not found",
// "Path not found", or "Input past end of file" for an empty file or one that
// starts with Ctrl-Z.
std::string ReadControlWord(FileSystem& files);

// Replaces the control file with `word` and CR LF, and puts it on the disk.
// The launcher and the update utility write into the file where it stands
// (OpenMode::Replace): a link in its place is refused with "Path/File access
// error", so the word never lands wherever the link leads. The menu writes
// its choice as a new file put in the control file's place
// (OpenMode::Renew), a link there replaced by a file of its own.
void WriteControlWord(FileSystem& files, std::string_view word, OpenMode mode = OpenMode::Replace);

}  // namespace bramble
