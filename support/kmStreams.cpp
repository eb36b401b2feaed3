/*
 * Implements the stream classes: the shared helpers of TStream, which are built only on the
 * virtual Read, Write and Seek of a derived class; an in-memory stream over a byte vector; and a
 * stream over a POSIX file descriptor. ReadBuffer and WriteBuffer turn any short transfer into
 * EkmStreamError, and CopyFrom moves data through them in chunks of at most 64 KiB. The memory
 * stream resolves positions itself through ResolveSeek, while the file stream leaves that to
 * lseek. Every file failure message names the file and appends the system's strerror text.
 */
#include "kmStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "kmErrors.h"

namespace km {

namespace {

// The strerror text for an errno value, appended to file error messages.
std::string SystemReason(int error) { return std::strerror(error); }

// The target is the origin's base plus offset, and it may lie past size. Position 10 with offset
// -4 from soCurrent gives 6; offset -11 gives -1 and throws, as does any sum that overflows.
std::int64_t ResolveSeek(std::int64_t offset, TSeekOrigin origin, std::int64_t position,
                         std::int64_t size) {
  std::int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = position; break;
    case TSeekOrigin::soEnd: base = size; break;
  }
  std::int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) {
    throw EkmStreamError("Invalid stream position");
  }
  return target;
}

}  // namespace

// --- TStream ---------------------------------------------------------------

std::int64_t TStream::GetSize() {
  // Finds the size by seeking to the end, so the stream must be seekable. The position moves for a
  // moment and is then put back.
  std::int64_t position = GetPosition();
  std::int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  // A zero count returns without calling Read, so the buffer is never touched.
  if (count != 0 && Read(buffer, count) != count) throw EkmStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EkmStreamError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  // Count 0 means the whole source: the source is rewound first, so its earlier position is
  // ignored.
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  // One buffer of at most 64 KiB is reused. A count of 150000 goes over in chunks of 65536, 65536
  // and 18928.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(count, 65536)));
  std::int64_t left = count;
  while (left > 0) {
    auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size())));
    // If the source ends early, ReadBuffer throws, and chunks already written stay in this stream.
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= static_cast<std::int64_t>(n);
  }
  return count;
}

// --- TMemoryStream ---------------------------------------------------------

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  auto size = static_cast<std::int64_t>(data_.size());
  // Reading at or past the end gives 0 and leaves the position where it is.
  if (position_ >= size || count == 0) return 0;
  std::size_t n = std::min(count, static_cast<std::size_t>(size - position_));
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += static_cast<std::int64_t>(n);
  return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  std::size_t end = 0;
  // The end of the write is computed first; an overflow throws before the buffer or the position
  // changes.
  if (__builtin_add_overflow(static_cast<std::size_t>(position_), count, &end)) {
    throw EkmStreamError("Stream write error");
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  // Room for half as much again as the stream will hold: after a large
  // write (a picture) the small ones that follow (a file's end) do not move
  // all the bytes again. Room not written to costs no memory of a large
  // buffer until it is.
  if (end > data_.capacity()) {
    // Asks for one and a half times the needed end, unless that sum would overflow, and at least
    // double the current capacity. Capacity 1000 and end 1200 give room 1800 against 2000 doubled,
    // so 2000 is reserved.
    const std::size_t room = end <= std::numeric_limits<std::size_t>::max() / 3 * 2 ? end + end / 2 : end;
    data_.reserve(std::max(room, data_.capacity() * 2));
  }
  // A write at the end only appends. A write elsewhere overwrites bytes and may extend the vector.
  if (static_cast<std::size_t>(position_) == data_.size()) {
    data_.insert(data_.end(), bytes, bytes + count);  // appended without filling first
  } else {
    if (end > data_.size()) data_.resize(end);  // a gap after a seek past the end is zero-filled
    std::memcpy(data_.data() + position_, bytes, count);
  }
  // The position ends just after the last byte written.
  position_ = static_cast<std::int64_t>(end);
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  // A position past the end is allowed here; GetSize is the vector's length.
  position_ = ResolveSeek(offset, origin, position_, GetSize());
  return position_;
}

void TMemoryStream::SetSize(std::int64_t size) {
  if (size < 0) throw EkmStreamError("Invalid stream size");
  data_.resize(static_cast<std::size_t>(size));
  // Clamping keeps the position at or before the new end.
  position_ = std::min(position_, size);
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  // Reads into a separate vector, so a failing read throws and leaves the current content
  // unchanged.
  stream.SetPosition(0);
  std::int64_t size = stream.GetSize();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  stream.ReadBuffer(bytes.data(), bytes.size());
  data_ = std::move(bytes);
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::filesystem::path& file_name) {
  // The file is closed by TFileStream's destructor when this returns or throws.
  TFileStream file(file_name, TFileMode::fmOpenRead);
  LoadFromStream(file);
}

// Writes at the target stream's position; this stream's own position is not used or changed.
void TMemoryStream::SaveToStream(TStream& stream) const { stream.WriteBuffer(data_.data(), data_.size()); }

void TMemoryStream::SaveToFile(const std::filesystem::path& file_name) const {
  TFileStream file(file_name, TFileMode::fmCreate);
  SaveToStream(file);
}

// --- TFileStream -----------------------------------------------------------

TFileStream::TFileStream(const std::filesystem::path& file_name, TFileMode mode) : file_name_(file_name) {
  // O_CLOEXEC keeps the descriptor from passing to programs started by exec. Mode 0666, reduced by
  // the umask, matters only when the file is created.
  int flags = O_CLOEXEC;
  switch (mode) {
    case TFileMode::fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case TFileMode::fmOpenRead: flags |= O_RDONLY; break;
    case TFileMode::fmOpenWrite: flags |= O_WRONLY; break;
    case TFileMode::fmOpenReadWrite: flags |= O_RDWR; break;
  }
  fd_ = ::open(file_name.c_str(), flags, 0666);
  if (fd_ < 0) {
    const char* verb = mode == TFileMode::fmCreate ? "Cannot create file \"" : "Cannot open file \"";
    throw EkmStreamError(verb + file_name.string() + "\". " + SystemReason(errno));
  }
  struct stat info {};
  // Opening a directory read-only can succeed, so fstat rejects it here. Because the constructor
  // throws, the destructor will not run, so the descriptor is closed by hand.
  if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EkmStreamError("Cannot open file \"" + file_name.string() + "\". " + SystemReason(EISDIR));
  }
}

// The descriptor is taken as given and is not checked.
TFileStream::TFileStream(int fd, const std::filesystem::path& file_name) : file_name_(file_name), fd_(fd) {}

TFileStream::~TFileStream() {
  // Close errors are not reported here; Close is the call that reports them.
  if (fd_ >= 0) ::close(fd_);
}

void TFileStream::Flush() {
  // EINVAL, which fsync gives for descriptors that cannot be synced, is ignored.
  if (::fsync(fd_) != 0 && errno != EINVAL) {
    throw EkmStreamError("Cannot write file \"" + file_name_.string() + "\". " + SystemReason(errno));
  }
}

void TFileStream::Close() {
  if (fd_ < 0) return;
  // fd_ is cleared before close, so a throw still leaves the stream closed and the destructor does
  // not close again. EINTR is not reported.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    throw EkmStreamError("Cannot write file \"" + file_name_.string() + "\". " + SystemReason(errno));
  }
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  // Loops until count bytes arrive or the end of file (a read of 0) stops it early. A call
  // interrupted by a signal is retried.
  while (done < count) {
    ssize_t n = ::read(fd_, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EkmStreamError("Cannot read file \"" + file_name_.string() + "\". " + SystemReason(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  // A partial write is continued from where it stopped, and EINTR is retried.
  while (done < count) {
    ssize_t n = ::write(fd_, in + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EkmStreamError("Cannot write file \"" + file_name_.string() + "\". " + SystemReason(errno));
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
  off_t result = ::lseek(fd_, static_cast<off_t>(offset), whence);
  // Any lseek failure, such as a target before the start, throws the same message as the memory
  // stream.
  if (result < 0) throw EkmStreamError("Invalid stream position");
  return result;
}

std::int64_t TFileStream::GetSize() {
  struct stat info {};
  // Takes the size from fstat, so, unlike the base GetSize, the position is not moved.
  if (::fstat(fd_, &info) != 0) throw EkmStreamError("Cannot read file \"" + file_name_.string() + "\". " + SystemReason(errno));
  return info.st_size;
}

void TFileStream::SetSize(std::int64_t size) {
  // A negative size is rejected before ftruncate, which fills an extension with zero bytes.
  if (size < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    throw EkmStreamError("Cannot resize file \"" + file_name_.string() + "\"");
  }
  // Pulls the position back to the new end, as TMemoryStream::SetSize does.
  if (GetPosition() > size) Seek(size, TSeekOrigin::soBeginning);
}

}  // namespace km
