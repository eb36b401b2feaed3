#pragma once
// Whole-file reads and writes for pictures, fonts and tests.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace km {

using TBytes = std::vector<std::uint8_t>;

// Reads a whole file; throws EkmError naming the file when it cannot be opened.
TBytes ReadFileBytes(const std::string& path);
// Writes bytes to a file, replacing it; throws EkmError when it cannot be written.
void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes);

// A whole file's bytes for reading, mapped into memory instead of copied, so
// that only the parts read are loaded (a font's character map, a few of its
// tables); a file that cannot be mapped (empty, a pipe) is read whole as
// ReadFileBytes reads it. Throws EkmError naming the file when it cannot be
// opened. The file must not shrink while it is mapped.
class TMappedFile {
 public:
  explicit TMappedFile(const std::string& path);
  ~TMappedFile();
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  void* mapping_ = nullptr;  // what munmap takes back, when mapped
  TBytes read_;              // the bytes, when read instead
};

}  // namespace km
