#include <zip.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <tuple>

#include "common/failure.h"
#include "rom_scan/rom_digests.h"
#include "rom_scan/zip_directory.h"

namespace bramble::rom_digests {
namespace {

// libzip reads the archive through the file, so that a fault of the file
// system is a fault of the archive too, and is told apart from an archive
// that is not one.
struct ZipReader {
  File& file;
  std::uint64_t length = 0;
  std::uint64_t at = 0;
  bool failed = false;
  zip_error_t error{};
};

zip_int64_t ReadForZip(void* state, void* data, zip_uint64_t size, zip_source_cmd_t command) {
  ZipReader& reader = *static_cast<ZipReader*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      reader.at = 0;
      return 0;
    case ZIP_SOURCE_READ:
      try {
        const std::size_t got = reader.file.ReadSomeAt(reader.at, {static_cast<std::uint8_t*>(data), size});
        reader.at += got;
        return static_cast<zip_int64_t>(got);
      } catch (const Failure&) {
        reader.failed = true;
        zip_error_set(&reader.error, ZIP_ER_READ, EIO);
        return -1;
      }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      if (size < sizeof(zip_stat_t)) {
        zip_error_set(&reader.error, ZIP_ER_INVAL, 0);
        return -1;
      }
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = reader.length;
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&reader.error, data, size);
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to =
          zip_source_seek_compute_offset(reader.at, reader.length, data, size, &reader.error);
      if (to < 0) return -1;
      reader.at = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(reader.at);
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
      zip_error_set(&reader.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

struct ArchiveCloser {
  void operator()(zip_t* archive) const {
    zip_discard(archive);
  }  // opened for reading: nothing to write back
};

}  // namespace

Outcome HashZip(File& file, Digester& digest, const ScanOptions& options) {
  Outcome outcome;
  const std::uint64_t length = file.Length();
  // The directory first: an archive that lists more entries than a
  // collection of ROMs ever has is not opened, so that its directory costs
  // neither the time nor the memory; its entries are all left out.
  std::vector<std::uint64_t> headers = LocalHeaders(file, length);
  if (headers.size() > kMostZipEntries) {
    outcome.state = Outcome::Read;
    outcome.left_out = headers.size();
    outcome.skipped = SkipReason::kOverBudget;
    return outcome;
  }
  ZipReader reader{file, length};
  zip_error_init(&reader.error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(ReadForZip, &reader, &error);
  if (source == nullptr) throw std::bad_alloc();
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(source);
    zip_error_fini(&reader.error);
    outcome.state = reader.failed ? Outcome::Unreadable : Outcome::Read;
    outcome.skipped = SkipReason::kNotAnArchive;
    return outcome;
  }
  const auto entries =
      static_cast<zip_uint64_t>(std::max<zip_int64_t>(0, zip_get_num_entries(archive.get(), 0)));
  if (headers.size() != entries) headers.clear();

  // A member already inflated, known by its local header and what the
  // central directory says of it.
  using MemberKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint32_t, std::uint16_t>;
  std::map<MemberKey, Sha1Digest> inflated;
  std::uint64_t spent = 0;
  for (zip_uint64_t i = 0; i < entries && !reader.failed; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), i, 0, &stat) != 0 || stat.name == nullptr) continue;
    const std::string_view name = stat.name;
    if (name.empty() || name.back() == '/' || !IsRomName(BaseName(name))) continue;
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > kLargestRom) continue;
    if (outcome.images.size() >= options.zip_members || spent >= options.zip_bytes) {
      ++outcome.left_out;
      continue;
    }
    const std::optional<MemberKey> key =
        headers.empty()
            ? std::nullopt
            : std::optional<MemberKey>({headers[i], stat.comp_size, stat.size, stat.crc, stat.comp_method});
    if (key) {
      if (const auto known = inflated.find(*key); known != inflated.end()) {
        outcome.images.push_back({std::string(name), known->second, static_cast<std::uint32_t>(i)});
        continue;
      }
    }
    zip_file_t* member = zip_fopen_index(archive.get(), i, 0);
    if (member == nullptr) continue;
    bool whole = true;
    std::uint64_t total = 0;
    for (;;) {
      const zip_int64_t got = zip_fread(member, digest.buffer().data(), digest.buffer().size());
      if (got == 0) break;
      if (got < 0) {  // unreadable, or its CRC does not match
        whole = false;
        break;
      }
      // The size in the archive may be missing or wrong: the limits hold for what is read.
      total += static_cast<std::uint64_t>(got);
      spent += static_cast<std::uint64_t>(got);
      if (total > kLargestRom || spent > options.zip_bytes) {
        whole = false;
        if (spent > options.zip_bytes) ++outcome.left_out;
        break;
      }
      if (!digest.Add(static_cast<std::size_t>(got))) break;
    }
    zip_fclose(member);
    if (digest.stopped()) return Outcome{};
    const Sha1Digest sha1 = digest.Finish();
    if (!whole || total < SmallestOf(name)) continue;
    outcome.images.push_back({std::string(name), sha1, static_cast<std::uint32_t>(i)});
    if (key) inflated.emplace(*key, sha1);
  }
  archive.reset();
  zip_error_fini(&reader.error);
  outcome.state = reader.failed ? Outcome::Unreadable : Outcome::Read;
  if (reader.failed) outcome.images.clear();
  if (outcome.left_out != 0) outcome.skipped = SkipReason::kOverBudget;
  return outcome;
}

}  // namespace bramble::rom_digests
