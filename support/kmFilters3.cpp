#include "kmFilters3.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "kmErrors.h"

namespace km {

namespace {

// The size of one output chunk of the decompressor.
constexpr std::size_t kDecodeBuffer = 10240;

std::string ZlibMessage(const z_stream& z, int code) {
  if (z.msg != nullptr) return z.msg;
  return zError(code);
}

// One libdeflate compressor per level and thread, made on first use and kept:
// a compressor holds several hundred KiB of tables, too much to allocate for
// every stream of a document.
class TCompressors {
 public:
  TCompressors() = default;
  TCompressors(const TCompressors&) = delete;
  TCompressors& operator=(const TCompressors&) = delete;
  ~TCompressors() {
    for (libdeflate_compressor* c : compressors_)
      if (c != nullptr) libdeflate_free_compressor(c);
  }

  libdeflate_compressor* At(int level) {
    libdeflate_compressor*& c = compressors_.at(static_cast<std::size_t>(level));
    if (c == nullptr) c = libdeflate_alloc_compressor(level);
    if (c == nullptr) throw EkmFilterError("Compression failed: insufficient memory");
    return c;
  }

 private:
  std::array<libdeflate_compressor*, 13> compressors_{};
};

// The libdeflate level of a zlib level: the same scale from 0 to 9, with
// zlib's "default" taken as 6, as zlib takes it.
int DeflateLevel(int zlibLevel) { return zlibLevel == Z_DEFAULT_COMPRESSION ? 6 : std::clamp(zlibLevel, 0, 9); }

// Appends the zlib compression of [data, data + size) to out, compressed in
// one call from the contiguous input. The compressor writes into a buffer of
// its bound that is not filled first (the bound is about the input's size,
// the result mostly a fraction of it); the result is then appended.
void Deflate(const std::uint8_t* data, std::size_t size, int level, TMemoryStream& out) {
  thread_local TCompressors compressors;
  libdeflate_compressor* c = compressors.At(DeflateLevel(level));
  const std::size_t bound = libdeflate_zlib_compress_bound(c, size);
  const auto packed = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
  const std::size_t written = libdeflate_zlib_compress(c, data, size, packed.get(), bound);
  if (written == 0) throw EkmFilterError("Compression failed: the output does not fit its bound");
  out.Seek(0, TSeekOrigin::soEnd);
  out.WriteBuffer(packed.get(), written);
}

// Appends the decompression of the zlib stream at the start of [data, data +
// size) to out; returns the number of input bytes the stream took.
std::size_t Inflate(const std::uint8_t* data, std::size_t size, TMemoryStream& out) {
  z_stream z{};
  int rc = inflateInit(&z);
  if (rc != Z_OK) throw EkmFilterError("Decompression failed: " + ZlibMessage(z, rc));
  std::uint8_t chunk[kDecodeBuffer];
  std::size_t left = size;
  z.next_in = const_cast<Bytef*>(data);
  std::size_t consumed = 0;
  for (;;) {
    if (z.avail_in == 0 && left > 0) {
      z.avail_in = static_cast<uInt>(std::min<std::size_t>(left, UINT_MAX / 2));
      left -= z.avail_in;
    }
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.WriteBuffer(chunk, sizeof chunk - z.avail_out);
    if (rc == Z_STREAM_END) break;
    bool stalled = rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0;
    if (rc != Z_OK && !stalled) {
      std::string message = rc == Z_NEED_DICT ? "a preset dictionary is required" : ZlibMessage(z, rc);
      inflateEnd(&z);
      throw EkmFilterError("Invalid compressed data: " + message);
    }
    if (z.avail_in == 0 && left == 0 && z.avail_out != 0) {
      inflateEnd(&z);
      throw EkmFilterError("Invalid compressed data: the data ends before the compressed stream does");
    }
  }
  consumed = size - left - z.avail_in;
  inflateEnd(&z);
  return consumed;
}

std::string TextToBytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

}  // namespace

int ZlibLevel(TCompressionLevel level) {
  switch (level) {
    case TCompressionLevel::clNone: return Z_NO_COMPRESSION;
    case TCompressionLevel::clFastest: return Z_BEST_SPEED;
    case TCompressionLevel::clDefault: return Z_DEFAULT_COMPRESSION;
    case TCompressionLevel::clMax: return Z_BEST_COMPRESSION;
  }
  return Z_DEFAULT_COMPRESSION;
}

std::unique_ptr<TMemoryStream> TkmFilter::Encode(TMemoryStream&, TCompressionLevel) { return nullptr; }

std::u16string TkmFilter::Encode(std::u16string_view, TCompressionLevel) { return {}; }

std::unique_ptr<TMemoryStream> TkmFlateFilter::Encode(TMemoryStream& stream, TCompressionLevel level) {
  auto result = std::make_unique<TMemoryStream>();
  Deflate(stream.Memory(), static_cast<std::size_t>(stream.GetSize()), ZlibLevel(level), *result);
  stream.Seek(0, TSeekOrigin::soEnd);
  result->SetPosition(0);
  return result;
}

std::u16string TkmFlateFilter::Encode(std::u16string_view text, TCompressionLevel level) {
  std::string bytes = TextToBytes(text);
  TMemoryStream compressed;
  Deflate(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), ZlibLevel(level), compressed);
  const std::uint8_t* p = compressed.Memory();
  return std::u16string(p, p + compressed.GetSize());
}

std::unique_ptr<TMemoryStream> TkmFlateFilter::Decode(TMemoryStream& stream) {
  auto result = std::make_unique<TMemoryStream>();
  std::size_t consumed = Inflate(stream.Memory(), static_cast<std::size_t>(stream.GetSize()), *result);
  stream.SetPosition(static_cast<std::int64_t>(consumed));
  result->SetPosition(0);
  return result;
}

std::u16string TkmFlateFilter::Decode(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size());
  for (char16_t c : text) {
    if (c > 0xFF) throw EkmFilterError("Invalid compressed data: the text holds a code unit above 255");
    bytes.push_back(static_cast<std::uint8_t>(c));
  }
  TMemoryStream plain;
  Inflate(bytes.data(), bytes.size(), plain);
  const std::uint8_t* p = plain.Memory();
  std::u16string out(static_cast<std::size_t>(plain.GetSize()) / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  return out;
}

TBackgroundDeflate::~TBackgroundDeflate() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    wanted_.store(true, std::memory_order_release);
  }
  changed_.notify_all();
  thread_.join();
}

// Compresses the queued input on the calling thread (the worker, or the
// caller where there is none) and leaves the result or the error for Finish.
void TBackgroundDeflate::Compress() {
  std::unique_ptr<TMemoryStream> output;
  std::exception_ptr error;
  try {
    output = TkmFlateFilter().Encode(input_, level_);
  } catch (...) {
    error = std::current_exception();
  }
  std::lock_guard lock(mutex_);
  output_ = std::move(output);
  error_ = error;
  job_ = TJob::jDone;
  done_.store(true, std::memory_order_release);
}

// A document hands over a page every few hundred microseconds. Waking a
// sleeping thread costs the waker a system call and, in a virtual machine, an
// interrupt to another processor: about a tenth of a page's own work. So each
// side looks out for the other's flag for a while before it sleeps, yielding
// its processor to any other thread that wants it meanwhile.
void TBackgroundDeflate::LookOutFor(const std::atomic<bool>& flag) {
  constexpr auto kLookOut = std::chrono::microseconds(250);
  const auto until = std::chrono::steady_clock::now() + kLookOut;
  while (!flag.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
}

void TBackgroundDeflate::Run() {
  for (;;) {
    LookOutFor(wanted_);
    std::unique_lock lock(mutex_);
    sleeping_ = true;
    changed_.wait(lock, [this] { return stop_ || job_ == TJob::jQueued; });
    sleeping_ = false;
    if (stop_) return;  // nobody is left to take a queued job's result
    wanted_.store(false, std::memory_order_relaxed);
    lock.unlock();
    Compress();
    changed_.notify_all();
  }
}

void TBackgroundDeflate::Start(TMemoryStream& data, TCompressionLevel level) {
  if (pending_) throw std::logic_error("Background deflate: the result of the earlier job was not taken");
  // No job is queued or running here, so the thread leaves the input alone.
  input_.Swap(data);
  data.Clear();
  level_ = level;
  pending_ = true;
  // The thread starts with the second job: a document of one page does not
  // pay for a thread and its compressor's tables.
  const bool first = !started_;
  started_ = true;
  if (!first && !thread_.joinable() && std::thread::hardware_concurrency() > 1) {
    try {
      thread_ = std::thread(&TBackgroundDeflate::Run, this);
    } catch (const std::system_error&) {
      // No thread to be had: the job is done below, as on one processor.
    }
  }
  if (!thread_.joinable()) {
    Compress();
    return;
  }
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    job_ = TJob::jQueued;
    wanted_.store(true, std::memory_order_release);
    wake = sleeping_;
  }
  // A thread still looking out sees the job without being woken.
  if (wake) changed_.notify_all();
}

std::unique_ptr<TMemoryStream> TBackgroundDeflate::Finish() {
  if (!pending_) throw std::logic_error("Background deflate: no job was started");
  if (thread_.joinable()) LookOutFor(done_);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return job_ == TJob::jDone; });
  job_ = TJob::jNone;
  done_.store(false, std::memory_order_relaxed);
  pending_ = false;
  std::unique_ptr<TMemoryStream> output = std::move(output_);
  const std::exception_ptr error = std::exchange(error_, nullptr);
  lock.unlock();
  if (error) std::rethrow_exception(error);
  return output;
}

}  // namespace km
