#pragma once
// TAtomicFileStream: a file written under a temporary name and put in place
// only when complete. Until Commit succeeds, the target name is untouched;
// a stream destroyed without Commit (an exception, an abandoned document)
// removes its temporary and leaves no trace.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "kmErrors.h"
#include "kmStreams.h"

namespace km {

// The target name cannot name a file: empty, a folder only ("out/", ".",
// ".."), or an existing folder. Raised before anything is created.
class EkmFileNameError : public EkmStreamError {
 public:
  using EkmStreamError::EkmStreamError;
};

class TAtomicFileStream : public TStream {
 public:
  // Creates a new, empty temporary file in the target's folder, under a name
  // no other stream (in this process or another) uses at the same time.
  // Throws EkmFileNameError for a target that cannot name a file and
  // EkmStreamError when the folder is missing or the file cannot be created.
  // An existing file under the target name stays as it is until Commit.
  explicit TAtomicFileStream(const std::filesystem::path& target);
  // Removes the temporary file unless Commit succeeded.
  ~TAtomicFileStream() override;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t GetSize() override;
  void SetSize(std::int64_t size) override;

  // Flushes the bytes to the disk, closes the file and renames it over the
  // target (replacing a file of that name in one step). On failure the
  // temporary is removed, the target is left as it was and EkmStreamError is
  // raised. Afterwards the stream is closed: reads and writes throw.
  void Commit();
  bool IsCommitted() const { return committed_; }

  const std::filesystem::path& GetFileName() const { return target_; }
  // The temporary file's name (kept after Commit for reference).
  const std::filesystem::path& GetTempFileName() const { return temp_; }

 private:
  TFileStream& Open();
  void Discard() noexcept;

  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::unique_ptr<TFileStream> file_;  // nil once committed or discarded
  bool committed_ = false;
};

}  // namespace km
