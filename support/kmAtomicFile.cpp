#include "kmAtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace km {

namespace {

// Temporary names are the target's name, a random part and ".tmp"; a very
// long target name is shortened so that the temporary still fits the
// system's limit for one name.
constexpr std::size_t kMaxTempStem = 200;
constexpr const char kTempSuffix[] = ".tmp";

std::string Quoted(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

// The process's file creation mask, read without changing it (umask() would
// change it for every thread for a moment).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return 022;
}

// The folder the target lives in; "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

void CheckTarget(const std::filesystem::path& target) {
  if (target.empty()) throw EkmFileNameError("Cannot create a file without a name");
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") {
    throw EkmFileNameError("Cannot create file " + Quoted(target) + ": the name is a folder, not a file");
  }
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    throw EkmFileNameError("Cannot create file " + Quoted(target) + ": a folder of that name exists");
  }
  const std::filesystem::path folder = FolderOf(target);
  if (::stat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) {
      throw EkmStreamError("Cannot create file " + Quoted(target) + ": the folder " + Quoted(folder) +
                           " does not exist");
    }
  } else if (!S_ISDIR(info.st_mode)) {
    throw EkmStreamError("Cannot create file " + Quoted(target) + ": " + Quoted(folder) + " is not a folder");
  }
}

}  // namespace

TAtomicFileStream::TAtomicFileStream(const std::filesystem::path& target) : target_(target) {
  CheckTarget(target);
  std::string stem = target.filename().string().substr(0, kMaxTempStem);
  std::string pattern = (FolderOf(target) / (stem + ".XXXXXX" + kTempSuffix)).string();
  // mkostemps opens with O_CREAT | O_EXCL: a name another stream holds is
  // never taken over, whichever process created it.
  const int fd = ::mkostemps(pattern.data(), static_cast<int>(sizeof kTempSuffix - 1), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throw EkmStreamError("Cannot create file " + Quoted(target) + ". " + std::strerror(error));
  }
  temp_ = pattern;
  file_ = std::make_unique<TFileStream>(fd, temp_);
  // mkostemps creates the file readable by its owner only; the finished file
  // gets the permissions any newly created file would get.
  ::fchmod(fd, 0666 & ~CurrentUmask());
}

TAtomicFileStream::~TAtomicFileStream() { Discard(); }

void TAtomicFileStream::Discard() noexcept {
  file_.reset();
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

TFileStream& TAtomicFileStream::Open() {
  if (!file_) throw EkmStreamError("File " + Quoted(target_) + " is already closed");
  return *file_;
}

std::size_t TAtomicFileStream::Read(void* buffer, std::size_t count) { return Open().Read(buffer, count); }
std::size_t TAtomicFileStream::Write(const void* buffer, std::size_t count) { return Open().Write(buffer, count); }
std::int64_t TAtomicFileStream::Seek(std::int64_t offset, TSeekOrigin origin) { return Open().Seek(offset, origin); }
std::int64_t TAtomicFileStream::GetSize() { return Open().GetSize(); }
void TAtomicFileStream::SetSize(std::int64_t size) { Open().SetSize(size); }

void TAtomicFileStream::Commit() {
  if (committed_) return;
  TFileStream& file = Open();
  // The data reaches the disk before the name does: after a crash the target
  // holds the old file or the whole new one, never a file cut short.
  try {
    file.Flush();
    file.Close();
  } catch (...) {
    Discard();
    throw;
  }
  file_.reset();
  // rename() replaces a file of the target's name in one step, and refuses
  // to replace a folder.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    Discard();
    const std::string reason = error == EISDIR ? std::string(": a folder of that name exists")
                                               : std::string(". ") + std::strerror(error);
    throw EkmStreamError("Cannot create file " + Quoted(target_) + reason);
  }
  committed_ = true;
}

}  // namespace km
