/*
 * Appends PDF syntax to a buffer the caller owns. The free helpers escape the bytes of literal
 * strings and names. Each TkmPDFValues method appends one token; the methods for tokens that start
 * with a regular character call Separate first, so a blank appears only between two regular
 * characters. String values pass through the cipher, keyed by the object number, before they are
 * escaped or hex-encoded, so escaping applies to the encrypted bytes. Tokens is the only entry for
 * raw text, and it refuses anything that opens a string.
 */
#include "kmPDFValues.h"

#include <charconv>
#include <stdexcept>

#include "kmCodePage.h"
#include "kmNumFormat.h"
#include "kmUtils3.h"

namespace km {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// These are the PDF delimiter characters. Together with whitespace they end a name or a number;
// every other character is regular.
bool IsDelimiter(char c) {
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
      return true;
    default:
      return false;
  }
}

// NUL counts as whitespace, as it does in PDF syntax.
bool IsWhite(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0'; }

bool IsRegular(char c) { return !IsDelimiter(c) && !IsWhite(c); }

}  // namespace

void AppendLiteralBytes(std::string& out, std::string_view bytes) {
  // Plain stretches are copied in one append each: "a(b" appends "a", then "\(", and finally "b"
  // after the loop.
  std::size_t run = 0;  // start of the plain bytes not yet copied
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '(' && c != ')' && c != '\\' && c != '\r') continue;
    out.append(bytes.substr(run, i - run));
    out += '\\';
    // Only CR is turned into a letter escape; LF and every other byte are kept raw.
    out += c == '\r' ? 'r' : c;
    run = i + 1;
  }
  out.append(bytes.substr(run));
}

void AppendNameBytes(std::string& out, std::string_view name) {
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // The byte is compared unsigned, so a byte of 0x80 or above is escaped too. A space becomes
    // "#20" and '#' becomes "#23".
    if (c < '!' || c > '~' || c == '#' || IsDelimiter(ch)) {
      out += '#';
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 0xF];
    } else {
      out += ch;
    }
  }
}

void TkmPDFValues::Separate(char next) {
  // Name("A").Int(3) gives "/A 3", but BeginArray().Int(3) gives "[3", because '[' is a delimiter.
  if (!out_.empty() && IsRegular(out_.back()) && IsRegular(next)) out_ += ' ';
}

TkmPDFValues& TkmPDFValues::Delimiter(std::string_view d) {
  out_.append(d);
  return *this;
}

// No separator is needed, because '/' is a delimiter that ends whatever came before.
TkmPDFValues& TkmPDFValues::Name(std::string_view name) {
  out_ += '/';
  AppendNameBytes(out_, name);
  return *this;
}

TkmPDFValues& TkmPDFValues::Int(std::int64_t value) {
  // '0' stands for a number's first character. A leading '-' is regular too, so the result is the
  // same.
  Separate('0');
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
  return *this;
}

TkmPDFValues& TkmPDFValues::Num(double value) {
  Separate('0');
  AppendFixed(out_, value, 4);
  return *this;
}

TkmPDFValues& TkmPDFValues::Shortest(double value) {
  Separate('0');
  out_ += FormatShortest(value, 15);
  return *this;
}

TkmPDFValues& TkmPDFValues::Ref(int objNo) {
  Int(objNo);
  // The generation number is always 0.
  out_ += " 0 R";
  return *this;
}

TkmPDFValues& TkmPDFValues::Bool(bool value) {
  // 't' and 'n' stand for the keyword's first letter; 'f' of "false" is just as regular, so one
  // check serves both.
  Separate('t');
  out_ += value ? "true" : "false";
  return *this;
}

TkmPDFValues& TkmPDFValues::Null() {
  Separate('n');
  out_ += "null";
  return *this;
}

TkmPDFValues& TkmPDFValues::Literal(std::string_view bytes) {
  out_ += '(';
  if (cipher_ != nullptr) {
    // The cipher works on a copy. Escaping the encrypted bytes afterwards lets any byte the cipher
    // produces, parentheses and CR included, survive.
    std::string encrypted(bytes);
    cipher_->EncryptString(encrypted, obj_no_);
    AppendLiteralBytes(out_, encrypted);
  } else {
    AppendLiteralBytes(out_, bytes);
  }
  out_ += ')';
  return *this;
}

// The bytes are taken by value so the cipher can encrypt them in place.
void TkmPDFValues::HexOf(std::string bytes) {
  if (cipher_ != nullptr) cipher_->EncryptString(bytes, obj_no_);
  out_ += '<';
  AppendHexOfStr(out_, bytes);
  out_ += '>';
}

TkmPDFValues& TkmPDFValues::Hex(std::string_view bytes) {
  if (cipher_ == nullptr) {
    out_ += '<';
    AppendHexOfStr(out_, bytes);
    out_ += '>';
  } else {
    HexOf(std::string(bytes));
  }
  return *this;
}

TkmPDFValues& TkmPDFValues::Text(std::u16string_view text) {
  if (cipher_ == nullptr) {
    // Without a cipher, text is always UTF-16BE with a byte-order mark, four hex digits per code
    // unit.
    out_ += "<FEFF";
    AppendHexOfStrw(out_, text);
    out_ += '>';
  } else {
    HexOf(cipher_->TextStringBytes(text));
  }
  return *this;
}

TkmPDFValues& TkmPDFValues::UnicodeText(std::u16string_view text) {
  // Without a cipher this is the same as Text. With one, it skips the cipher's TextStringBytes,
  // which may lose characters.
  if (cipher_ == nullptr) return Text(text);
  HexOf(WideToUtf16BEWithMark(text));
  return *this;
}

TkmPDFValues& TkmPDFValues::Tokens(std::string_view tokens) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const char c = tokens[i];
    // A '<' followed by another '<' opens a dictionary and is allowed. A lone '<' anywhere,
    // including at the end, opens a hex string: "<</A 1>>" passes, while "<0A>" throws.
    const bool string_start = c == '(' || c == ')' || (c == '<' && (i + 1 >= tokens.size() || tokens[i + 1] != '<'));
    if (string_start)
      throw std::logic_error("PDF values: a string must be written as a literal, hexadecimal or text string");
    if (c == '<') ++i;  // the second "<" of "<<"
  }
  // Only the first character decides the blank: after Int(3), Tokens("true") gives "3 true".
  if (!tokens.empty()) Separate(tokens.front());
  out_.append(tokens);
  return *this;
}

}  // namespace km
