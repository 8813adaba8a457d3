/*
 * Passes file operations on to a real file system after a call to Step, which counts and logs them
 * and throws when a fault or the crash is due, so that the real operation is then not reached. The
 * files and folders handed out are wrappers that report back to the system that made them, which
 * must outlive them. For the crash model, successful flushes update two maps, from path to inode
 * and from inode to bytes, and ApplyCrash rebuilds the folders from these. CrashAt has to come
 * before the files it should follow are opened.
 */
#include "common/testing/faulty_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "common/unique_fd.h"

namespace bramble::testing {
namespace {

// The inode of `path`, 0 when there is none.
std::uint64_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_ino) : 0;
}

std::string BytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The regular files directly in `folder`, as "folder/name".
std::vector<std::string> FilesIn(const std::string& folder) {
  // A folder that cannot be opened gives an empty list, not an exception. Subfolders are not
  // entered.
  std::vector<std::string> paths;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    if (entry.is_regular_file(ignored)) paths.push_back(folder + "/" + entry.path().filename().string());
  }
  return paths;
}

class FaultyFile final : public File {
 public:
  FaultyFile(FaultyFileSystem& owner, std::unique_ptr<File> real, std::string path)
      : owner_(owner), real_(std::move(real)), path_(std::move(path)) {
    // Taken at opening, while the path still names this file. A file opened before CrashAt keeps
    // inode 0, and its flushes are not recorded.
    if (owner_.models_crash()) inode_ = InodeOf(path_);
  }

  std::uint64_t Length() override {
    owner_.Step(FileOperation::Length, path_);
    return real_->Length();
  }
  void ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    owner_.Step(FileOperation::Read, path_, offset, out.size());
    real_->ReadAt(offset, out);
  }
  std::size_t ReadSomeAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
    owner_.Step(FileOperation::Read, path_, offset, out.size());
    return real_->ReadSomeAt(offset, out);
  }
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    owner_.Step(FileOperation::Write, path_, offset, data.size());
    real_->WriteAt(offset, data);
  }
  void Flush() override {
    owner_.Step(FileOperation::Flush, path_);
    real_->Flush();
    // Noted only after the real flush returns, so a flush that fails leaves the earlier bytes as
    // the ones that survive.
    if (owner_.models_crash()) owner_.NoteFileFlushed(path_, inode_);
  }
  // A hint that makes no change a run could see, and cannot fail.
  void ExpectLength(std::uint64_t length) override { real_->ExpectLength(length); }
  void Close() override {
    // A second Close is neither counted nor passed on. The flag is set before Step, so a close
    // that fails is not tried again either.
    if (closed_) return;
    closed_ = true;
    owner_.Step(FileOperation::Close, path_);
    real_->Close();
  }

 private:
  FaultyFileSystem& owner_;
  std::unique_ptr<File> real_;
  std::string path_;
  std::uint64_t inode_ = 0;  // for the crash model
  bool closed_ = false;
};

class FaultyFolder final : public Folder {
 public:
  FaultyFolder(FaultyFileSystem& owner, std::unique_ptr<Folder> real, std::string path)
      : owner_(owner), real_(std::move(real)), path_(std::move(path)) {}

  std::vector<Entry> Entries() override {
    owner_.Step(FileOperation::Read, path_);
    return real_->Entries();
  }
  std::optional<EntryStatus> Status(const std::string& name) override {
    owner_.Step(FileOperation::Status, Below(name));
    return real_->Status(name);
  }
  std::unique_ptr<Folder> OpenFolder(const std::string& name) override {
    owner_.Step(FileOperation::Open, Below(name));
    return std::make_unique<FaultyFolder>(owner_, real_->OpenFolder(name), Below(name));
  }
  std::unique_ptr<File> OpenToRead(const std::string& path) override {
    owner_.Step(FileOperation::Open, Below(path));
    return std::make_unique<FaultyFile>(owner_, real_->OpenToRead(path), Below(path));
  }

 private:
  std::string Below(const std::string& name) const { return path_ + "/" + name; }
  FaultyFileSystem& owner_;
  std::unique_ptr<Folder> real_;
  std::string path_;
};

}  // namespace

std::unique_ptr<Folder> FaultyFileSystem::OpenFolder(const std::string& path) {
  Step(FileOperation::Open, path);
  return std::make_unique<FaultyFolder>(*this, real_.OpenFolder(path), path);
}

std::size_t FaultyFileSystem::Count(FileOperation operation, const std::string& path) const {
  std::size_t count = 0;
  for (const auto& event : log_) {
    if (event.operation == operation && event.path == path) ++count;
  }
  return count;
}

void FaultyFileSystem::CrashAt(std::uint64_t n, const std::vector<std::string>& folders) {
  // The count runs on from the operations already made: after 5 of them, n = 7 crashes at the
  // second from here. With n = 0 the model stays off.
  crash_at_ = n;
  crash_folders_ = folders;
  for (const std::string& folder : folders) NoteFolderFlushed(folder);
  for (const auto& [path, inode] : durable_names_) flushed_bytes_[inode] = BytesOf(path);
}

// Bytes are kept by inode so that they follow a file through a rename: flushed as "a.new" and
// renamed to "a", its bytes are found again once the folder's flush notes "a" with the same inode.
void FaultyFileSystem::NoteFileFlushed(const std::string& path, std::uint64_t inode) {
  // Renamed since it was opened: no bytes of another file are taken for it.
  if (inode != 0 && InodeOf(path) == inode) flushed_bytes_[inode] = BytesOf(path);
}

void FaultyFileSystem::NoteFolderFlushed(const std::string& folder) {
  // Old names are dropped first, so that files removed or renamed away do not linger. The added
  // slash keeps a flush of "dir" from touching "dir2/x".
  std::erase_if(durable_names_, [&](const auto& entry) { return entry.first.starts_with(folder + "/"); });
  for (const std::string& path : FilesIn(folder)) durable_names_[path] = InodeOf(path);
}

void FaultyFileSystem::ApplyCrash() {
  for (const std::string& folder : crash_folders_) {
    for (const std::string& path : FilesIn(folder)) {
      if (!durable_names_.contains(path)) std::filesystem::remove(path);
    }
  }
  // Rewriting also brings back a file whose removal was not flushed. A name that was flushed while
  // its file never was has no recorded bytes and comes back empty.
  for (const auto& [path, inode] : durable_names_) {
    const auto bytes = flushed_bytes_.find(inode);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << (bytes != flushed_bytes_.end() ? bytes->second : std::string());
  }
}

void FaultyFileSystem::Step(FileOperation operation, const std::string& path, std::uint64_t offset,
                            std::uint64_t size) {
  const std::lock_guard<std::mutex> hold(mutex_);
  // Counted and logged before the checks, so the log also holds the operation that fails.
  ++count_;
  log_.push_back({operation, path, offset, size});
  const bool writing = operation == FileOperation::Write || operation == FileOperation::OpenForWrite ||
                       operation == FileOperation::Flush;
  // Tested before the fault, so a crash wins when both fall on one operation.
  if (crash_at_ != 0 && count_ == crash_at_) throw Crash{};
  if (count_ == fail_at_ || (writing && !failing_path_.empty() && path == failing_path_)) {
    FailWithErrno(error_, operation);
  }
}

std::unique_ptr<File> FaultyFileSystem::Open(const std::string& path, OpenMode mode) {
  // In the other modes the open is logged as a plain one, so FailWritesTo lets it pass and the
  // failure comes at the first write or flush.
  const bool writing_only = mode == OpenMode::Replace || mode == OpenMode::Renew;
  Step(writing_only ? FileOperation::OpenForWrite : FileOperation::Open, path);
  return std::make_unique<FaultyFile>(*this, real_.Open(path, mode), path);
}

std::unique_ptr<MappedRecords> FaultyFileSystem::MapRecords(const std::string& path,
                                                            std::size_t record_size) {
  Step(FileOperation::Open, path);
  if (!failing_path_.empty() && path == failing_path_) {
    // A file whose writes fail is one that may not be written: mapped for
    // reading only, as the system maps such a file, so that whoever would
    // write its records writes to the file and meets the failure there.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // If even this open fails, the real system is asked instead and gives its own answer.
    if (fd.get() >= 0) return std::make_unique<MappedRecords>(std::move(fd), false, record_size, path);
  }
  return real_.MapRecords(path, record_size);
}

void FaultyFileSystem::Remove(const std::string& path) {
  Step(FileOperation::Remove, path);
  real_.Remove(path);
}

void FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  Step(FileOperation::Rename, from);
  real_.Rename(from, to);
}

void FaultyFileSystem::FlushDirectory(const std::string& path) {
  Step(FileOperation::Flush, path);
  real_.FlushDirectory(path);
  if (models_crash()) NoteFolderFlushed(path);
}

bool FaultyFileSystem::SameFile(const std::string& first, const std::string& second) {
  Step(FileOperation::Status, first);
  return real_.SameFile(first, second);
}

EntryKind FaultyFileSystem::EntryAt(const std::string& path) {
  Step(FileOperation::Status, path);
  return real_.EntryAt(path);
}

std::unique_ptr<DirectoryLock> FaultyFileSystem::TryLockDirectory(const std::string& path,
                                                                  const std::string& lock_file) {
  // The directory is logged, not the lock file.
  Step(FileOperation::Lock, path);
  return real_.TryLockDirectory(path, lock_file);
}

}  // namespace bramble::testing
