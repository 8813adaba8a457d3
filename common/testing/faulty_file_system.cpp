#include "common/testing/faulty_file_system.h"

namespace bramble::testing {
namespace {

class FaultyFile final : public File {
 public:
  FaultyFile(FaultyFileSystem& owner, std::unique_ptr<File> real, std::string path)
      : owner_(owner), real_(std::move(real)), path_(std::move(path)) {
    if (!owner_.windows_hidden()) UseWindowsOf(*real_);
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
  void Flush() override {
    owner_.Step(FileOperation::Flush, path_);
    real_->Flush();
  }
  void Close() override {
    if (closed_) return;
    closed_ = true;
    owner_.Step(FileOperation::Close, path_);
    real_->Close();
  }

 protected:
  // The real file's windows are this file's: where it is mapped, views and
  // writes inside them are the real file's own, made with no call, as they
  // are in a run. Each scan of them counts as one read when it ends; every
  // other view passes here and counts as a read, every other write as a
  // write.
  void EndScan() override {
    if (!ViewWindow().empty()) owner_.Step(FileOperation::Read, path_, 0, ViewWindow().size());
    LookForLostPages();
  }
  std::span<const std::uint8_t> ViewOutsideWindow(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    owner_.Step(FileOperation::Read, path_, offset, buffer.size());
    return real_->ViewAt(offset, buffer);
  }
  void WriteOutsideWindow(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    owner_.Step(FileOperation::Write, path_, offset, data.size());
    real_->WriteAt(offset, data);
  }

 private:
  FaultyFileSystem& owner_;
  std::unique_ptr<File> real_;
  std::string path_;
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

void FaultyFileSystem::Step(FileOperation operation, const std::string& path, std::uint64_t offset,
                            std::uint64_t size) {
  const std::lock_guard<std::mutex> hold(mutex_);
  ++count_;
  log_.push_back({operation, path, offset, size});
  const bool writing = operation == FileOperation::Write || operation == FileOperation::OpenForWrite ||
                       operation == FileOperation::Flush;
  if (count_ == fail_at_ || (writing && !failing_path_.empty() && path == failing_path_)) {
    FailWithErrno(error_, operation);
  }
}

std::unique_ptr<File> FaultyFileSystem::Open(const std::string& path, OpenMode mode) {
  const bool writing_only = mode == OpenMode::Replace || mode == OpenMode::Renew;
  Step(writing_only ? FileOperation::OpenForWrite : FileOperation::Open, path);
  return std::make_unique<FaultyFile>(*this, real_.Open(path, mode), path);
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
}

bool FaultyFileSystem::SameFile(const std::string& first, const std::string& second) {
  Step(FileOperation::Status, first);
  return real_.SameFile(first, second);
}

EntryKind FaultyFileSystem::EntryAt(const std::string& path) {
  Step(FileOperation::Status, path);
  return real_.EntryAt(path);
}

std::unique_ptr<DirectoryLock> FaultyFileSystem::TryLockDirectory(const std::string& path) {
  Step(FileOperation::Lock, path);
  return real_.TryLockDirectory(path);
}

}  // namespace bramble::testing
