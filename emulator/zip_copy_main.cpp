// zipcopy.exe ZIP MEMBER COPY: writes the member of the zip archive ZIP that
// is named MEMBER (the name as the menu's scan reads it through libzip) into
// COPY, a new file. msx.bat hands the emulator that copy, so that exactly
// the chosen member plays and not the archive's first ROM. Ends with status
// 0 when the copy is whole; otherwise says why in one line on standard error,
// removes what it wrote and ends with status 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/unique_fd.h"

namespace {

// No MSX ROM comes near this, and the menu's scan hashes none larger.
constexpr std::uint64_t kLargestRom = 64u << 20;

int Fail(const std::string& why) {
  std::fprintf(stderr, "zipcopy.exe: %s\n", why.c_str());
  return 1;
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, bytes, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// Copies the member into the open descriptor; an empty result is success.
std::string CopyMember(zip_t* archive, const char* name, int out) {
  const zip_int64_t index = zip_name_locate(archive, name, 0);
  if (index < 0) return "the archive holds no member of that name";
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
    return zip_strerror(archive);
  }
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > kLargestRom)
    return "the member is too large for a ROM";
  zip_file_t* member = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
  if (member == nullptr) return zip_strerror(archive);
  std::array<std::uint8_t, 1 << 16> buffer;
  std::uint64_t total = 0;
  std::string why;
  for (;;) {
    const zip_int64_t got = zip_fread(member, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {  // unreadable, or its CRC does not match
      why = zip_file_strerror(member);
      break;
    }
    // The size in the archive may be missing or wrong: the limit holds for what is read.
    total += static_cast<std::uint64_t>(got);
    if (total > kLargestRom) {
      why = "the member is too large for a ROM";
      break;
    }
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(got))) {
      why = std::strerror(errno);
      break;
    }
  }
  zip_fclose(member);
  return why;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Fail("usage: zipcopy.exe ZIP MEMBER COPY");
  // Only a regular file is read as the archive (no device, no FIFO).
  bramble::UniqueFd in(::open(argv[1], O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!in) return Fail(std::string(argv[1]) + ": " + std::strerror(errno));
  struct stat status;
  if (::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return Fail(std::string(argv[1]) + ": not a regular file");
  }
  int error = 0;
  zip_t* archive = zip_fdopen(in.get(), ZIP_RDONLY, &error);
  if (archive == nullptr) {
    in.reset();
    zip_error_t reason;
    zip_error_init_with_code(&reason, error);
    const std::string why = std::string(argv[1]) + ": " + zip_error_strerror(&reason);
    zip_error_fini(&reason);
    return Fail(why);
  }
  in.release();  // the archive's now, closed with it
  // Always a new file: nothing that stands under that name is written through.
  bramble::UniqueFd out(::open(argv[3], O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) {
    const std::string why = std::string(argv[3]) + ": " + std::strerror(errno);
    zip_discard(archive);
    return Fail(why);
  }
  std::string why = CopyMember(archive, argv[2], out.get());
  zip_discard(archive);  // opened for reading: nothing to write back
  if (!out.close() && why.empty()) why = std::strerror(errno);
  if (!why.empty()) {
    ::unlink(argv[3]);
    return Fail(std::string(argv[2]) + ": " + why);
  }
  return 0;
}
