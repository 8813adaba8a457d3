// zipcopy.exe: what msx.bat needs of a ROM before openMSX is handed it.
//
//   zipcopy.exe ZIP MEMBER COPY [INDEX SHA1]
//     writes the member of the zip archive ZIP into COPY, a new file. With
//     INDEX and SHA1 (what the menu's scan found: the member's index in the
//     archive, the SHA1 of its bytes in hex) it is the member at that index,
//     which must still be named MEMBER and hold those bytes; without them the
//     first member named MEMBER (a chosen-game file of an older menu).
//   zipcopy.exe --check FILE SHA1
//     reads the plain ROM file FILE and checks it still holds those bytes.
//
// Ends with status 0 when the copy is whole and as the menu saw it; with
// status 2 when the archive or file is no longer what the menu saw (it has
// changed since the scan); otherwise with status 1. Either failure is said
// in one line on standard error, and what was written is removed. No
// failure, short of memory included, ends it by a signal: a failure's line
// is written without allocating, and the memory a program's exceptions need
// is held back first.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/memory_reserve.h"
#include "common/unique_fd.h"

namespace {

// No MSX ROM comes near this, and the menu's scan hashes none larger.
constexpr std::uint64_t kLargestRom = 64u << 20;
constexpr int kFailed = 1;
constexpr int kChanged = 2;
constexpr const char* kChangedText = "it has changed since the menu looked at it";
constexpr const char* kNoMemory = "not enough memory";

// One line: "zipcopy.exe: WHAT: WHY", with no allocation on the way.
int Say(int status, const char* what, const char* why) {
  if (what != nullptr) {
    std::fprintf(stderr, "zipcopy.exe: %s: %s\n", what, why);
  } else {
    std::fprintf(stderr, "zipcopy.exe: %s\n", why);
  }
  return status;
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

// The SHA1 "0123...": 40 hex digits, either letter case.
bool ParseSha1(const char* text, std::array<std::uint8_t, 20>& digest) {
  if (std::strlen(text) != 40) return false;
  for (std::size_t i = 0; i < 40; ++i) {
    const char c = text[i];
    int value = 0;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      value = c - 'A' + 10;
    } else {
      return false;
    }
    digest[i / 2] = static_cast<std::uint8_t>(i % 2 == 0 ? value << 4 : digest[i / 2] | value);
  }
  return true;
}

bool ParseIndex(const char* text, zip_uint64_t& index) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  index = value;
  return true;
}

// The SHA1 of what is read, when one is to be checked; libcrypto short of
// memory is a failure like any other.
class Digest {
 public:
  explicit Digest(bool wanted) : md_(wanted ? EVP_MD_CTX_new() : nullptr) {
    ok_ = !wanted || (md_ != nullptr && EVP_DigestInit_ex(md_, EVP_sha1(), nullptr) == 1);
  }
  ~Digest() { EVP_MD_CTX_free(md_); }
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;
  bool ok() const { return ok_; }
  void Add(const std::uint8_t* bytes, std::size_t size) {
    if (md_ != nullptr && ok_) ok_ = EVP_DigestUpdate(md_, bytes, size) == 1;
  }
  // Whether what was read has the SHA1 `expected`; false too when it could not be made.
  bool Matches(const std::array<std::uint8_t, 20>& expected) {
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> got{};
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(md_, got.data(), &length) != 1 || length != expected.size()) {
      ok_ = false;
      return false;
    }
    return std::memcmp(got.data(), expected.data(), expected.size()) == 0;
  }

 private:
  EVP_MD_CTX* md_;
  bool ok_ = true;
};

// What copying or reading ended with: nothing said for success.
struct Result {
  int status = 0;
  const char* why = nullptr;
};

Result Failed(const char* why) { return {kFailed, why}; }

// Reads through `read` (zip_fread, or read(2) on a file) into `out` (or
// nowhere, for -1), adding to the digest; at most the largest ROM.
template <typename Read>
Result Pour(Read read, int out, Digest& digest) {
  static std::array<std::uint8_t, 1 << 16> buffer;
  std::uint64_t total = 0;
  for (;;) {
    const std::int64_t got = read(buffer.data(), buffer.size());
    if (got == 0) return {};
    if (got < 0) return {kFailed, nullptr};  // the caller says why
    // The size in the archive may be missing or wrong: the limit holds for what is read.
    total += static_cast<std::uint64_t>(got);
    if (total > kLargestRom) return Failed("it is too large for a ROM");
    digest.Add(buffer.data(), static_cast<std::size_t>(got));
    if (out >= 0 && !WriteAll(out, buffer.data(), static_cast<std::size_t>(got)))
      return Failed(std::strerror(errno));
  }
}

// The entry to copy: the one at `index` when it is given, and it must still
// bear the name; else the first of that name.
Result FindMember(zip_t* archive, const char* name, const zip_uint64_t* index, zip_uint64_t& found) {
  if (index == nullptr) {
    const zip_int64_t at = zip_name_locate(archive, name, 0);
    if (at < 0) return Failed("the archive holds no member of that name");
    found = static_cast<zip_uint64_t>(at);
    return {};
  }
  const char* there = zip_get_name(archive, *index, 0);
  if (there == nullptr && zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_MEMORY)
    return Failed(kNoMemory);
  if (there == nullptr || std::strcmp(there, name) != 0) return {kChanged, kChangedText};
  found = *index;
  return {};
}

Result CopyMember(zip_t* archive, const char* name, const zip_uint64_t* index,
                  const std::array<std::uint8_t, 20>* sha1, int out) {
  zip_uint64_t at = 0;
  if (const Result found = FindMember(archive, name, index, at); found.status != 0) return found;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, at, 0, &stat) != 0) return Failed(zip_strerror(archive));
  if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > kLargestRom)
    return Failed("it is too large for a ROM");
  zip_file_t* member = zip_fopen_index(archive, at, 0);
  if (member == nullptr) return Failed(zip_strerror(archive));
  Digest digest(sha1 != nullptr);
  if (!digest.ok()) {
    zip_fclose(member);
    return Failed(kNoMemory);
  }
  Result result = Pour([member](std::uint8_t* into,
                                std::size_t size) -> std::int64_t { return zip_fread(member, into, size); },
                       out, digest);
  // Unreadable, or its CRC does not match.
  if (result.status != 0 && result.why == nullptr) result.why = zip_file_strerror(member);
  if (result.status == 0 && sha1 != nullptr && !digest.Matches(*sha1)) {
    result = digest.ok() ? Result{kChanged, kChangedText} : Failed(kNoMemory);
  }
  zip_fclose(member);
  return result;
}

// Only a regular file is read (no device, no FIFO); -1 after saying why.
int OpenRegular(const char* path, int& status) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    status = Say(errno == ENOENT ? kChanged : kFailed, path, std::strerror(errno));
    return -1;
  }
  struct stat file_status;
  if (::fstat(fd, &file_status) != 0 || !S_ISREG(file_status.st_mode)) {
    ::close(fd);
    status = Say(kFailed, path, "not a regular file");
    return -1;
  }
  return fd;
}

int CheckFile(const char* path, const char* sha1_text) {
  std::array<std::uint8_t, 20> sha1{};
  if (!ParseSha1(sha1_text, sha1)) return Say(kFailed, nullptr, "usage: zipcopy.exe --check FILE SHA1");
  int status = 0;
  const bramble::UniqueFd in(OpenRegular(path, status));
  if (!in) return status;
  Digest digest(true);
  if (!digest.ok()) return Say(kFailed, path, kNoMemory);
  const int fd = in.get();
  const Result read = Pour(
      [fd](std::uint8_t* into, std::size_t size) -> std::int64_t {
        ssize_t got;
        do {
          got = ::read(fd, into, size);
        } while (got < 0 && errno == EINTR);
        return got;
      },
      -1, digest);
  if (read.status != 0) return Say(read.status, path, read.why != nullptr ? read.why : std::strerror(errno));
  if (!digest.Matches(sha1))
    return Say(digest.ok() ? kChanged : kFailed, path, digest.ok() ? kChangedText : kNoMemory);
  return 0;
}

int CopyOut(int argc, char** argv) {
  const char* zip_path = argv[1];
  const char* name = argv[2];
  const char* copy = argv[3];
  zip_uint64_t index = 0;
  std::array<std::uint8_t, 20> sha1{};
  const bool checked = argc == 6;
  if (checked && (!ParseIndex(argv[4], index) || !ParseSha1(argv[5], sha1))) {
    return Say(kFailed, nullptr, "usage: zipcopy.exe ZIP MEMBER COPY [INDEX SHA1]");
  }
  int status = 0;
  bramble::UniqueFd in(OpenRegular(zip_path, status));
  if (!in) return status;
  int error = 0;
  zip_t* archive = zip_fdopen(in.get(), ZIP_RDONLY, &error);
  if (archive == nullptr) {
    in.reset();
    if (error == ZIP_ER_MEMORY) return Say(kFailed, zip_path, kNoMemory);
    // Another archive, or none, where the menu read one: the scan is out of date.
    zip_error_t reason;
    zip_error_init_with_code(&reason, error);
    status = Say(checked ? kChanged : kFailed, zip_path, zip_error_strerror(&reason));
    zip_error_fini(&reason);
    return status;
  }
  in.release();  // the archive's now, closed with it
  // Always a new file: nothing that stands under that name is written through.
  bramble::UniqueFd out(::open(copy, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) {
    status = Say(kFailed, copy, std::strerror(errno));
    zip_discard(archive);
    return status;
  }
  Result result = CopyMember(archive, name, checked ? &index : nullptr, checked ? &sha1 : nullptr, out.get());
  if (!out.close() && result.status == 0) result = Failed(std::strerror(errno));
  if (result.status != 0) {
    ::unlink(copy);
    status = Say(result.status, name, result.why);
  }
  zip_discard(archive);  // opened for reading: nothing to write back
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (!bramble::ReserveMemoryForFailures()) return Say(kFailed, nullptr, kNoMemory);
  try {
    if (argc == 4 && std::strcmp(argv[1], "--check") == 0) return CheckFile(argv[2], argv[3]);
    if (argc == 4 || argc == 6) return CopyOut(argc, argv);
    return Say(kFailed, nullptr, "usage: zipcopy.exe ZIP MEMBER COPY [INDEX SHA1] | --check FILE SHA1");
  } catch (const std::bad_alloc&) {
    return Say(kFailed, nullptr, kNoMemory);
  }
}
