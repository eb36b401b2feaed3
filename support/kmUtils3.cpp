/*
 * Text helpers for PDF output: hexadecimal forms of byte and UTF-16 strings, escaping for literal
 * strings, colour texts, case-insensitive replacement, 1-based substring search and slicing, and
 * angle and unit conversions. A single escaping template serves both 8-bit and 16-bit characters,
 * and the exported names are thin wrappers around it. Colour components come from a table of
 * FormatFixed texts that is built once.
 */
#include "kmUtils3.h"

#include <unicode/uchar.h>

#include <array>
#include <cstring>
#include <numbers>

#include "kmScreen.h"

namespace km {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes `digits` nibbles, most significant first; higher bits are dropped. The value 0x1F3A with
// 2 digits gives "3A".
void AppendHex(std::string& out, unsigned value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHexDigits[(value >> shift) & 0xF]);
}

// Appends text escaped for a literal string to out; a tab fills to the next
// multiple of eight columns counted from the start of text.
template <typename Char>
void AppendEscapedLiteral(std::basic_string<Char>& out, std::basic_string_view<Char> text) {
  // Reserves the text's length plus an eighth of it as room for escapes.
  out.reserve(out.size() + text.size() + text.size() / 8);
  auto append = [&out](const char* ascii) {
    for (; *ascii; ++ascii) out.push_back(static_cast<Char>(*ascii));
  };
  // The special characters are backspace, tab, line feed, form feed, carriage return, both
  // parentheses and the backslash.
  auto special = [](Char c) {
    const auto u = static_cast<unsigned>(c);
    return u == 8 || u == 9 || u == 10 || u == 12 || u == 13 || u == '(' || u == ')' || u == '\\';
  };
  int column = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // Characters that stay as they are go over in one piece.
    std::size_t plain = i;
    while (plain < text.size() && !special(text[plain])) ++plain;
    out.append(text.data() + i, plain - i);
    // The column counts input characters modulo 8. An escaped character counts as one column,
    // while backspace and form feed advance nothing.
    column = static_cast<int>((static_cast<std::size_t>(column) + (plain - i)) % 8);
    if (plain == text.size()) break;
    i = plain + 1;
    switch (static_cast<unsigned>(text[plain])) {
      case 8: append("\\b"); continue;
      case 12: append("\\f"); continue;
      case 9:
        // A tab becomes spaces up to the next stop: at column 3 it gives 5 spaces, at column 0 it
        // gives 8.
        out.append(static_cast<std::size_t>(8 - column), static_cast<Char>(' '));
        column = 0;
        continue;
      case 10: append("\\n"); break;
      case 13: append("\\r"); break;
      case '(': append("\\("); break;
      case ')': append("\\)"); break;
      default: append("\\\\"); break;
    }
    column = (column + 1) % 8;
  }
}

template <typename Char>
std::basic_string<Char> EscapeLiteral(std::basic_string_view<Char> text) {
  std::basic_string<Char> out;
  AppendEscapedLiteral(out, text);
  return out;
}

char16_t UpperCodeUnit(char16_t c) {
  // Surrogates stay as they are, and an upper case beyond the BMP keeps the original unit. Each
  // unit maps to exactly one unit, so the length never changes.
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  UChar32 upper = u_toupper(c);
  return upper <= 0xFFFF ? static_cast<char16_t>(upper) : c;
}

std::u16string UpperCase(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = UpperCodeUnit(c);
  return out;
}

}  // namespace

void AppendHexOfStr(std::string& out, std::string_view bytes) {
  // Each byte becomes two hex digits: "A" gives "41".
  for (char c : bytes) AppendHex(out, static_cast<unsigned char>(c), 2);
}

void AppendHexOfStrw(std::string& out, std::u16string_view text) {
  // Each UTF-16 code unit becomes four hex digits, so a surrogate pair becomes eight.
  for (char16_t c : text) AppendHex(out, c, 4);
}

std::string GetHexOfStr(std::string_view bytes) {
  std::string out;
  AppendHexOfStr(out, bytes);
  return out;
}

std::string GetHexOfStrw(std::u16string_view text) {
  std::string out;
  AppendHexOfStrw(out, text);
  return out;
}

void CheckSysColor(TColor& color) {
  // A colour whose top byte is 0xFF is replaced by GetSysColor of its low 24 bits.
  if ((color & 0xFF000000u) == 0xFF000000u) color = GetSysColor(color & 0x00FFFFFFu);
}

void AppendPDFColor(std::string& out, TColor color) {
  // Every fill, stroke and text colour of a page comes here: the 256 texts of
  // a component are made once. Each is six characters, "0.0000" to "1.0000",
  // so the three go out as one piece of 20.
  static const std::array<std::array<char, 6>, 256> kComponent = [] {
    // Built on the first call. Each text has exactly six characters because i/255 lies in 0..1
    // with four decimals: 128 gives 0.50196, written as "0.5020".
    std::array<std::array<char, 6>, 256> texts{};
    for (int i = 0; i < 256; ++i) {
      const std::string text = FormatFixed(i / 255.0, 4);
      std::memcpy(texts[static_cast<std::size_t>(i)].data(), text.data(), 6);
    }
    return texts;
  }();
  const TColor v = ColorToRGB(color);
  char text[20];
  std::memcpy(text, kComponent[GetRValue(v)].data(), 6);
  text[6] = ' ';
  std::memcpy(text + 7, kComponent[GetGValue(v)].data(), 6);
  text[13] = ' ';
  std::memcpy(text + 14, kComponent[GetBValue(v)].data(), 6);
  // Twenty characters with no terminator: white gives "1.0000 1.0000 1.0000".
  out.append(text, sizeof text);
}

std::string ColorToPDFColor(TColor color) {
  std::string out;
  out.reserve(20);
  AppendPDFColor(out, color);
  return out;
}

std::string ColorBGRToRGB(TColor color) {
  // System colours are resolved first; the three components then go out as two hex digits each.
  CheckSysColor(color);
  std::string out;
  AppendHex(out, GetRValue(color), 2);
  AppendHex(out, GetGValue(color), 2);
  AppendHex(out, GetBValue(color), 2);
  return out;
}

std::u16string StringToEscapeString(std::u16string_view text) { return EscapeLiteral(text); }
std::string StringToEscapeString(std::string_view text) { return EscapeLiteral(text); }
void AppendEscapeString(std::string& out, std::string_view text) { AppendEscapedLiteral(out, text); }

std::u16string ReplaceString(std::u16string_view s, std::u16string_view old_pattern,
                             std::u16string_view new_pattern) {
  // An empty pattern would match at every position, so the text is returned unchanged.
  if (old_pattern.empty()) return std::u16string(s);
  // Upper-casing keeps the length, so positions in `search` are positions in `rest`.
  const std::u16string search_text = UpperCase(s);
  const std::u16string pattern = UpperCase(old_pattern);
  std::u16string result;
  std::u16string_view rest = s;
  std::u16string_view search = search_text;
  while (!search.empty()) {
    // Matching is done on the upper-cased copies, while the text copied to the result comes from
    // the original. With s "aXbx", old "x" and new "-", the result is "a-b-".
    std::size_t p = search.find(pattern);
    if (p == std::u16string_view::npos) break;
    result.append(rest.substr(0, p));
    result.append(new_pattern);
    rest.remove_prefix(p + old_pattern.size());
    search.remove_prefix(p + pattern.size());
  }
  result.append(rest);
  return result;
}

int PosEx(std::u16string_view sub, std::u16string_view s, int offset) {
  // Positions are 1-based. The result is 0 for an empty sub, an offset outside 1 to s's length, or
  // no match. PosEx("b", "abcb", 3) gives 4.
  if (sub.empty() || offset < 1 || static_cast<std::size_t>(offset) > s.size()) return 0;
  std::size_t p = s.find(sub, static_cast<std::size_t>(offset - 1));
  return p == std::u16string_view::npos ? 0 : static_cast<int>(p) + 1;
}

std::u16string RightStr(std::u16string_view text, int count) {
  if (count <= 0) return {};
  // A count at or beyond the length gives the whole text.
  if (static_cast<std::size_t>(count) >= text.size()) return std::u16string(text);
  return std::u16string(text.substr(text.size() - static_cast<std::size_t>(count)));
}

std::u16string MidStr(std::u16string_view text, int start, int count) {
  if (count <= 0) return {};
  // A start below 1 is treated as 1, and substr clips the count: MidStr("abcdef", 5, 10) gives
  // "ef".
  std::size_t from = static_cast<std::size_t>(std::max(start, 1) - 1);
  if (from >= text.size()) return {};
  return std::u16string(text.substr(from, static_cast<std::size_t>(count)));
}

double DegreesToRadians(double degrees) { return degrees * (std::numbers::pi / 180.0); }
double RadiansToDegrees(double radians) { return radians * (180.0 / std::numbers::pi); }
// Converts pixels to inches through CPixelsPerInch, then to points at 72 per inch.
double PixelsToPoints(double x) { return x / CPixelsPerInch * 72.0; }
double PointsToPixels(double x) { return x * CPointsToPixels; }

}  // namespace km
