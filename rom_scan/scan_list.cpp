/*
 * Builds the flat scan and copies files and images out of it as values. Names are appended to
 * shared strings, and entries keep only an offset and a length into them. Adding a file marks
 * where its images begin, and the images added next belong to it until another file follows, so
 * the order of calls is what ties them together. Shrink ends the building.
 */
#include "rom_scan/scan_list.h"

#include <stdexcept>

namespace bramble {
namespace {

// Entries keep places in 32 bits. A value of 4294967296 or more throws here, where a plain cast
// would wrap and point at another entry's text.
std::uint32_t Offset(std::size_t at) {
  if (at > UINT32_MAX) throw std::length_error("scan too large");
  return static_cast<std::uint32_t>(at);
}

}  // namespace

RomScan::RomScan(std::initializer_list<RomFile> files) : RomScan(std::span<const RomFile>(files)) {}

RomScan::RomScan(std::span<const RomFile> files) {
  files_.reserve(files.size());
  for (const RomFile& file : files) AddFile(file);
  Shrink();
}

std::string RomScan::Path(std::size_t f) const {
  std::string path;
  PathInto(f, path);
  return path;
}

void RomScan::PathInto(std::size_t f, std::string& into) const {
  const std::string_view folder = Folder(f);
  into.assign(folder);
  // With an empty folder the path is the name alone, "a.rom" and not "/a.rom".
  if (!folder.empty()) into += '/';
  into += Name(f);
}

RomImage RomScan::Image(std::size_t i) const {
  return {std::string(Member(i)), images_[i].sha1, images_[i].index};
}

RomFile RomScan::File(std::size_t f) const {
  RomFile file{Path(f), files_[f].size, files_[f].mtime_ns, {}, files_[f].skipped, files_[f].left_out};
  file.images.reserve(ImageCount(f));
  for (std::size_t i = FirstImage(f); i < EndImage(f); ++i) file.images.push_back(Image(i));
  return file;
}

std::vector<RomFile> RomScan::Files() const {
  std::vector<RomFile> files;
  files.reserve(size());
  for (std::size_t f = 0; f < size(); ++f) files.push_back(File(f));
  return files;
}

// Adds without looking for the folder among those held, and without entering it in
// folder_numbers_; the caller keeps the number.
std::uint32_t RomScan::AddFolder(std::string_view folder) {
  folder_places_.push_back({Offset(folders_.size()), Offset(folder.size())});
  folders_ += folder;
  return Offset(folder_places_.size() - 1);
}

void RomScan::AddFile(std::uint32_t folder, std::string_view name, std::uint64_t size, std::int64_t mtime_ns,
                      SkipReason skipped, std::uint32_t left_out) {
  // The offsets are taken before the name or any image is appended, so they mark where this file's
  // own begin. Files with 1, 0 and 2 images get images_at 0, 1 and 1, and EndImage gives 1, 1 and
  // 3.
  files_.push_back({size, mtime_ns, Offset(names_.size()), Offset(name.size()), folder,
                    Offset(images_.size()), left_out, skipped});
  names_ += name;
}

void RomScan::AddFile(const RomFile& file) {
  AddFile(file.path, file.size, file.mtime_ns, file.skipped, file.left_out);
  for (const RomImage& image : file.images) AddImage(image.member, image.sha1, image.index);
}

void RomScan::AddFile(std::string_view path, std::uint64_t size, std::int64_t mtime_ns, SkipReason skipped,
                      std::uint32_t left_out) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::uint32_t number;
  // Neighbours in path order often share a folder, so the last one is tried first, without making
  // a string for the map. After "roms/a.rom" and "roms/a/c.zip" (folders 0 and 1), "roms/b.rom"
  // fails this test and finds 0 in the map.
  if (!folder_places_.empty() && FolderAt(static_cast<std::uint32_t>(folder_places_.size() - 1)) == folder) {
    number = static_cast<std::uint32_t>(folder_places_.size() - 1);
  } else if (const auto known = folder_numbers_.find(std::string(folder)); known != folder_numbers_.end()) {
    number = known->second;
  } else {
    number = AddFolder(folder);
    folder_numbers_.emplace(std::string(folder), number);
  }
  AddFile(number, name, size, mtime_ns, skipped, left_out);
}

void RomScan::AddImage(std::string_view member, const Sha1Digest& sha1, std::uint32_t index) {
  // The image is tied to the last file, so at least one must have been added.
  images_.push_back({sha1, index, Offset(members_.size()), Offset(member.size()), Offset(files_.size() - 1)});
  members_ += member;
}

// The folder number is one of this scan's, since the number held in the other scan counts that
// scan's folders.
void RomScan::AddFileOf(const RomScan& other, std::size_t f, std::uint32_t folder) {
  const FileEntry& file = other.files_[f];
  AddFile(folder, other.Name(f), file.size, file.mtime_ns, file.skipped, file.left_out);
  for (std::size_t i = other.FirstImage(f); i < other.EndImage(f); ++i) {
    AddImage(other.Member(i), other.images_[i].sha1, other.images_[i].index);
  }
}

void RomScan::Reserve(std::size_t files, std::size_t images, std::size_t name_bytes,
                      std::size_t member_bytes) {
  files_.reserve(files_.size() + files);
  images_.reserve(images_.size() + images);
  names_.reserve(names_.size() + name_bytes);
  members_.reserve(members_.size() + member_bytes);
}

void RomScan::Shrink() {
  files_.shrink_to_fit();
  images_.shrink_to_fit();
  folder_places_.shrink_to_fit();
  folders_.shrink_to_fit();
  names_.shrink_to_fit();
  members_.shrink_to_fit();
  // Without this table a file added later by path recognises only the last folder and adds others
  // a second time.
  folder_numbers_ = {};
}

bool operator==(const RomScan& a, const RomScan& b) {
  if (a.size() != b.size() || a.image_count() != b.image_count()) return false;
  for (std::size_t f = 0; f < a.size(); ++f) {
    const RomScan::FileEntry& x = a.files_[f];
    const RomScan::FileEntry& y = b.files_[f];
    // Folders are compared by text, since equal scans may number them differently. Equal images_at
    // for each file, with equal image counts, gives equal ranges, so the images can then be
    // compared in one run.
    if (a.Folder(f) != b.Folder(f) || a.Name(f) != b.Name(f) || x.size != y.size ||
        x.mtime_ns != y.mtime_ns || x.skipped != y.skipped || x.left_out != y.left_out ||
        x.images_at != y.images_at) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.image_count(); ++i) {
    if (a.Member(i) != b.Member(i) || a.Digest(i) != b.Digest(i) || a.ArchiveIndex(i) != b.ArchiveIndex(i)) {
      return false;
    }
  }
  return true;
}

}  // namespace bramble
