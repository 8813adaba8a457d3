/*
 * Gives a test a private directory tree to work in by switching the whole process's current
 * directory to it. The file helpers are static and resolve relative names against that current
 * directory, so they reach the tree only while an instance is alive.
 */
#include "common/testing/temp_front_end.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/front_end_names.h"

namespace bramble::testing {

TempFrontEnd::TempFrontEnd() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "bramble-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::create_directory(path_ / kSystemDirectory);
  std::filesystem::create_directory(path_ / kUpdateDirectory);
  std::filesystem::current_path(path_);
}

TempFrontEnd::~TempFrontEnd() {
  std::error_code ignored;
  // Leaves the tree before deleting it; the error codes keep a failed cleanup from throwing out of
  // the destructor.
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempFrontEnd::WriteBytes(const std::string& relative, const std::string& bytes) {
  std::ofstream out(relative, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + relative);
}

std::string TempFrontEnd::ReadBytes(const std::string& relative) {
  std::ifstream in(relative, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + relative);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TempFrontEnd::Exists(const std::string& relative) { return std::filesystem::exists(relative); }

}  // namespace bramble::testing
