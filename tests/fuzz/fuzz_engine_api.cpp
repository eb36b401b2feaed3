// Drives the PDF engine's public interface with call sequences read from the
// input: documents begun, drawn on, paged and ended (or not), with arguments
// from ordinary to absurd, settings changed between calls, event handlers
// that throw (the system's errors and foreign ones), draw or call the
// lifecycle themselves, and output to a caller's stream that may fill up or
// to a file. After every call the engine must be in a defined state: a
// started document has a current page with lists to record into, and a
// lifecycle call that failed leaves no started document. Every document that
// ended normally is a complete file whose cross-reference table points at
// its objects; a failed export leaves no file, and no temporary file is left.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kmBitmap.h"
#include "kmFontCatalog.h"
#include "kmMetafile.h"
#include "kmMetafileCanvas.h"
#include "kmPDFEng.h"

namespace {

using namespace km;
namespace fs = std::filesystem;

// A failed condition crashes through a trap, which libFuzzer reports as a finding and saves the
// input for.
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// With KM_FUZZ_TRACE set, every call is printed: the way to read a finding.
void Trace(const char* what, int which) {
  // The variable is read once per process, at the first call.
  static const bool on = std::getenv("KM_FUZZ_TRACE") != nullptr;
  if (on) std::fprintf(stderr, "%s %d\n", what, which);
}

// The input read from the front: numbers in a range from as few bytes as the
// range needs; zeros once the input is used up.
class TFuzzInput {
 public:
  TFuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Left() const { return size_ - at_; }

  // Takes only as many bytes as the span needs, one per 8 bits, and reduces the result modulo span
  // + 1. For example, Range(-1000, 12000) has span 13000, reads two bytes and yields lo + value %
  // 13001. Range(0, 1) reads one byte. An exhausted input gives value 0, that is lo.
  template <typename T = int>
  T Range(T lo, T hi) {
    // Unsigned wraparound makes the difference correct for signed types too: for int's full range
    // the span is 2^32 - 1, so four bytes are read.
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    std::uint64_t value = 0;
    for (std::uint64_t rest = span; rest != 0 && at_ < size_; rest >>= 8) value = (value << 8) | data_[at_++];
    // For the full 64-bit range span + 1 would wrap to zero, so the eight bytes read are used
    // unreduced.
    if (span != std::numeric_limits<std::uint64_t>::max()) value %= span + 1;
    return static_cast<T>(static_cast<std::uint64_t>(lo) + value);
  }
  template <typename T>
  T Any() {
    return Range<T>(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  }
  bool Bool() { return Range(0, 1) == 1; }
  // Asks for n bytes but gets at most what remains, so the vector may be shorter or empty.
  std::vector<std::uint8_t> Bytes(std::size_t n) {
    n = std::min(n, Left());
    std::vector<std::uint8_t> bytes(data_ + at_, data_ + at_ + n);
    at_ += n;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Thrown by event handlers: one of the system's errors, and one that is not
// even a standard exception.
class EHandlerError : public EkmError {
 public:
  EHandlerError() : EkmError("handler failed") {}
};
struct ForeignError {};

// A caller's stream that fills up after `limit` bytes (negative: never).
class TLimitedStream : public TMemoryStream {
 public:
  // Byte count at which the stream fills up; -1 means it never does.
  std::int64_t limit = -1;
  std::size_t Write(const void* buffer, std::size_t count) override {
    // The check is made before anything is written, so a write that would pass the limit writes
    // nothing. With limit 100 at position 90, 10 bytes succeed and 20 throw; a limit of 0 refuses
    // any nonempty write.
    if (limit >= 0 && GetPosition() + static_cast<std::int64_t>(count) > limit) throw EkmStreamError("disk full");
    return TMemoryStream::Write(buffer, count);
  }
};

// The folder for file output, one per process, removed at exit.
// The faces the engine may use: a few small ones of the system, so that a
// document never embeds a large collection face (which would slow the search
// down a hundredfold); fonts themselves are the font target's field.
void UseSmallFontCatalog(const fs::path& dir) {
  static const char* const kFaces[] = {
      "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
  };
  // Errors from creating links are kept in ec and ignored, so a missing face or an existing link
  // leaves the catalogue with fewer faces.
  fs::create_directory(dir);
  for (const char* face : kFaces) {
    std::error_code ec;
    fs::create_symlink(face, dir / fs::path(face).filename(), ec);
  }
  // If no catalogue can be built from the folder, the default catalogue is left as it was.
  if (auto catalog = FontCatalog::FromDirectory(dir.string())) FontCatalog::SetDefault(std::move(catalog));
}

const fs::path& ScratchDir() {
  static const fs::path dir = [] {
    // Uses the memory-backed /dev/shm when it exists, so file output avoids the disk.
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "km_fuzz_api_XXXXXX").string();
    // mkdtemp fills in the XXXXXX of the pattern in place, which is why the path is taken from
    // pattern afterwards.
    Check(::mkdtemp(pattern.data()) != nullptr);
    // Static so the capture-free atexit callback can reach it.
    static const fs::path made = pattern;
    // A file name of "folder" with a pdf extension lands on this directory, so the engine meets an
    // existing folder where it must write a file.
    fs::create_directory(made / "folder.pdf");  // a folder where a file is asked for
    UseSmallFontCatalog(made / "fonts");
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(made, ec);
    });
    return made;
  }();
  return dir;
}

double Number(TFuzzInput& in) {
  static const double kSpecial[] = {0,      1,     -1,     0.5,   2.54,  8.5,   11,    72,
                                    100,    612,   -250,   1e4,   -1e5,  1e9,   -1e12, 1e300,
                                    1e-300, 3e38,  std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity()};
  // One byte selects the kind. The 32 codes 224 to 255 pick a special value by k modulo the table
  // size of 21, so indices 0 to 3 and 14 to 20 each have two codes. Any other code reads two more
  // bytes for a value from -10.00 to 120.00 in hundredths.
  const auto k = in.Any<std::uint8_t>();
  if (k >= 224) return kSpecial[k % (sizeof kSpecial / sizeof kSpecial[0])];
  return in.Range<int>(-1000, 12000) / 100.0;
}

std::u16string Text(TFuzzInput& in) {
  static const char16_t* const kPieces[] = {
      u"Hello",    u" ",        u"world",       u"\r\n",       u"<%Pg#%>",   u"<%PgCnt%>", u"<%Date%>",
      u"<%Var%>",  u"<%",       u"%>",          u"<b>",        u"</b>",      u"<i>",       u"<u></u>",
      u"<s>",      u"\u05E9\u05DC\u05D5\u05DD", u"\u0645\u0631\u062D\u0628\u0627", u"\u4E2D\u6587",
      u"\U0001F600", u"\xD800", u"\t",          u"www.example.com", u"a@b.cd", u"(\\)",      u"\u0915\u094D\u0937",
      u"\uFB01",   u"\u20AC",   u"W",           u"iiii",       u"\x00",      u"-",         u"long-unbroken-word"};
  std::u16string s;
  // Up to eight pieces, each chosen by one byte; an exhausted input yields the empty string.
  const int n = in.Range(0, 8);
  for (int i = 0; i < n; ++i) s += kPieces[in.Range<std::size_t>(0, std::size(kPieces) - 1)];
  return s;
}

TkmRect Rect(TFuzzInput& in) { return kmRect(Number(in), Number(in), Number(in), Number(in)); }

std::vector<TkmPoint> Points(TFuzzInput& in) {
  // Zero to nine points, so empty and one-point shapes are reached.
  std::vector<TkmPoint> p(in.Range<std::size_t>(0, 9));
  for (auto& q : p) q = TkmPoint{Number(in), Number(in)};
  return p;
}

std::unique_ptr<TBitmap> Bitmap(TFuzzInput& in) {
  static const TPixelFormat kFormats[] = {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit,
                                          TPixelFormat::pf24bit, TPixelFormat::pf32bit};
  // The bitmap is 1 to 12 pixels on each side; each pixel is masked to its low 24 bits.
  const int w = in.Range(1, 12), h = in.Range(1, 12);
  auto b = std::make_unique<TBitmap>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixel(x, y, in.Any<std::uint32_t>() & 0xFFFFFF);
  // The pixel format is set after the pixels are written, so the engine may receive a bitmap
  // converted from 24-bit colours.
  b->SetPixelFormat(kFormats[in.Range<std::size_t>(0, std::size(kFormats) - 1)]);
  return b;
}

// A small metafile drawn from the input.
std::unique_ptr<TMetafile> Metafile(TFuzzInput& in) {
  auto mf = std::make_unique<TMetafile>();
  // A width or height of zero is allowed.
  mf->SetWidth(in.Range(0, 800));
  mf->SetHeight(in.Range(0, 800));
  TMetafileCanvas canvas(*mf);
  const int n = in.Range(0, 5);
  for (int i = 0; i < n; ++i) {
    // The coordinates may fall outside the metafile, since they reach past 800 and below zero.
    const int a = in.Range(-50, 900), b = in.Range(-50, 900);
    switch (in.Range(0, 3)) {
      case 0: canvas.MoveTo(a, b); canvas.LineTo(b, a); break;
      case 1: canvas.Rectangle(a, b, a + 40, b + 30); break;
      case 2: canvas.Ellipse(a, b, b, a); break;
      default: canvas.TextOut(a, b, Text(in)); break;
    }
  }
  return mf;
}

// The harness's view of one engine and its output.
struct Run {
  // Both the engine and the caller's stream it writes to live in this struct, and event handlers
  // keep a reference to it.
  TkmPDFEngine engine;
  TLimitedStream stream;
  bool toFile = false;
  fs::path target;              // the file a document writes to
  // Set just before a BeginDoc on an unstarted engine, so CheckPdf reads only the current
  // document's bytes from a stream that holds all earlier ones.
  std::int64_t docStart = -1;   // stream offset where the open document began
  // Where the open document goes, as decided when it started: settings
  // changed in between do not move it.
  bool docToFile = false;
  std::string docTarget;
  // Greater than zero while a handler runs; handlers fired from inside one return at once.
  int handlerDepth = 0;
  // Counts NewPage attempts, including ones skipped after the cap of 25.
  int pagesOpened = 0;
};

// The document written from `start` on: the header, the end mark, and a
// cross-reference table whose offsets (positions in the whole stream) point
// at the objects they name.
void CheckPdf(const std::string& all, std::size_t start) {
  Check(start <= all.size());
  const std::string_view doc = std::string_view(all).substr(start);
  Check(doc.substr(0, 7) == "%PDF-1.");
  Check(doc.size() >= 5 && doc.substr(doc.size() - 5) == "%%EOF");
  // The last startxref is used, since earlier documents in the same stream have their own.
  const std::size_t mark = all.rfind("startxref\r\n");
  Check(mark != std::string::npos && mark > start);
  // 11 is the length of "startxref\r\n", so the number after it is the table's offset in the whole
  // stream.
  const std::size_t xref = std::strtoull(all.c_str() + mark + 11, nullptr, 10);
  Check(xref >= start && all.compare(xref, 6, "xref\r\n") == 0);
  // Skips "xref\r\n" and two more characters, the subsection's first object number and its space,
  // to read the entry count.
  const std::size_t count = std::strtoull(all.c_str() + xref + 8, nullptr, 10);
  std::size_t line = all.find("\r\n", xref + 6) + 2;
  // Each entry is 20 bytes: a 10-digit offset, a space, a 5-digit generation, a space, the type
  // letter at byte 17 and a two-byte line end. All entries must end before startxref.
  for (std::size_t i = 0; i < count; ++i, line += 20) {
    Check(line + 20 <= mark);
    // Entries marked free are skipped; only entries in use must point at their objects.
    if (all[line + 17] != 'n') continue;
    const std::size_t at = std::strtoull(all.c_str() + line, nullptr, 10);
    const std::string head = std::to_string(i) + " 0 obj";
    // Entry i must point at the text "i 0 obj", at an offset inside this document.
    Check(at >= start && all.compare(at, head.size(), head) == 0);
  }
}

// What every call must leave behind, seen from outside the engine.
void CheckState(Run& r, bool lifecycleFailed) {
  TkmPDFEngine& e = r.engine;
  const bool started = e.GetIsDocumentStarted();
  // The started flag and the status must agree both ways.
  Check(started == (e.GetEngineStatus() == TkmEngineStatus::esStarted));
  if (lifecycleFailed) Check(!started);
  if (started) {
    // Pages are numbered from 1, but GetPages takes a zero-based index.
    Check(e.GetCurrentPage() >= 1 && e.GetCurrentPage() <= e.GetPageCount());
    Check(e.GetCurrentDocumentItemList() != nullptr);
    // The page object is required only when pages are not processed after each page.
    if (!e.GetPreferences().GetProcessAfterEachPage()) Check(e.GetPages(e.GetCurrentPage() - 1) != nullptr);
  }
}

// An event handler that does what the input chose when it was set.
TkmNotifyEvent Handler(Run& r, TFuzzInput& in) {
  // The action, page filter and sub-choice are read when the handler is set, not when it fires, so
  // the input stream is not consumed during engine calls.
  const int action = in.Range(0, 7);
  const int page = in.Range(0, 3);
  const int what = in.Range(0, 2);
  return [&r, action, page, what](TkmCustomDocumentEngine& e) {
    if (r.handlerDepth > 0) return;  // no endless recursion through the events
    // Page 0 fires on every page; 1 to 3 fires only while that page is current.
    if (page != 0 && e.GetCurrentPage() != page) return;
    // The traced code is action * 10 + what; for example, action 5 with what 2 prints 52.
    Trace("  handler action", action * 10 + what);
    struct Depth {
      int& d;
      explicit Depth(int& v) : d(v) { ++d; }
      ~Depth() { --d; }
    } depth(r.handlerDepth);
    switch (action) {
      case 0: return;
      case 1: throw EHandlerError();
      case 2: throw ForeignError();
      case 3: e.SetAbortCreation(true); return;
      case 4:
        e.TextOut(1, 1, u"<%Pg#%> from a handler");
        e.Line(0, 0, 2, 2);
        return;
      case 5:
        if (what == 0) e.BeginHeader();
        if (what == 1) e.EndHeader();
        if (what == 2) e.SaveEngineState();
        return;
      case 6:
        if (what == 0) e.NewPage();
        if (what == 1) e.EndDoc();
        if (what == 2) e.SetWorkingPage(1);
        return;
      default:
        e.BeginDoc();
        return;
    }
  };
}

void SetHandler(Run& r, TFuzzInput& in) {
  TkmPDFEngine& e = r.engine;
  // Slots 0 to 7 are the eight lifecycle events; 8, 9 and the rest are the error, variable and
  // cell-drawing callbacks.
  const int slot = in.Range(0, 10);
  Trace("handler slot", slot);
  switch (slot) {
    case 0: e.OnBeforeBeginDoc = Handler(r, in); break;
    case 1: e.OnAfterBeginDoc = Handler(r, in); break;
    case 2: e.OnBeforeBeginPage = Handler(r, in); break;
    case 3: e.OnAfterBeginPage = Handler(r, in); break;
    case 4: e.OnBeforeEndPage = Handler(r, in); break;
    case 5: e.OnAfterEndPage = Handler(r, in); break;
    case 6: e.OnBeforeEndDoc = Handler(r, in); break;
    case 7: e.OnAfterEndDoc = Handler(r, in); break;
    case 8: {
      const bool fail = in.Bool();
      // Only this handler's choice to throw is taken from the input; it never fixes the error
      // itself.
      e.OnErrorMessage = [fail](TkmCustomDocumentEngine&, const EkmError&) {
        if (fail) throw EHandlerError();
      };
      break;
    }
    case 9: {
      const int mode = in.Range(0, 2);
      const std::u16string value = Text(in);
      e.OnCalcVariables = [mode, value](TkmCustomDocumentEngine&, const std::u16string& name, std::u16string& v) {
        if (mode == 1) throw EHandlerError();
        // Mode 2 answers a variable with its own name in variable markers, so the result names a
        // variable again.
        v = mode == 2 ? u"<%" + name + u"%>" : value;
      };
      break;
    }
    default: {
      const int mode = in.Range(0, 2);
      e.OnCellDraw = [mode](TkmCustomDocumentEngine&, int, int, TPen& pen, TBrush& brush, TFont& font, TkmFrame&,
                            TkmHAlignment& align) {
        if (mode == 1) throw EHandlerError();
        if (mode == 2) {
          pen.SetWidth(3);
          brush.SetStyle(TBrushStyle::bsCross);
          font.SetSize(20);
          align = TkmHAlignment::haJustify;
        }
      };
      break;
    }
  }
}

void ChangeSettings(Run& r, TFuzzInput& in) {
  TkmPDFEngine& e = r.engine;
  // Ranges include both ends, and the enum casts may reach values one past the named ones.
  const int setting = in.Range(0, 14);
  Trace("setting", setting);
  switch (setting) {
    case 0: {
      static const char16_t* const kFaces[] = {u"Arial", u"Times New Roman", u"Courier New", u"DejaVu Sans",
                                                u"No Such Font", u""};
      TFont f = e.GetFont();
      f.SetName(kFaces[in.Range<std::size_t>(0, std::size(kFaces) - 1)]);
      // Negative, zero and very large font sizes are all produced.
      f.SetSize(in.Range(-10, 300));
      TFontStyles style;
      for (TFontStyle s : {TFontStyle::fsBold, TFontStyle::fsItalic, TFontStyle::fsUnderline, TFontStyle::fsStrikeOut})
        if (in.Bool()) style.Include(s);
      f.SetStyle(style);
      f.SetOrientation(in.Range(-3600, 3600));
      f.SetColor(in.Any<std::uint32_t>() & 0xFFFFFF);
      e.SetFont(f);
      break;
    }
    case 1: {
      TPen p = e.GetPen();
      p.SetWidth(in.Range(-2, 60));
      p.SetStyle(static_cast<TPenStyle>(in.Range(0, 8)));
      p.SetColor(in.Any<std::uint32_t>() & 0xFFFFFF);
      e.SetPen(p);
      TBrush b = e.GetBrush();
      b.SetStyle(static_cast<TBrushStyle>(in.Range(0, 7)));
      b.SetColor(in.Any<std::uint32_t>() & 0xFFFFFF);
      e.SetBrush(b);
      break;
    }
    case 2: {
      TkmPageSettings& p = e.GetPage();
      if (in.Bool()) p.SetPaperSize(static_cast<TkmPaperSize>(in.Range(0, 40)));
      if (in.Bool()) p.SetWidth(Number(in));
      if (in.Bool()) p.SetHeight(Number(in));
      if (in.Bool()) p.SetOrientation(in.Bool() ? TPrinterOrientation::poLandscape
                                                                : TPrinterOrientation::poPortrait);
      if (in.Bool()) {
        p.SetLeftMargin(Number(in));
        p.SetTopMargin(Number(in));
        p.SetRightMargin(Number(in));
        p.SetBottomMargin(Number(in));
      }
      break;
    }
    case 3:
      e.SetMeasurementUnit(static_cast<TkmUnitType>(in.Range(0, 4)));
      e.SetReferencePoint(static_cast<TkmReferencePoint>(in.Range(0, 2)));
      break;
    case 4: {
      TkmItemsToRender items;
      for (TkmItemsToRenderKind k :
           {TkmItemsToRenderKind::irText, TkmItemsToRenderKind::irImage, TkmItemsToRenderKind::irShape})
        if (in.Bool()) items.Include(k);
      e.SetItemsToRender(items);
      // Page-range strings from empty and single pages to reversed, open and malformed ranges.
      static const char* const kRanges[] = {"", "1", "2", "2-3", "1-3,5", "x,2", "5-", "-", "0", "3-1"};
      e.SetPagesToRender(kRanges[in.Range<std::size_t>(0, std::size(kRanges) - 1)]);
      break;
    }
    case 5:
      e.GetPreferences().SetProcessAfterEachPage(in.Bool());
      e.GetPreferences().SetCalculateVariables(in.Bool());
      e.GetPreferences().SetUseImagesAsResources(in.Bool());
      e.GetPreferences().SetEmbedTrueTypeFonts(static_cast<TkmTTFontEmbedding>(in.Range(0, 2)));
      break;
    case 6:
      e.GetCompression().SetEnabled(in.Bool());
      e.GetCompression().SetLevel(static_cast<TkmCompressionLevel>(in.Range(0, 2)));
      e.SetPDFVersion(static_cast<TkmPDFVersion>(in.Range(0, 6)));
      break;
    case 7: {
      static const int kRes[] = {96, 384, 72, 300, 1, 1200};
      e.SetInputXRes(kRes[in.Range<std::size_t>(0, std::size(kRes) - 1)]);
      e.SetInputYRes(kRes[in.Range<std::size_t>(0, std::size(kRes) - 1)]);
      break;
    }
    case 8: {
      TkmImageSettings& s = e.GetImageSettings();
      s.SetOutputImageFormat(static_cast<TkmOutputImageFormat>(in.Range(0, 6)));
      s.SetImagePixelFormat(static_cast<TPixelFormat>(in.Range(0, 7)));
      s.SetStretch(in.Bool());
      s.SetCenter(in.Bool());
      s.SetKeepAspectRatio(in.Bool());
      s.SetIsFrame(in.Bool());
      s.SetTransparent(in.Bool());
      s.SetJPEGQuality(in.Range(-10, 120));
      break;
    }
    case 9:
      e.GetTextEffects().SetTextRenderMode(static_cast<TkmTextRenderMode>(in.Range(0, 3)));
      e.GetTextEffects().SetTextRise(static_cast<TkmTextRise>(in.Range(0, 2)));
      e.GetTextEffects().SetOpacity(in.Range(-10, 120));
      break;
    case 10:
      e.SetBackgroundColor(in.Any<std::uint32_t>() & 0xFFFFFF);
      if (in.Bool()) {
        // The bitmap is destroyed at the end of this block, whether or not it was handed to the
        // engine.
        const std::unique_ptr<TBitmap> b = Bitmap(in);
        e.SetBackgroundImage(in.Bool() ? b.get() : nullptr);
      }
      e.SetBackgroundDisplayType(static_cast<TkmBackgroundDisplayType>(in.Range(0, 9)));
      break;
    case 11:
      e.GetPageBorder().SetDrawLeft(in.Bool());
      e.GetPageBorder().SetDrawTop(in.Bool());
      e.GetPageBorder().SetWidth(in.Range(-1, 20));
      e.GetLineArtSettings().SetOpacity(in.Range(-10, 120));
      e.SetAutoPaginate(in.Bool());
      break;
    case 12:
      e.GetTableSettings().SetColumnWidth(Number(in));
      e.GetTableSettings().SetRowHeight(Number(in));
      e.GetTableSettings().SetEnableTitle(in.Bool());
      e.GetTableSettings().SetAutoAdjustColumnWidth(in.Bool());
      break;
    case 13: {
      // The output; ignored while a document is started.
      r.toFile = in.Bool();
      e.GetPreferences().SetOutputToUserStream(!r.toFile);
      // A name, an empty one, a folder only, a missing folder, an existing folder.
      static const char* const kNames[] = {"doc", "doc.pdf", "", "/", "sub/doc", "folder", "a.b.PDF"};
      const std::string name = kNames[in.Range<std::size_t>(0, std::size(kNames) - 1)];
      e.SetFileName(name.empty() ? name : (ScratchDir() / name).string());
      // Half the time the stream never fills; otherwise it fills at 0 to 20000 bytes, so even the
      // header may fail to write.
      r.stream.limit = in.Bool() ? -1 : in.Range<std::int64_t>(0, 20000);
      break;
    }
    default:
      // Encryption is switched on for one code of eight and off otherwise.
      e.GetEncryption().SetEnabled(in.Range(0, 7) == 0);
      break;
  }
}

void Draw(Run& r, TFuzzInput& in) {
  TkmPDFEngine& e = r.engine;
  // Codes 0 to 26 are single drawing calls; 27 leads to the engine-state, working-page and
  // contents calls.
  const int call = in.Range(0, 27);
  Trace("draw", call);
  switch (call) {
    case 0: e.TextOut(Number(in), Number(in), Text(in)); break;
    case 1: e.TextOut(Number(in), Number(in), Text(in), in.Bool()); break;
    case 2: e.TextRect(Rect(in), Number(in), Number(in), Text(in)); break;
    case 3:
      e.TextBox(Rect(in), Text(in), static_cast<TkmHAlignment>(in.Range(0, 4)),
                static_cast<TkmVAlignment>(in.Range(0, 2)));
      break;
    case 4: e.HTMLTextOut(Number(in), Number(in), Text(in)); break;
    case 5: e.TextOutV(Number(in), Number(in), Text(in), in.Bool()); break;
    case 6:
      e.SetTextRotation(in.Any<int>());
      e.SetTextAlignment(static_cast<TkmHAlignment>(in.Range(0, 4)));
      break;
    case 7: e.Line(Number(in), Number(in), Number(in), Number(in)); break;
    case 8: e.Rectangle(Number(in), Number(in), Number(in), Number(in), in.Bool()); break;
    case 9: e.RoundRect(Number(in), Number(in), Number(in), Number(in), Number(in), Number(in), in.Bool()); break;
    case 10: e.Ellipse(Number(in), Number(in), Number(in), Number(in), in.Bool()); break;
    case 11: {
      const std::vector<TkmPoint> p = Points(in);
      switch (in.Range(0, 2)) {
        case 0: e.Polygon(p, in.Bool()); break;
        case 1: e.PolyLine(p); break;
        default: e.PolyBezier(p); break;
      }
      break;
    }
    case 12: {
      double v[8];
      for (double& x : v) x = Number(in);
      switch (in.Range(0, 2)) {
        case 0: e.Arc(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]); break;
        case 1: e.Pie(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], in.Bool()); break;
        default: e.Chord(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], in.Bool()); break;
      }
      break;
    }
    case 13: {
      const std::unique_ptr<TBitmap> b = Bitmap(in);
      switch (in.Range(0, 3)) {
        case 0: e.DrawImage(Number(in), Number(in), *b); break;
        case 1: e.DrawImage(Rect(in), *b); break;
        case 2: e.DrawImage(Rect(in), e.AddImageAsResource(*b, in.Bool())); break;
        default: e.DrawImage(in.Range(-1, 4), Number(in), Number(in), *b); break;
      }
      break;
    }
    // Draws a stored image by index; indices from -2 to 6 exceed any number of images added.
    case 14: e.DrawImage(Rect(in), in.Range(-2, 6)); break;
    case 15: {
      TMemoryStream bytes;
      // Up to 64 raw bytes, fewer if the input is nearly used up, are offered as a JPEG along with
      // a claimed width and height from -1 to 64.
      const std::vector<std::uint8_t> raw = in.Bytes(in.Range(0, 64));
      bytes.WriteBuffer(raw.data(), raw.size());
      bytes.SetPosition(0);
      e.DrawJPEGDirect(Rect(in), in.Range(-1, 64), in.Range(-1, 64), bytes);
      break;
    }
    case 16: e.BeginPara(); break;
    case 17: e.TextOut(Text(in)); break;
    case 18: e.EndPara(); break;
    case 19: e.BeginTable(Number(in), Number(in), in.Range(-1, 9)); break;
    case 20:
      if (in.Bool()) e.NewRow(Number(in));
      else e.NewRow();
      break;
    case 21: e.TextOut(in.Range(-1, 9), Text(in)); break;
    case 22: e.EndTable(); break;
    case 23: {
      const std::unique_ptr<TMetafile> mf = Metafile(in);
      switch (in.Range(0, 2)) {
        case 0: e.PlayMetafile(*mf); break;
        case 1: e.PlayMetafile(Number(in), Number(in), *mf); break;
        default: e.PlayMetafile(Rect(in), *mf); break;
      }
      break;
    }
    case 24:
      // A null canvas is skipped, so nothing is drawn outside a started document.
      if (TMetafileCanvas* canvas = e.GetCanvas()) {
        canvas->Rectangle(in.Range(-10, 900), in.Range(-10, 900), 300, 200);
        canvas->TextOut(in.Range(-10, 900), in.Range(-10, 900), Text(in));
      }
      break;
    case 25: {
      // An RTF document with a font size of 1 to 200 half-points and up to 40 plain or bold
      // pieces.
      std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs" + std::to_string(in.Range(1, 200)) + " ";
      const int n = in.Range(0, 40);
      for (int i = 0; i < n; ++i) rtf += in.Bool() ? "word \\par " : "\\b bold\\b0  ";
      rtf += "}";
      TMemoryStream s;
      s.WriteString(rtf);
      s.SetPosition(0);
      e.ExportRichText(s, Number(in), Number(in), Number(in), Number(in), in.Range(-1, 20),
                       in.Range(-1, 200), in.Bool() ? clWhite : 0x00FFEE);
      break;
    }
    case 26: {
      static const int kTargets = 4;
      const int band = in.Range(0, kTargets - 1), step = in.Range(0, 2);
      using Op = void (TkmPDFEngine::*)();
      // One row per band: header, footer, watermark and stamp; the step picks begin, end or clear,
      // so ends and clears come without their begins.
      static const Op kOps[kTargets][3] = {
          {&TkmPDFEngine::BeginHeader, &TkmPDFEngine::EndHeader, &TkmPDFEngine::ClearHeader},
          {&TkmPDFEngine::BeginFooter, &TkmPDFEngine::EndFooter, &TkmPDFEngine::ClearFooter},
          {&TkmPDFEngine::BeginWaterMark, &TkmPDFEngine::EndWaterMark, &TkmPDFEngine::ClearWaterMark},
          {&TkmPDFEngine::BeginStamp, &TkmPDFEngine::EndStamp, &TkmPDFEngine::ClearStamp}};
      (e.*kOps[band][step])();
      break;
    }
    default:
      switch (in.Range(0, 5)) {
        case 0: e.SaveEngineState(); break;
        case 1: e.RestoreEngineState(in.Range(-2, 5)); break;
        case 2: e.ClearEngineStates(); break;
        case 3: e.SetWorkingPage(in.Range(-1, 6)); break;
        case 4: e.AddTOCItem(Text(in), in.Range(-2, 4), in.Range(-1, 6), Number(in)); break;
        default: e.AddTOCItem(Text(in), in.Range(-2, 4), "https://example.com/x"); break;
      }
      break;
  }
}

// The files of the scratch folder; none may be a temporary.
std::vector<fs::path> ScratchFiles() {
  std::vector<fs::path> files;
  // The recursive walk does not enter linked folders, and the font links themselves are excluded,
  // leaving only files the engine wrote.
  for (const auto& entry : fs::recursive_directory_iterator(ScratchDir())) {
    if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path());
  }
  return files;
}

// Runs one lifecycle call and checks what it left of the output.
void Lifecycle(Run& r, int which) {
  TkmPDFEngine& e = r.engine;
  const bool wasStarted = e.GetIsDocumentStarted();
  // An unstarted document's target is read now, before the call, because it would go to whatever
  // name and output are set at this moment. A started one uses what was recorded when it began.
  const std::string target = wasStarted ? r.docTarget : e.GetFileName() + "." + e.GetFileExtension();
  const bool toFile = wasStarted ? r.docToFile : !e.GetPreferences().GetOutputToUserStream();
  Trace(which == 0 ? "BeginDoc" : which == 1 ? "NewPage" : "EndDoc", e.GetCurrentPage());
  try {
    if (which == 0) {
      // A BeginDoc on a started engine keeps the earlier start offset.
      if (!wasStarted) r.docStart = r.stream.GetSize();
      e.BeginDoc();
    } else if (which == 1) {
      // Only the first 25 NewPage attempts for an input reach the engine; later ones are skipped
      // but still pass through the checks.
      if (r.pagesOpened++ < 25) e.NewPage();
    } else {
      e.EndDoc();
    }
  } catch (...) {
    CheckState(r, true);
    // When a document writing to a file failed with an error status, its file must not exist.
    if (wasStarted && toFile && e.GetEngineStatus() == TkmEngineStatus::esError) Check(!fs::exists(target));
    // The exception is rethrown so the main loop can decide whether it is an expected error.
    throw;
  }
  CheckState(r, false);
  if (!wasStarted && e.GetIsDocumentStarted()) {
    // Records the destination only when this call started the document, so later settings changes
    // do not move the check.
    r.docToFile = toFile;
    r.docTarget = target;
  }
  // A document that ended normally is complete.
  if (wasStarted && !e.GetIsDocumentStarted() && e.GetEngineStatus() == TkmEngineStatus::esFinished) {
    if (!toFile) {
      CheckPdf(r.stream.ToString(), static_cast<std::size_t>(r.docStart));
    } else if (fs::exists(target)) {
      TMemoryStream file;
      file.LoadFromFile(target);
      CheckPdf(file.ToString(), 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Long call sequences only slow the search down.
  if (size > 2048) return 0;
  TFuzzInput in(data, size);
  ScratchDir();  // and the font catalogue, before any engine measures text
  // The Run is on the heap so reset can destroy the engine at a chosen point, before the temporary
  // files are counted.
  auto run = std::make_unique<Run>();
  TkmPDFEngine& e = run->engine;
  e.GetPreferences().SetShowSetupDialog(false);
  e.GetPreferences().SetOpenAfterCreate(false);
  e.GetPreferences().SetOutputToUserStream(true);
  e.SetUserStream(&run->stream);
  e.SetFileName((ScratchDir() / "doc").string());
  // A fixed clock reading, so each replay of an input writes the same date fields.
  e.SetClock([] {
    TkmClockReading reading;
    reading.Local = {2026, 1, 2, 3, 4, 5};
    return reading;
  });
  // At most 80 steps, ending early once the input is used up.
  for (int step = 0; step < 80 && in.Left() > 0; ++step) {
    try {
      // Of the 16 kinds, 0 to 2 are lifecycle calls, 3 sets a handler, 4 and 5 change settings,
      // and the ten others draw.
      const int kind = in.Range(0, 15);
      if (kind == 0) Lifecycle(*run, 0);
      else if (kind == 1) Lifecycle(*run, 1);
      else if (kind == 2) Lifecycle(*run, 2);
      else if (kind == 3) SetHandler(*run, in);
      else if (kind <= 5) ChangeSettings(*run, in);
      else Draw(*run, in);
    } catch (const EkmError&) {
    } catch (const ForeignError&) {
    } catch (const std::exception& unexpected) {
      // Not an error the system reports: a fault inside it.
      std::fprintf(stderr, "unexpected exception: %s\n", unexpected.what());
      __builtin_trap();
    }
    // Checked after every step, whether it threw or not.
    CheckState(*run, false);
  }
  // Whatever is still open is ended without the handlers.
  e.OnBeforeBeginDoc = e.OnAfterBeginDoc = e.OnBeforeBeginPage = e.OnAfterBeginPage = nullptr;
  // The error, variable and cell-drawing callbacks stay set through the final EndDoc.
  e.OnBeforeEndPage = e.OnAfterEndPage = e.OnBeforeEndDoc = e.OnAfterEndDoc = nullptr;
  try {
    // A final EndDoc through Lifecycle, so a document still open is checked like any other; an
    // EkmError it throws is ignored.
    Lifecycle(*run, 2);
  } catch (const EkmError&) {
  }
  Check(!e.GetIsDocumentStarted());
  // Destroys the engine first, so any temporary file it held must be gone by the check below.
  run.reset();
  // No temporary survives its engine; then the folder is emptied for the next input.
  for (const fs::path& p : ScratchFiles()) {
    Check(p.extension() != ".tmp");
    // Files are removed but folders and font links remain, so the next input starts with the same
    // scratch folder.
    fs::remove(p);
  }
  return 0;
}
