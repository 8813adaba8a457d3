// A fresh temporary front-end directory for a test: made, entered, and
// removed again (with the previous current directory restored) at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bramble::testing {

class TempFrontEnd {
 public:
  // Makes the directory with empty "system" and "update" folders and makes
  // it the current directory.
  TempFrontEnd();
  ~TempFrontEnd();
  TempFrontEnd(const TempFrontEnd&) = delete;
  TempFrontEnd& operator=(const TempFrontEnd&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Whole-file helpers, relative to the directory.
  static void WriteBytes(const std::string& relative, const std::string& bytes);
  static std::string ReadBytes(const std::string& relative);
  static bool Exists(const std::string& relative);

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace bramble::testing
