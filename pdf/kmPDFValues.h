#pragma once
// The value vocabulary of the PDF writer. Every value an object holds --
// names, numbers, references, strings, arrays and dictionaries -- is appended
// through TkmPDFValues into one growing buffer, without temporary strings.
// A string can only enter an object as a literal, hexadecimal or text string,
// and each of these is escaped and passed through the document's cipher with
// the number of the object it belongs to. A writer therefore cannot forget
// either; nothing else of the vocabulary accepts a string.
//
//   std::string body;
//   TkmPDFValues v = writer.Values(body, objNo);
//   v.Key("Type").Name("Annot").Key("Contents").Text(u"Caf\u00E9").Key("P").Ref(6);
//   // "/Type/Annot/Contents<FEFF00430061006600E9>/P 6 0 R"
//
// Tokens are separated by a blank only where the syntax needs one (a name or
// number followed by a number or keyword); Space() and NewLine() add the
// blanks and CR LF that some fixed layouts carry.

#include <cstdint>
#include <string>
#include <string_view>

namespace km {

class TMemoryStream;

// Encryption of the strings and streams of one document, as the PDF engine's
// hooks do it. The writer holds one while an encrypted document is written
// and none otherwise.
class TkmPDFCipher {
 public:
  virtual ~TkmPDFCipher() = default;
  // Replaces the bytes by their encryption for object objNo, generation 0
  // (RC4 keeps the length; AES prepends its 16-byte IV and pads).
  virtual void EncryptString(std::string& bytes, int objNo) = 0;
  // Replaces the whole content of the stream by its encryption for object objNo.
  virtual void EncryptStream(TMemoryStream& data, int objNo) = 0;
  // The bytes that stand for a text string before encryption: Windows-1252
  // under RC4 (characters outside the code page are lost), the byte-order
  // mark and the UTF-16BE code units under AES.
  virtual std::string TextStringBytes(std::u16string_view text) = 0;
};

class TkmPDFValues {
 public:
  // Appends to `out`; strings are encrypted with `cipher` for object objNo
  // (none: written as they are). Neither is owned; both must outlive this.
  explicit TkmPDFValues(std::string& out, TkmPDFCipher* cipher = nullptr, int objNo = 0)
      : out_(out), cipher_(cipher), obj_no_(objNo) {}

  // "/" + the name's bytes; bytes outside '!'..'~', the delimiters
  // ( ) < > [ ] { } / % and '#' are written "#" + two hexadecimal digits.
  TkmPDFValues& Name(std::string_view name);
  // A dictionary key: a name.
  TkmPDFValues& Key(std::string_view key) { return Name(key); }
  // Decimal integer.
  TkmPDFValues& Int(std::int64_t value);
  // A real number with exactly four decimals ("1.0000", "595.2756"), "."
  // whatever the locale: NumToStr.
  TkmPDFValues& Num(double value);
  // The shortest text of up to 15 significant digits, never an exponent
  // ("0.5", "12"), for values whose texts are fixed that way.
  TkmPDFValues& Shortest(double value);
  // "n 0 R".
  TkmPDFValues& Ref(int objNo);
  TkmPDFValues& Bool(bool value);
  TkmPDFValues& Null();

  // "(" + the bytes, encrypted, with "(", ")", "\" and CR escaped + ")".
  TkmPDFValues& Literal(std::string_view bytes);
  // "<" + the bytes, encrypted, as upper-case hexadecimal + ">".
  TkmPDFValues& Hex(std::string_view bytes);
  // A text string in hexadecimal: "<FEFF" + four digits per UTF-16 code
  // unit + ">" without encryption; with it, "<" + the encrypted
  // TextStringBytes in hexadecimal + ">".
  TkmPDFValues& Text(std::u16string_view text);
  // The text's byte-order mark and UTF-16BE code units under every cipher,
  // encrypted, in hexadecimal: for texts that must keep every character
  // (scripts).
  TkmPDFValues& UnicodeText(std::u16string_view text);

  TkmPDFValues& BeginArray() { return Delimiter("["); }
  TkmPDFValues& EndArray() { return Delimiter("]"); }
  TkmPDFValues& BeginDict() { return Delimiter("<<"); }
  TkmPDFValues& EndDict() { return Delimiter(">>"); }
  // One blank; CR LF.
  TkmPDFValues& Space() { return Delimiter(" "); }
  TkmPDFValues& NewLine() { return Delimiter("\r\n"); }
  // Values composed elsewhere that hold no string (viewer preferences, a
  // dash array): appended as they are. Throws std::logic_error when they hold
  // a literal or hexadecimal string, which must be written through Literal,
  // Hex or Text.
  TkmPDFValues& Tokens(std::string_view tokens);

  std::string& Buffer() { return out_; }
  int ObjNo() const { return obj_no_; }
  TkmPDFCipher* Cipher() const { return cipher_; }

 private:
  TkmPDFValues& Delimiter(std::string_view d);
  // A blank when the last byte and the next token's first would run together.
  void Separate(char next);
  // Writes encrypted bytes in hexadecimal between "<" and ">".
  void HexOf(std::string bytes);

  std::string& out_;
  TkmPDFCipher* cipher_;
  int obj_no_;
};

// The bytes of a literal string's content: "(", ")" and "\" get a backslash,
// CR becomes "\r" (a reader would turn a bare CR into LF); every other byte is
// kept, so any bytes survive the trip.
void AppendLiteralBytes(std::string& out, std::string_view bytes);
// A name's bytes without the "/" (see TkmPDFValues::Name).
void AppendNameBytes(std::string& out, std::string_view name);

}  // namespace km
