// The value vocabulary of the PDF writer, byte by byte: names, numbers,
// strings and their escaping, token separation, the strings' path through
// the cipher, and stream objects.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include "kmErrors.h"
#include "kmPDFObjectWriter.h"
#include "kmPDFValues.h"

namespace km {
namespace {

// A cipher that tags what passes through it: strings become "E<obj>[" + bytes
// + "]", streams get "<obj>" appended, text strings are their ASCII letters.
class RecordingCipher : public TkmPDFCipher {
 public:
  // Object numbers passed to each encrypt call, in call order; the tests compare them to see which
  // number the writer passed and how often.
  std::vector<int> strings, streams;
  // Rewrites the bytes in place. For object 42, "a(b" becomes "E42[a(b]", so the output shows
  // whether escaping happened before or after encryption.
  void EncryptString(std::string& bytes, int objNo) override {
    strings.push_back(objNo);
    bytes = "E" + std::to_string(objNo) + "[" + bytes + "]";
  }
  void EncryptStream(TMemoryStream& data, int objNo) override {
    streams.push_back(objNo);
    // Seeks to the end before appending, so the stream grows by the tag. For object 6, "hello"
    // becomes "hello<6>": 8 bytes instead of 5, which is why the stream tests expect a length of 8
    // under a cipher.
    data.Seek(0, TSeekOrigin::soEnd);
    data.WriteString("<" + std::to_string(objNo) + ">");
  }
  // Converts each UTF-16 code unit to one char with no byte-order mark, unlike the plain UTF-16BE
  // text seen in HexAndTextStrings.
  std::string TextStringBytes(std::u16string_view text) override { return std::string(text.begin(), text.end()); }
};

// Runs f on values that append to a fresh string and returns what was appended. With no cipher and
// object 0, the output is unencrypted.
std::string Compose(const std::function<void(TkmPDFValues&)>& f, TkmPDFCipher* cipher = nullptr, int obj = 0) {
  std::string s;
  TkmPDFValues v(s, cipher, obj);
  f(v);
  return s;
}

TEST(PDFValues, NamesEscapeEveryByteOutsideTheRegularSet) {
  struct Case { std::string name; const char* bytes; };
  const Case cases[] = {
      {"Type", "/Type"},
      {"A B", "/A#20B"},
      {"a#b", "/a#23b"},
      {"(x)<y>[z]{w}/%", "/#28x#29#3Cy#3E#5Bz#5D#7Bw#7D#2F#25"},
      {"\xC3\x84rger", "/#C3#84rger"},  // UTF-8 bytes
      {std::string("\x00\x7F\x21\x7E", 4), "/#00#7F!~"},
      {"", "/"},
  };
  // Streams the input name after the check so that a failing case names itself.
  for (const Case& c : cases) EXPECT_EQ(Compose([&](TkmPDFValues& v) { v.Name(c.name); }), c.bytes) << c.name;
}

TEST(PDFValues, TokensAreSeparatedOnlyWhereTheSyntaxNeedsIt) {
  EXPECT_EQ(Compose([](TkmPDFValues& v) {
              // A name needs no separator after the previous token, but an integer after a key
              // does ("/Count 2"). Space() forces the blank before "[". References inside the
              // array are split by a single space and not padded inside the brackets.
              v.Key("Type").Name("Pages").Key("Count").Int(2).Key("Kids").Space().BeginArray().Ref(6).Ref(9).EndArray();
            }),
            "/Type/Pages/Count 2/Kids [6 0 R 9 0 R]");
  EXPECT_EQ(Compose([](TkmPDFValues& v) {
              // Num always prints four decimals: -2.5 gives "-2.5000" and 0.00004 rounds to
              // "0.0000". ">>" follows the last number with no space.
              v.BeginDict().Key("A").Bool(true).Key("B").Null().Key("C").Num(-2.5).Num(0.00004).EndDict();
            }),
            "<</A true/B null/C -2.5000 0.0000>>");
  // Shortest drops trailing zeros (0.5 gives "0.5", 1 gives "1"). NewLine writes CR LF, after
  // which the key needs no separator.
  EXPECT_EQ(Compose([](TkmPDFValues& v) { v.Key("ca").Shortest(0.5).NewLine().Key("CA").Shortest(1); }),
            "/ca 0.5\r\n/CA 1");
  // Literal and hex strings delimit themselves, so no blanks surround them; 'y' is byte 0x79.
  EXPECT_EQ(Compose([](TkmPDFValues& v) { v.BeginArray().Int(1).Literal("x").Int(2).Hex("y").Int(3).EndArray(); }),
            "[1(x)2<79>3]");
}

// A global C++ locale whose decimal point is a comma.
struct CommaPunct : std::numpunct<char> {
  // Only the decimal point changes; every other facet stays the classic one.
  char do_decimal_point() const override { return ','; }
};

TEST(PDFValues, NumbersAreNumToStrWhateverTheLocale) {
  // std::locale::global returns the previous global locale, which is kept so it can be restored
  // below. EXPECT_EQ does not return on failure, so the restore still runs.
  const std::locale old = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  // 595.2755905 rounds to "595.2756", and -0.00001 rounds to "0.0000" with no minus sign. The last
  // Int shows values beyond 32 bits print in full.
  EXPECT_EQ(Compose([](TkmPDFValues& v) { v.Num(595.2755905).Num(1).Num(-0.00001).Int(-7).Int(1234567890123); }),
            "595.2756 1.0000 0.0000 -7 1234567890123");
  std::locale::global(old);
}

TEST(PDFValues, LiteralStringsEscapeDelimitersBackslashAndCarriageReturn) {
  struct Case { std::string bytes; std::string text; };
  const Case cases[] = {
      {"plain", "(plain)"},
      {"a(b)c\\d", "(a\\(b\\)c\\\\d)"},
      {"cr\rlf\n", "(cr\\rlf\n)"},
      {std::string("\x00\xFF)", 3), std::string("(\x00\xFF\\))", 6)},
      {"", "()"},
  };
  // Parentheses and backslash get a backslash, and CR becomes "\r". LF, NUL and 0xFF pass through
  // raw.
  for (const Case& c : cases) EXPECT_EQ(Compose([&](TkmPDFValues& v) { v.Literal(c.bytes); }), c.text);
}

TEST(PDFValues, HexAndTextStrings) {
  // Two uppercase hex digits per byte.
  EXPECT_EQ(Compose([](TkmPDFValues& v) { v.Hex(std::string("\x00\x7F\xFF", 3)); }), "<007FFF>");
  // Text writes the FEFF mark and then UTF-16BE code units: 'A' is 0041 and the euro sign is 20AC.
  EXPECT_EQ(Compose([](TkmPDFValues& v) { v.Text(u"A\u20AC"); }), "<FEFF004120AC>");
  EXPECT_EQ(Compose([](TkmPDFValues& v) { v.UnicodeText(u"A\u20AC"); }), "<FEFF004120AC>");
  // Even empty text keeps the mark.
  EXPECT_EQ(Compose([](TkmPDFValues& v) { v.Text(u""); }), "<FEFF>");
}

TEST(PDFValues, EveryStringPassesThroughTheCipherWithTheObjectsNumber) {
  RecordingCipher cipher;
  const std::string s = Compose(
      [](TkmPDFValues& v) {
        // Each string is encrypted once with object 42, and a literal is escaped afterwards: "a(b"
        // becomes "E42[a(b]", then "(E42[a\\(b])". Hex("f") carries "E42[f]" as 4534325B665D.
        // Text(u"Hi") goes through TextStringBytes without a mark, while UnicodeText keeps FEFF
        // 0078 inside the encrypted bytes.
        v.Key("T").Literal("a(b").Key("F").Hex("f").Key("Contents").Text(u"Hi").Key("JS").UnicodeText(u"x");
        // Names, numbers and references never reach the cipher.
        v.Key("N").Name("plain").Int(3).Num(1).Ref(4);
      },
      &cipher, 42);
  // The cipher's output is escaped after encryption; hex strings carry the
  // encrypted bytes; a script keeps its mark and UTF-16BE code units.
  EXPECT_EQ(s, "/T(E42[a\\(b])/F<4534325B665D>/Contents<4534325B48695D>/JS<4534325BFEFF00785D>/N/plain 3 1.0000 4 0 R");
  // Exactly one call per string: four.
  EXPECT_EQ(cipher.strings, (std::vector<int>{42, 42, 42, 42}));
}

TEST(PDFValues, TokensRefuseStrings) {
  // Anything that opens a literal or hex string throws: a lone "<", an unmatched ")", or a third
  // "<" after "<<".
  for (const char* bad : {"(x)", "<41>", "/A <41>", "/A )", "<", "<<<41>>>"})
    EXPECT_THROW(Compose([&](TkmPDFValues& v) { v.Tokens(bad); }), std::logic_error) << bad;
  // Tokens text is copied verbatim with its inner blanks, and no separator is added after the key.
  EXPECT_EQ(Compose([](TkmPDFValues& v) { v.Key("A").Tokens("<< /B [1 2] >>").Tokens("/C 3"); }),
            "/A<< /B [1 2] >>/C 3");
}

// GetNewObjNo hands out 6 and then 7 after Begin(out, 5), as the expected bytes show. An indirect
// length becomes its own object written after the stream.
TEST(PDFObjectWriterStreams, StreamObjectsCarryTheirLengthAndPassTheCipher) {
  struct Case {
    const char* name;
    bool cipher;
    bool deferred;
    int lengthObj;  // 0: direct length
    const char* bytes;
  };
  const Case cases[] = {
      {"direct", false, false, 0, "6 0 obj\r\n<< /Length 5>>\r\nstream\r\nhello\r\nendstream\r\nendobj\r\n"},
      {"indirect", false, false, 7,
       "6 0 obj\r\n<< /Length 7 0 R>>\r\nstream\r\nhello\r\nendstream\r\nendobj\r\n7 0 obj\r\n5\r\nendobj\r\n"},
      {"encrypted", true, false, 7,
       "6 0 obj\r\n<< /Length 7 0 R>>\r\nstream\r\nhello<6>\r\nendstream\r\nendobj\r\n7 0 obj\r\n8\r\nendobj\r\n"},
      {"deferred", true, true, 0, "XX6 0 obj\r\n<< /Length 8>>\r\nstream\r\nhello<6>\r\nendstream\r\nendobj\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream out;
    TkmPDFObjectWriter w;
    w.Begin(out, 5);
    RecordingCipher cipher;
    if (c.cipher) w.SetCipher(&cipher);
    const int obj = w.GetNewObjNo();
    // Reserves object 7 for the length; case lengthObj already holds that number.
    if (c.lengthObj) w.GetNewObjNo();
    TMemoryStream data;
    data.WriteString("hello");
    TkmPDFStreamOptions options;
    options.LengthObjNo = c.lengthObj;
    options.Deferred = c.deferred;
    // These bytes bypass the writer, yet the cross-reference check below still finds "6 0 obj" at
    // the recorded offset.
    out.WriteString(c.deferred ? "XX" : "");
    // The callback gets the final byte count, after any cipher, and the same count is returned.
    const std::int64_t n = w.WriteStreamObj(obj, data, options, [&](TkmPDFValues& d, std::int64_t length) {
      d.Tokens("<< ").Key("Length");
      // The dictionary must contain /Length; see AStreamWithoutLengthIsRefused.
      if (c.lengthObj) d.Ref(c.lengthObj); else d.Int(length);
      d.EndDict();
    });
    if (c.deferred) {
      // A deferred object stays unwritten until FlushDeferred.
      EXPECT_FALSE(w.IsWritten(obj));
      w.FlushDeferred();
    }
    EXPECT_EQ(n, c.cipher ? 8 : 5);
    w.Flush();
    EXPECT_EQ(out.ToString(), c.bytes);
    EXPECT_TRUE(w.IsWritten(obj));
    // One stream encryption, under the stream's own number 6.
    EXPECT_EQ(cipher.streams, c.cipher ? std::vector<int>{6} : std::vector<int>{});
    // The offset recorded for the object is where its head starts.
    w.WriteXRefAndTrailer("");
    const std::string b = out.ToString();
    // Finds the end of the "0 N" subsection line, then skips entries 0 to 5 at 20 bytes each to
    // reach object 6's entry. Its first 10 characters are the byte offset.
    const std::size_t xref = b.find("xref\r\n0 ");
    const std::size_t line = b.find("\r\n", xref + 6) + 2 + 20 * 6;
    EXPECT_EQ(b.compare(std::stoul(b.substr(line, 10)), 7, "6 0 obj"), 0);
  }
}

TEST(PDFObjectWriterStreams, CompressedStreamsAndDictionariesWithLineBreaks) {
  TMemoryStream out;
  TkmPDFObjectWriter w;
  w.Begin(out, 1);
  TMemoryStream data;
  // A run of one byte deflates to well under 100 bytes.
  data.WriteString(std::string(1000, 'a'));
  TkmPDFStreamOptions options;
  options.Compress = true;
  const std::int64_t n = w.WriteStreamObj(1, data, options, [](TkmPDFValues& d, std::int64_t length) {
    // The expected bytes show these keys framed by "<<\r\n" and ">>", and the trailing NewLine
    // supplies the break before ">>".
    d.Key("Length").Int(length).Key("Filter").Name("FlateDecode").NewLine();
  });
  EXPECT_LT(n, 100);
  w.Flush();
  const std::string b = out.ToString();
  // rfind with position 0 tests for a prefix. Bytes 78 DA open a zlib stream.
  EXPECT_EQ(b.rfind("1 0 obj\r\n<<\r\n/Length " + std::to_string(n) + "/Filter/FlateDecode\r\n>>\r\nstream\r\n\x78\xDA", 0),
            0u)
      << b;
  // "\r\nendstream\r\nendobj\r\n" is 21 bytes, so the stream holds exactly n bytes and nothing
  // follows.
  EXPECT_EQ(b.size(), b.find("stream\r\n") + 8 + static_cast<std::size_t>(n) + 21);
}

TEST(PDFObjectWriterStreams, AStreamWithoutLengthIsRefused) {
  TMemoryStream out;
  TkmPDFObjectWriter w;
  w.Begin(out, 1);
  TMemoryStream data;
  data.WriteString("x");
  EXPECT_THROW(w.WriteStreamObj(1, data, {}, [](TkmPDFValues& d, std::int64_t) { d.Key("Type").Name("XObject"); }),
               std::logic_error);
  // Begin(out, 1) reserved only object 1.
  EXPECT_THROW(w.WriteStreamObj(2, data, {}, [](TkmPDFValues& d, std::int64_t l) { d.Key("Length").Int(l); }),
               std::logic_error);  // never reserved
  // A refused stream leaves no partial bytes behind.
  EXPECT_TRUE(out.ToString().empty());
}

TEST(PDFObjectWriterStreams, WriterValuesFollowItsCipherAndEndForgetsIt) {
  TMemoryStream out;
  TkmPDFObjectWriter w;
  w.Begin(out, 3);
  RecordingCipher cipher;
  w.SetCipher(&cipher);
  std::string s;
  // Values uses the writer's current cipher with object 3, while PlainValues never encrypts.
  w.Values(s, 3).Literal("x");
  std::string plain;
  TkmPDFObjectWriter::PlainValues(plain).Literal("x");
  EXPECT_EQ(s, "(E3[x])");
  EXPECT_EQ(plain, "(x)");
  w.End();
  EXPECT_EQ(w.Cipher(), nullptr);
}

// Content-like bytes that vary enough to compress into several deflate blocks.
std::string PageLikeBytes(std::size_t size, std::uint32_t seed) {
  std::string s;
  while (s.size() < size) {
    // Linear congruential step; unsigned arithmetic wraps modulo 2^32, so each seed gives the same
    // bytes on every run.
    seed = seed * 1664525u + 1013904223u;
    s += std::to_string(seed >> 20) + ".5000 " + std::to_string((seed >> 8) & 1023) + " Td (text " +
         std::to_string(seed % 97) + ") Tj\r\n";
  }
  // Cuts the last line so the size is exact.
  s.resize(size);
  return s;
}

// A small document with two page-like streams in a row, objects between and
// after them, and, when asked, a deferred object flushed after the first
// stream; the streams go out directly or through the worker.
std::string WriteTwoStreamDocument(bool background, TkmPDFCipher* cipher, bool deferredObject) {
  TMemoryStream out;
  TkmPDFObjectWriter w;
  // Objects 1 and 2 are reserved here; GetNewObjNo hands out the later numbers in the same order
  // in both modes.
  w.Begin(out, 2);
  w.SetCipher(cipher);
  w.Write("%PDF-1.7\r\n");
  w.WriteObj("/Type/Catalog\r\n", 1, true);
  for (int page = 0; page < 2; ++page) {
    const int obj = w.GetNewObjNo();
    const int lengthObj = w.GetNewObjNo();
    // Reserved after the length object, so numbering matches between direct and background runs.
    if (deferredObject) w.WriteDeferredObj("/Type/XObject\r\n", w.GetNewObjNo(), true);
    TMemoryStream data;
    // 300000 bytes keep the first compression busy across several deflate blocks; the second
    // stream is tiny.
    data.WriteString(PageLikeBytes(page == 0 ? 300000 : 20, 7u + page));
    const auto keys = [&](TkmPDFValues& d) {
      d.Key("Length").Ref(lengthObj).Key("Filter").Name("FlateDecode").NewLine();
    };
    if (background) {
      std::string text;
      // Built with the stream's object number, so strings in the keys would be encrypted the same
      // way as on the direct path.
      TkmPDFValues d = w.Values(text, obj);
      keys(d);
      w.WriteStreamObjInBackground(obj, data, TkmCompressionLevel::clNormal, lengthObj, text);
      // The call takes the data's bytes, leaving the caller's stream empty.
      EXPECT_EQ(data.GetSize(), 0);
    } else {
      TkmPDFStreamOptions options;
      options.Compress = true;
      options.Level = TkmCompressionLevel::clNormal;
      options.LengthObjNo = lengthObj;
      w.WriteStreamObj(obj, data, options, [&](TkmPDFValues& d, std::int64_t) { keys(d); });
    }
    // The deferred object must land at the same place in both modes for the documents to compare
    // equal.
    w.FlushDeferred();
  }
  w.WriteObj("/Producer (x)\r\n", 2, true);
  w.WriteXRefAndTrailer("/Root 1 0 R");
  return out.ToString();
}

TEST(PDFObjectWriterStreams, StreamsCompressedInTheBackgroundGiveTheBytesOfDirectWrites) {
  struct Case {
    const char* name;
    bool cipher;
    bool deferredObject;
  };
  const Case cases[] = {{"plain", false, false}, {"deferred objects", false, true}, {"encrypted", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Separate ciphers let the call records of the two runs be compared.
    RecordingCipher directCipher, backgroundCipher;
    const std::string direct = WriteTwoStreamDocument(false, c.cipher ? &directCipher : nullptr, c.deferredObject);
    const std::string background =
        WriteTwoStreamDocument(true, c.cipher ? &backgroundCipher : nullptr, c.deferredObject);
    // Guards against a vacuous comparison of near-empty output.
    ASSERT_GT(direct.size(), 1000u);
    EXPECT_EQ(background, direct);
    // Background encryption uses the same object numbers in the same order.
    EXPECT_EQ(backgroundCipher.streams, directCipher.streams);
    EXPECT_EQ(backgroundCipher.strings, directCipher.strings);
  }
}

TEST(PDFObjectWriterStreams, ABackgroundStreamIsWrittenBeforeAnyLaterByteIsCounted) {
  TMemoryStream out;
  TkmPDFObjectWriter w;
  w.Begin(out, 2);
  TMemoryStream data;
  data.WriteString(std::string(5000, 'q'));
  w.WriteStreamObjInBackground(1, data, TkmCompressionLevel::clFastest, 2, "/Length 2 0 R");
  EXPECT_FALSE(w.IsWritten(1));
  // Where the next object starts counts the stream and its length first.
  const std::int64_t next = w.Position();
  w.Flush();
  const std::string b = out.ToString();
  EXPECT_EQ(next, static_cast<std::int64_t>(b.size()));
  EXPECT_TRUE(w.IsWritten(1));
  EXPECT_TRUE(w.IsWritten(2));
  EXPECT_EQ(b.rfind("1 0 obj\r\n/Length 2 0 R\r\nstream\r\n", 0), 0u) << b.substr(0, 40);
  const std::size_t end = b.find("\r\nendstream\r\nendobj\r\n2 0 obj\r\n");
  ASSERT_NE(end, std::string::npos);
  const std::size_t length = end - b.find("stream\r\n") - 8;
  // Skipping 30 bytes ("\r\nendstream\r\nendobj\r\n2 0 obj\r\n") reaches the length object, whose
  // value is the stream byte count measured above.
  EXPECT_EQ(b.substr(end + 30), std::to_string(length) + "\r\nendobj\r\n");
}

TEST(PDFObjectWriterStreams, BackgroundStreamsRefuseWhatDirectOnesRefuse) {
  TMemoryStream out;
  TkmPDFObjectWriter w;
  w.Begin(out, 2);
  TMemoryStream data;
  data.WriteString("x");
  EXPECT_THROW(w.WriteStreamObjInBackground(1, data, TkmCompressionLevel::clNormal, 2, "/Type/XObject"),
               std::logic_error);
  EXPECT_THROW(w.WriteStreamObjInBackground(1, data, TkmCompressionLevel::clNormal, 3, "/Length 3 0 R"),
               std::logic_error);  // a length object never reserved
  // A refused call leaves the data untouched and writes nothing.
  EXPECT_EQ(data.ToString(), "x");
  EXPECT_EQ(w.Position(), 0);
}

// A sink on a disk that fills up once: the write that crosses `limit` keeps
// what fits and fails; the disk has room again after it.
class TFullOnceSink : public TMemoryStream {
 public:
  explicit TFullOnceSink(std::int64_t limit) : limit_(limit) {}
  std::size_t Write(const void* buffer, std::size_t count) override {
    // Assumes writes append at the end. Room goes negative once the size is past the limit.
    const std::int64_t room = limit_ - GetSize();
    if (!failed_ && static_cast<std::int64_t>(count) > room) {
      failed_ = true;
      // Keeps what fits, clamped at zero, before failing.
      TMemoryStream::Write(buffer, static_cast<std::size_t>(std::max<std::int64_t>(room, 0)));
      throw EkmStreamError("disk full");
    }
    return TMemoryStream::Write(buffer, count);
  }

 private:
  std::int64_t limit_;
  bool failed_ = false;
};

TEST(PDFObjectWriterStreams, BytesThatCannotBeWrittenFailTheFlushOnceAndWhatFittedStays) {
  // The bytes the document would have, written where nothing fails.
  const auto write = [](TkmPDFObjectWriter& w, TStream& out) {
    w.Begin(out, 3);
    TMemoryStream data;
    data.WriteString(PageLikeBytes(10000, 3));
    w.WriteStreamObjInBackground(1, data, TkmCompressionLevel::clNormal, 2, "/Length 2 0 R");
    w.WriteObj("/Type/Catalog\r\n", 3, true);
  };
  TMemoryStream whole;
  TkmPDFObjectWriter direct;
  write(direct, whole);
  // Reference bytes of the same calls on a sink that never fails.
  direct.Flush();
  ASSERT_GT(whole.GetSize(), 200);

  TFullOnceSink full(100);
  TkmPDFObjectWriter w;
  write(w, full);
  // The sink's error reaches the caller through Flush.
  EXPECT_THROW(w.Flush(), EkmStreamError);
  EXPECT_EQ(full.ToString(), whole.ToString().substr(0, 100));
  // The bytes that failed are not tried again: the next ones follow what fitted.
  w.Write("%more");
  w.Flush();
  // The bytes that failed are dropped for good, so new output directly follows the 100 that
  // fitted.
  EXPECT_EQ(full.ToString(), whole.ToString().substr(0, 100) + "%more");
}

TEST(PDFObjectWriterStreams, ADocumentLeftWithAStreamCompressingKeepsNothingOfIt) {
  TkmPDFObjectWriter w;
  TMemoryStream first, second, data;
  w.Begin(first, 2);
  w.Write("%PDF");
  data.WriteString(PageLikeBytes(10000, 4));
  w.WriteStreamObjInBackground(1, data, TkmCompressionLevel::clNormal, 2, "/Length 2 0 R");
  // Ends while the stream may still be compressing.
  w.End();
  w.Begin(second, 1);
  w.WriteObj("8", 1, true);
  w.Flush();
  EXPECT_EQ(first.ToString(), "%PDF");  // what was written before it still goes out
  // Nothing of the abandoned stream or its length object reaches either output.
  EXPECT_EQ(second.ToString(), "1 0 obj\r\n8\r\nendobj\r\n");
}

}  // namespace
}  // namespace km
