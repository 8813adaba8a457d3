// The real file system's folders, for PosixFileSystem().OpenFolder.
#pragma once

#include <memory>
#include <string>

#include "common/file_system.h"

namespace bramble {

std::unique_ptr<Folder> OpenPosixFolder(const std::string& path);

}  // namespace bramble
