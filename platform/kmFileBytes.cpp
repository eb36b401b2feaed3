/*
 * Reads and writes whole files as byte vectors, and gives read access to a file's bytes through
 * TMappedFile. TMappedFile maps a regular, non-empty file read-only and otherwise falls back to
 * ReadFileBytes. ReadFileBytes reserves room by the file's reported size when it can, then reads
 * in fixed blocks, so it also handles streams of unknown length. In TMappedFile, data_ and size_
 * always describe whichever of mapping_ or read_ holds the bytes, and the destructor releases only
 * a mapping.
 */
#include "kmFileBytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kmException.h"

namespace km {

TBytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EkmError("Cannot open file " + path);
  // Whole blocks straight into the result; a regular file's size reserves the
  // room once. Files whose size is unknown (pipes, devices) grow as they are read.
  TBytes bytes;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec) bytes.reserve(static_cast<std::size_t>(size));
  constexpr std::size_t kBlock = 64 * 1024;
  for (;;) {
    const std::size_t old = bytes.size();
    // The vector grows by a whole block, the read fills it, and the vector is trimmed back to what
    // arrived; a short read (fewer than 64 KiB) means end of file or an error, and ends the loop.
    bytes.resize(old + kBlock);
    in.read(reinterpret_cast<char*>(bytes.data() + old), static_cast<std::streamsize>(kBlock));
    const auto got = static_cast<std::size_t>(in.gcount());
    bytes.resize(old + got);
    if (got < kBlock) break;
  }
  // Reaching the end sets eofbit and failbit, so only badbit marks a real read error here.
  if (in.bad()) throw EkmError("Cannot read file " + path);
  return bytes;
}

void WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed, so this one check covers both opening and writing.
  if (!out) throw EkmError("Cannot write file " + path);
}

TMappedFile::TMappedFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EkmError("Cannot open file " + path);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void* m = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (m != MAP_FAILED) {
      mapping_ = m;
      data_ = static_cast<const std::uint8_t*>(m);
      size_ = static_cast<std::size_t>(st.st_size);
    }
  }
  ::close(fd);
  // A failed fstat, a non-regular file, a size of zero or a failed mmap all leave mapping_ null
  // and take this path, which can throw from ReadFileBytes.
  if (mapping_ == nullptr) {
    read_ = ReadFileBytes(path);
    data_ = read_.data();
    size_ = read_.size();
  }
}

TMappedFile::~TMappedFile() {
  if (mapping_ != nullptr) ::munmap(mapping_, size_);
}

}  // namespace km
