// The scan of roms/ held flat: one entry of fixed size a file, one a ROM
// image, and the names in two arenas (each folder once, each file by its name
// in its folder), so that a scan of tens of thousands of files is a handful
// of allocations. Readers get views; RomFile and RomImage are the same as
// values, for whoever builds a scan by hand or wants a copy.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rom_scan/sha1.h"

namespace bramble {

// One ROM image: a whole file, or one member of a zip archive.
struct RomImage {
  std::string member;  // the name inside the archive; empty for a plain file
  Sha1Digest sha1{};
  // The member's index in the archive (libzip's), 0 for a plain file: two
  // members may bear one name, and each is its own game.
  std::uint32_t index = 0;
  friend bool operator==(const RomImage&, const RomImage&) = default;
};

// Why a file of the folder gives no game, or fewer than it holds.
enum class SkipReason : std::uint8_t {
  kNone,
  kUnreadable,    // could not be read (not in the scan: tried again next time)
  kNotAnArchive,  // a .zip that libzip cannot read as an archive
  kTooLarge,      // larger than any ROM
  kTooSmall,      // a plain file smaller than kSmallestRom
  kOverBudget,    // a zip with members past what one archive may cost
};

// A file found under the folder, with what it holds, as a value. A zip that
// cannot be read as one holds nothing, and so does a file too large to be a
// ROM; both are kept, so that they are not read again until they change,
// with the reason.
struct RomFile {
  std::string path;  // as found: "roms/sub/name.rom"
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::vector<RomImage> images;
  SkipReason skipped = SkipReason::kNone;
  std::uint32_t left_out = 0;  // for kOverBudget: the members past the budget
  friend bool operator==(const RomFile&, const RomFile&) = default;
};

// Files in byte order of their paths (whoever adds them keeps that order),
// each with its images; an image is known across the scan by its number.
class RomScan {
 public:
  RomScan() = default;
  RomScan(std::initializer_list<RomFile> files);
  explicit RomScan(std::span<const RomFile> files);

  std::size_t size() const { return files_.size(); }
  bool empty() const { return files_.empty(); }
  std::size_t image_count() const { return images_.size(); }

  // File f: its folder ("roms/sub"), its name in it, and the two joined.
  std::string_view Folder(std::size_t f) const { return FolderAt(files_[f].folder); }
  std::uint32_t FolderNumber(std::size_t f) const { return files_[f].folder; }
  std::string_view Name(std::size_t f) const {
    return std::string_view(names_).substr(files_[f].name_at, files_[f].name_size);
  }
  std::string Path(std::size_t f) const;
  // The path in `into`, its earlier contents replaced (no allocation once it is large enough).
  void PathInto(std::size_t f, std::string& into) const;
  std::uint64_t FileSize(std::size_t f) const { return files_[f].size; }
  std::int64_t MtimeNs(std::size_t f) const { return files_[f].mtime_ns; }
  SkipReason Skipped(std::size_t f) const { return files_[f].skipped; }
  std::uint32_t LeftOut(std::size_t f) const { return files_[f].left_out; }
  // The numbers of file f's images: [FirstImage(f), EndImage(f)).
  std::size_t FirstImage(std::size_t f) const { return files_[f].images_at; }
  std::size_t EndImage(std::size_t f) const {
    return f + 1 < files_.size() ? files_[f + 1].images_at : images_.size();
  }
  std::size_t ImageCount(std::size_t f) const { return EndImage(f) - FirstImage(f); }

  // Image i: the file it is in, its member's name (empty for a plain file),
  // its digest and its index in the archive.
  std::size_t FileOf(std::size_t i) const { return images_[i].file; }
  std::string_view Member(std::size_t i) const {
    return std::string_view(members_).substr(images_[i].member_at, images_[i].member_size);
  }
  const Sha1Digest& Digest(std::size_t i) const { return images_[i].sha1; }
  std::uint32_t ArchiveIndex(std::size_t i) const { return images_[i].index; }

  // The same as values.
  RomFile File(std::size_t f) const;
  RomImage Image(std::size_t i) const;
  std::vector<RomFile> Files() const;

  // Building, in path order. A folder is added once and named by its number
  // (AddFile with a path finds or adds its folder itself).
  std::uint32_t AddFolder(std::string_view folder);
  std::string_view FolderAt(std::uint32_t folder) const {
    return std::string_view(folders_).substr(folder_places_[folder].at, folder_places_[folder].size);
  }
  std::size_t folder_count() const { return folder_places_.size(); }
  void AddFile(std::uint32_t folder, std::string_view name, std::uint64_t size, std::int64_t mtime_ns,
               SkipReason skipped = SkipReason::kNone, std::uint32_t left_out = 0);
  // By its path, its folder found or added.
  void AddFile(std::string_view path, std::uint64_t size, std::int64_t mtime_ns, SkipReason skipped,
               std::uint32_t left_out);
  void AddFile(const RomFile& file);
  // An image of the file added last.
  void AddImage(std::string_view member, const Sha1Digest& sha1, std::uint32_t index);
  // File f of `other`, with its images, in folder `folder` of this scan.
  void AddFileOf(const RomScan& other, std::size_t f, std::uint32_t folder);
  // Room for this many more files, images and bytes of their names.
  void Reserve(std::size_t files, std::size_t images, std::size_t name_bytes, std::size_t member_bytes);
  // Memory held for what may still be added, given back.
  void Shrink();

  friend bool operator==(const RomScan& a, const RomScan& b);

 private:
  struct FileEntry {
    std::uint64_t size;
    std::int64_t mtime_ns;
    std::uint32_t name_at;  // into names_
    std::uint32_t name_size;
    std::uint32_t folder;     // into folder_places_
    std::uint32_t images_at;  // its first image
    std::uint32_t left_out;
    SkipReason skipped;
  };
  struct ImageEntry {
    Sha1Digest sha1;
    std::uint32_t index;
    std::uint32_t member_at;  // into members_
    std::uint32_t member_size;
    std::uint32_t file;
  };
  struct Place {
    std::uint32_t at;
    std::uint32_t size;
  };

  std::vector<FileEntry> files_;
  std::vector<ImageEntry> images_;
  std::vector<Place> folder_places_;
  std::string folders_;
  std::string names_;
  std::string members_;
  // The folders by name, only while a scan is built from paths.
  std::unordered_map<std::string, std::uint32_t> folder_numbers_;
};

}  // namespace bramble
