/*
 * Computes MD5 digests. Initilize sets the four state words and zeroes the byte count. Update
 * gathers bytes in a 64-byte buffer and passes each full block to Transform. Finalize pads the
 * message, reads the digest out of the state and resets it. GetHash runs that whole sequence over
 * a span or a stream; a memory stream is hashed straight from its buffer, and other streams are
 * read from the start in chunks and then put back at their old position.
 */
#include "kmMD5.h"

#include <array>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "kmStreams.h"

namespace km {

namespace {

// The bytes read from a stream at a time.
constexpr std::size_t kChunk = 65536;

// Per-round shift amounts and the sine-derived constants of RFC 1321, 3.4.
constexpr std::uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                      5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                      4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                      6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// The message word each step adds: i, then 5i + 1, 3i + 5 and 7i (mod 16).
constexpr std::array<std::uint8_t, 64> kWord = [] {
  std::array<std::uint8_t, 64> w{};
  // Example: step 20 falls in the second round, and (5 × 20 + 1) mod 16 = 101 mod 16 = 5, so that
  // step adds x[5].
  for (int i = 0; i < 64; ++i)
    w[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(i < 16 ? i : i < 32 ? (5 * i + 1) % 16 : i < 48 ? (3 * i + 5) % 16 : (7 * i) % 16);
  return w;
}();

// Only kShift's amounts, 4 to 23, are passed in, so neither shift reaches 32.
constexpr std::uint32_t RotateLeft(std::uint32_t x, std::uint32_t n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

void TkmMD5::Initilize() {
  state_ = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  length_ = 0;
}

void TkmMD5::Transform(const std::uint8_t block[64]) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) {  // the words are little-endian
    x[i] = std::uint32_t{block[4 * i]} | (std::uint32_t{block[4 * i + 1]} << 8) |
           (std::uint32_t{block[4 * i + 2]} << 16) | (std::uint32_t{block[4 * i + 3]} << 24);
  }
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  // Each step computes a new b and moves the other three words one place along, so after 64 steps
  // every word has been rewritten.
  auto step = [&](std::uint32_t f, int i) {
    const std::uint32_t next = b + RotateLeft(a + f + kSine[i] + x[kWord[i]], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  };
  // The function of round r (of four, sixteen steps each).
  auto f = [&]<std::size_t r>(std::integral_constant<std::size_t, r>) -> std::uint32_t {
    if constexpr (r == 0) return (b & c) | (~b & d);
    else if constexpr (r == 1) return (b & d) | (c & ~d);
    else if constexpr (r == 2) return b ^ c ^ d;
    else return c ^ (b | ~d);
  };
  // The 64 steps in order, each with its constants known where it is compiled.
  [&]<std::size_t... i>(std::index_sequence<i...>) {
    (step(f(std::integral_constant<std::size_t, i / 16>{}), static_cast<int>(i)), ...);
  }(std::make_index_sequence<64>{});
  // Adds the block's result to the state rather than replacing it, so each block builds on all
  // earlier ones.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void TkmMD5::Update(const void* buffer, std::size_t length) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  // The number of bytes already waiting in buffer_. Example: with length_ at 70, used is 6; an
  // Update of 100 bytes copies 58 to fill the block, transforms it, and keeps the remaining 42 at
  // the buffer's start.
  std::size_t used = static_cast<std::size_t>(length_ % 64);
  length_ += length;
  if (used != 0) {
    std::size_t take = std::min(length, 64 - used);
    std::memcpy(buffer_.data() + used, in, take);
    in += take;
    length -= take;
    // The buffer is still short of a block, so nothing more can be done yet.
    if (used + take < 64) return;
    Transform(buffer_.data());
  }
  // Whole blocks are transformed straight from the input without a copy.
  for (; length >= 64; in += 64, length -= 64) Transform(in);
  if (length != 0) std::memcpy(buffer_.data(), in, length);
}

void TkmMD5::Update(std::span<const std::uint8_t> bytes) { Update(bytes.data(), bytes.size()); }

TkmMD5Digest TkmMD5::Finalize() {
  // Padding: 0x80, zeros up to 56 mod 64, then the bit length, little-endian.
  std::uint64_t bits = length_ * 8;
  // 72 bytes hold the longest padding, 64, plus the 8 length bytes.
  std::uint8_t tail[72] = {0x80};
  std::size_t used = static_cast<std::size_t>(length_ % 64);
  // Example: with used at 50, pad is 6 and 14 bytes make 64. With used at 60, pad is 60 and 68
  // bytes make 128.
  std::size_t pad = used < 56 ? 56 - used : 120 - used;
  for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  // bits is taken before this call, because the call adds the padding to length_ as well.
  Update(tail, pad + 8);

  TkmMD5Digest digest{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (8 * j));
  }
  // Leaves the object ready for a new message.
  Initilize();
  return digest;
}

TkmMD5Digest TkmMD5::GetHash(std::span<const std::uint8_t> bytes) {
  Initilize();
  Update(bytes);
  return Finalize();
}

TkmMD5Digest TkmMD5::GetHash(TStream& stream) {
  std::int64_t position = stream.GetPosition();
  Initilize();
  // Hashes the whole buffer from its start, whatever the stream's position.
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
    // The bytes are at hand: no copy through a buffer.
    Update(memory->Memory(), static_cast<std::size_t>(memory->GetSize()));
    return Finalize();
  }
  // Other streams are rewound so that all of their bytes are hashed; the old position is restored
  // afterwards.
  stream.SetPosition(0);
  const auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(kChunk);
  for (std::size_t n; (n = stream.Read(chunk.get(), kChunk)) != 0;) Update(chunk.get(), n);
  stream.SetPosition(position);
  return Finalize();
}

}  // namespace km
