#pragma once
// Stream filters: the filter interface and the Flate (zlib format) filter,
// which compresses with libdeflate and decompresses with zlib.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "kmStreams.h"

namespace km {

// Compression levels of the zlib layer: clNone 0, clFastest 1, clDefault
// zlib's default (-1, which zlib takes as 6), clMax 9.
enum class TCompressionLevel { clNone, clFastest, clDefault, clMax };

// The zlib level a compression level selects.
int ZlibLevel(TCompressionLevel level);

class TkmFilter {
 public:
  virtual ~TkmFilter() = default;

  // A new stream with the whole of stream encoded at level; the caller owns it.
  // The base filter encodes nothing and returns nullptr.
  virtual std::unique_ptr<TMemoryStream> Encode(TMemoryStream& stream, TCompressionLevel level);
  // The text encoded at level; the base filter returns an empty text.
  virtual std::u16string Encode(std::u16string_view text, TCompressionLevel level);
  // The same at clDefault.
  std::unique_ptr<TMemoryStream> Encode(TMemoryStream& stream) { return Encode(stream, TCompressionLevel::clDefault); }
  std::u16string Encode(std::u16string_view text) { return Encode(text, TCompressionLevel::clDefault); }

  // A new stream with the whole of stream decoded; the caller owns it.
  virtual std::unique_ptr<TMemoryStream> Decode(TMemoryStream& stream) = 0;
  virtual std::u16string Decode(std::u16string_view text) = 0;
};

// zlib format: the two-byte header, deflate data and the Adler-32 trailer.
class TkmFlateFilter : public TkmFilter {
 public:
  using TkmFilter::Decode;
  using TkmFilter::Encode;

  // Compresses the whole of stream (it is rewound first and left at its end);
  // the result is at position 0.
  std::unique_ptr<TMemoryStream> Encode(TMemoryStream& stream, TCompressionLevel level) override;
  // The text's UTF-16 little-endian bytes compressed, one byte per code unit
  // of the result.
  std::u16string Encode(std::u16string_view text, TCompressionLevel level) override;

  // Decompresses the zlib stream at the start of stream (it is rewound first
  // and left after the compressed data); the result is at position 0. Data
  // that is not a complete zlib stream throws EkmFilterError; bytes after the
  // end of the zlib stream are ignored.
  std::unique_ptr<TMemoryStream> Decode(TMemoryStream& stream) override;
  // The inverse of the text Encode: code units above 255 or invalid data
  // throw EkmFilterError; an odd final byte of the decompressed data is ignored.
  std::u16string Decode(std::u16string_view text) override;
};

// Flate-compresses one stream at a time on a thread of its own, so that the
// caller goes on with other work meanwhile; the bytes are those
// TkmFlateFilter's Encode gives. Start does the first job itself; the thread
// starts with the second and ends with the object, which first lets a running
// job finish. Where the machine has a single processor, or no thread can be
// started, Start does every job itself.
class TBackgroundDeflate {
 public:
  TBackgroundDeflate() = default;
  TBackgroundDeflate(const TBackgroundDeflate&) = delete;
  TBackgroundDeflate& operator=(const TBackgroundDeflate&) = delete;
  ~TBackgroundDeflate();

  // Starts compressing the bytes of `data` at `level`. The bytes are taken
  // over without a copy: `data` is left empty (with a buffer of an earlier
  // job, for the caller to fill again). Throws std::logic_error while the
  // result of an earlier job has not been taken.
  void Start(TMemoryStream& data, TCompressionLevel level);
  // A job was started and its result not taken yet.
  bool Pending() const { return pending_; }
  // Waits for the job and returns its compressed bytes at position 0, or
  // rethrows what the compression threw. Throws std::logic_error when no job
  // is pending.
  std::unique_ptr<TMemoryStream> Finish();

 private:
  enum class TJob { jNone, jQueued, jDone };

  void Compress();
  void Run();
  // Returns once `flag` is set or a short while has passed.
  static void LookOutFor(const std::atomic<bool>& flag);

  bool pending_ = false;
  bool started_ = false;  // a job was started before
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  // Shared with the thread under mutex_.
  TJob job_ = TJob::jNone;
  bool stop_ = false;
  bool sleeping_ = false;  // the thread waits on changed_ for a job
  // A job was queued or the end asked for, and a job is done: each side
  // looks out for the other's flag for a while before it sleeps.
  std::atomic<bool> wanted_{false};
  std::atomic<bool> done_{false};
  TMemoryStream input_;
  TCompressionLevel level_ = TCompressionLevel::clDefault;
  std::unique_ptr<TMemoryStream> output_;
  std::exception_ptr error_;
};

}  // namespace km
