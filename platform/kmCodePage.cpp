/*
 * Converts text among Windows-1252 bytes, UTF-16 and UTF-8, and writes UTF-16BE with a byte-order
 * mark. Byte-to-UTF-16 is one look-up in a 256-entry table built at compile time. UTF-16-to-byte
 * checks the ranges that map to themselves and searches 32 entries for the rest. The UTF-8 decoder
 * and encoder share helpers that append one code point, and both turn malformed input into U+FFFD
 * instead of failing.
 */
#include "kmCodePage.h"

#include <array>

namespace km {

namespace {

// Code points of the bytes 0x80..0x9F; undefined bytes keep their own value.
constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The code point of every byte: each character of a text converted is one
// look-up, without a branch.
constexpr std::array<char16_t, 256> kAnsiToWide = [] {
  // Bytes 0x80..0x9F take entry b - 0x80 of kHigh1252; every other byte maps to the code point of
  // the same value.
  std::array<char16_t, 256> table{};
  for (std::size_t b = 0; b < table.size(); ++b)
    table[b] = b >= 0x80 && b < 0xA0 ? kHigh1252[b - 0x80] : static_cast<char16_t>(b);
  return table;
}();

// The byte for a code unit, or -1 when the code page has none.
int AnsiByte(char16_t c) {
  // Units below 0x80 and from 0xA0 to 0xFF are their own byte; any other unit needs a linear
  // search of the 32 high entries, so a unit such as 0x0100 gives -1.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (std::size_t i = 0; i < kHigh1252.size(); ++i)
    if (kHigh1252[i] == c) return static_cast<int>(0x80 + i);
  return -1;
}

// A lead byte and then 6-bit continuation bytes; U+00E9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 |
// 0x29).
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // Code points from 0x10000 become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD83D and 0xDE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

}  // namespace

std::u16string AnsiToWide(std::string_view ansi) {
  // Sized once and filled by index: appending unit by unit checks the
  // capacity at every character.
  std::u16string out(ansi.size(), u'\0');
  char16_t* to = out.data();
  // The cast to unsigned char keeps bytes 0x80..0xFF from indexing below the table where char is
  // signed.
  for (std::size_t i = 0; i < ansi.size(); ++i) to[i] = kAnsiToWide[static_cast<unsigned char>(ansi[i])];
  return out;
}

bool IsAnsiChar(char16_t c) { return AnsiByte(c) >= 0; }

char WideCharToAnsi(char16_t c) {
  int b = AnsiByte(c);
  return b < 0 ? '?' : static_cast<char>(b);
}

std::string WideToAnsi(std::u16string_view wide) {
  std::string out;
  WideToAnsi(wide, out);
  return out;
}

void WideToAnsi(std::u16string_view wide, std::string& out) {
  out.resize(wide.size());
  // Through a plain pointer: a store through the string's own operator[]
  // makes it read its buffer's address again for every character.
  char* to = out.data();
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char16_t c = wide[i];
    to[i] = c < 0x80 ? static_cast<char>(c) : WideCharToAnsi(c);
  }
}

std::u16string Utf8ToWide(std::string_view s) {
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    // extra is the number of continuation bytes the lead byte announces; a stray continuation
    // byte, or a byte from 0xF8 up, gives -1.
    int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    if (extra == 0) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    // The whole sequence must fit in the bytes left; !ok is tested first below, so kMin is never
    // indexed with -1.
    bool ok = extra > 0 && s.size() - i > static_cast<std::size_t>(extra);
    char32_t cp = ok ? (b & (0x3F >> extra)) : 0;
    for (int k = 1; ok && k <= extra; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    // This rejects overlong forms (C0 80 decodes to 0, below kMin[1]), values past U+10FFFF and
    // surrogate code points. Only the lead byte is skipped, so each continuation byte after it
    // becomes its own U+FFFD.
    if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += extra + 1;
  }
  return out;
}

std::string WideToUtf8(std::u16string_view w) {
  std::string out;
  out.reserve(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t c = w[i];
    // A high surrogate followed by a low one combines into one code point; a lone surrogate of
    // either kind becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string WideToUtf16BEWithMark(std::u16string_view wide) {
  std::string bytes;
  bytes.reserve(2 + 2 * wide.size());
  bytes += "\xFE\xFF";
  for (char16_t c : wide) {
    bytes += static_cast<char>(c >> 8);
    bytes += static_cast<char>(c & 0xFF);
  }
  return bytes;
}

}  // namespace km
