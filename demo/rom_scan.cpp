/*
 * Walks a folder for ROM files and zip archives and records the SHA1 of the ROM images in them,
 * with each file's path, size and time. ScanRoms takes an earlier scan and reads only files that
 * are new or whose size or time differ from it; those go through ReadRomFile to HashFile or, for
 * archives, HashZip. EncodeRomScan and DecodeRomScan turn a scan into sealed bytes and back, so
 * both must handle the same fields in the same order.
 */
#include "demo/rom_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "demo/cache_file.h"

namespace bramble {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kScanName = "ROMSCAN";
constexpr std::uint32_t kScanVersion = 1;

// No MSX ROM comes near this; a larger file is not read through at every change.
constexpr std::uint64_t kLargestRom = 64u << 20;

// Only the name is folded to lower case, so the suffix has to be given in lower case: "GAME.ROM"
// ends with ".rom".
bool EndsWithFolded(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// Closes its descriptor when it goes out of scope, unless release() has handed it over; copying is
// barred because two owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The digest of a whole file, or nothing when it cannot be read through.
std::optional<Sha1Digest> HashFile(int fd) {
  Sha1 sha1;
  std::array<std::uint8_t, 1 << 16> buffer;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      // A read interrupted by a signal says nothing about the file, so it is tried again.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return sha1.Finish();
    sha1.Add({buffer.data(), static_cast<std::size_t>(got)});
  }
}

// The ROM members of an archive. An archive libzip cannot read holds none;
// a member that fails to inflate or fails its CRC is left out.
std::vector<RomImage> HashZip(Descriptor& fd) {
  int error = 0;
  zip_t* archive = zip_fdopen(fd.get(), ZIP_RDONLY, &error);
  // On failure libzip does not take the descriptor, so the caller's Descriptor still closes it.
  if (archive == nullptr) return {};
  fd.release();  // the archive owns it now
  std::vector<RomImage> images;
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  std::array<std::uint8_t, 1 << 16> buffer;
  for (zip_int64_t i = 0; i < entries; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || stat.name == nullptr) {
      continue;
    }
    const std::string_view name = stat.name;
    // A trailing slash marks a folder entry. The test is on the last part of the name, so
    // "disk/GAME.ROM" counts, and a zip inside the zip is not opened.
    if (name.empty() || name.back() == '/' || !IsRomName(BaseName(name))) continue;
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > kLargestRom) continue;
    zip_file_t* member = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (member == nullptr) continue;
    Sha1 sha1;
    bool whole = true;
    std::uint64_t total = 0;
    for (;;) {
      const zip_int64_t got = zip_fread(member, buffer.data(), buffer.size());
      if (got == 0) break;
      if (got < 0) {  // unreadable, or its CRC does not match
        whole = false;
        break;
      }
      // The size in the archive may be missing or wrong: the limit holds for what is read.
      total += static_cast<std::uint64_t>(got);
      if (total > kLargestRom) {
        whole = false;
        break;
      }
      sha1.Add({buffer.data(), static_cast<std::size_t>(got)});
    }
    zip_fclose(member);
    // A member cut short by an error or the limit has only part of its bytes hashed, and that
    // digest would not be the ROM's.
    if (whole) images.push_back({std::string(name), sha1.Finish()});
  }
  zip_discard(archive);  // opened for reading: nothing to write back
  return images;
}

// The file read now, or nothing when it cannot be opened or read.
std::optional<RomFile> ReadRomFile(const std::string& path, std::uint64_t size, std::int64_t mtime_ns) {
  // O_NONBLOCK keeps the open from waiting if the path has become a FIFO since ScanRoms looked at
  // it.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  RomFile file{path, size, mtime_ns, {}};
  // An oversized file is returned without images rather than as unreadable, so the scan remembers
  // it and does not open it again until it changes.
  if (file.size > kLargestRom) return file;
  if (IsZipName(BaseName(path))) {
    file.images = HashZip(fd);
  } else {
    const std::optional<Sha1Digest> digest = HashFile(fd.get());
    if (!digest) return std::nullopt;
    file.images.push_back({{}, *digest});
  }
  return file;
}

}  // namespace

bool IsRomName(std::string_view name) {
  for (const std::string_view suffix : {".rom", ".ri", ".mx1", ".mx2", ".col"}) {
    if (EndsWithFolded(name, suffix)) return true;
  }
  return false;
}

bool IsZipName(std::string_view name) { return EndsWithFolded(name, ".zip"); }

bool IsColecoName(std::string_view name) { return EndsWithFolded(name, ".col"); }

// The result is a view into path's characters and lives no longer than they do: "a/b.rom" gives
// "b.rom", and a path ending in a slash gives an empty view.
std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsRomFolderPath(std::string_view path) {
  const std::string_view folder = kRomFolder;
  if (path.size() <= folder.size() + 1 || path.substr(0, folder.size()) != folder || path[folder.size()] != '/' ||
      path.front() == '-') {
    return false;
  }
  // Checks each part between slashes: ".." alone is refused, "..a" is not. At the last part end is
  // path.size(), so start becomes size + 1 and the loop ends.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

RomScan ScanRoms(const std::string& folder, const RomScan& earlier, ScanCounts* counts) {
  ScanCounts ignored;
  ScanCounts& count = counts != nullptr ? *counts : ignored;
  std::map<std::string_view, const RomFile*> known;
  for (const RomFile& file : earlier) known.emplace(file.path, &file);

  // Folders that cannot be entered are passed over; a folder symlink is not
  // followed, so a loop of links cannot make the walk endless.
  std::vector<std::string> paths;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const std::string path = walk->path().string();
    const std::string_view name = BaseName(path);
    if (IsRomName(name) || IsZipName(name)) paths.push_back(path);
  }
  // The walk has no fixed order; sorting gives the same files the same encoding and makes the
  // first match in path order well defined.
  std::sort(paths.begin(), paths.end());

  RomScan scan;
  for (const std::string& path : paths) {
    struct stat info;
    // stat follows links, so a link to a regular file counts as one, while a folder named like a
    // ROM is left out.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::int64_t mtime = std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
    const auto found = known.find(path);
    if (found != known.end() && found->second->size == size && found->second->mtime_ns == mtime) {
      scan.push_back(*found->second);
      ++count.reused;
      continue;
    }
    std::optional<RomFile> file = ReadRomFile(path, size, mtime);
    // Left out of the scan, so the next scan tries it again.
    if (!file) {
      ++count.unreadable;
      continue;
    }
    scan.push_back(std::move(*file));
    ++count.hashed;
  }
  return scan;
}

std::string EncodeRomScan(const RomScan& scan) {
  CacheWriter writer;
  writer.U32(static_cast<std::uint32_t>(scan.size()));
  for (const RomFile& file : scan) {
    writer.Text(file.path);
    writer.U64(file.size);
    writer.U64(static_cast<std::uint64_t>(file.mtime_ns));
    writer.U32(static_cast<std::uint32_t>(file.images.size()));
    for (const RomImage& image : file.images) {
      writer.Text(image.member);
      writer.Raw(DigestText(image.sha1));
    }
  }
  return SealCache(kScanName, kScanVersion, writer.bytes());
}

std::optional<RomScan> DecodeRomScan(std::string_view bytes) {
  const std::optional<std::string> contents = UnsealCache(bytes, kScanName, kScanVersion);
  if (!contents) return std::nullopt;
  CacheReader reader(*contents);
  RomScan scan;
  const std::uint32_t files = reader.U32();
  // The count comes from the data, so the loop also stops when the reader fails.
  for (std::uint32_t f = 0; f < files && reader.ok(); ++f) {
    RomFile file;
    file.path = reader.Text();
    if (!IsRomFolderPath(file.path)) return std::nullopt;
    file.size = reader.U64();
    file.mtime_ns = static_cast<std::int64_t>(reader.U64());
    const std::uint32_t images = reader.U32();
    for (std::uint32_t i = 0; i < images && reader.ok(); ++i) {
      RomImage image;
      image.member = reader.Text();
      const std::string digest = reader.Raw(image.sha1.size());
      // After a failed read, digest may be too short to copy from.
      if (reader.ok()) std::memcpy(image.sha1.data(), digest.data(), image.sha1.size());
      file.images.push_back(std::move(image));
    }
    scan.push_back(std::move(file));
  }
  if (!reader.done()) return std::nullopt;
  return scan;
}

}  // namespace bramble
