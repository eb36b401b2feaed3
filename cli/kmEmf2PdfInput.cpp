#include "kmEmf2PdfInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "kmEmfPlayer.h"
#include "kmEmfReader.h"
#include "kmException.h"
#include "kmCanvas.h"

namespace km {

namespace {

// The whole of an open file descriptor; false with errno's text on failure.
// `expected` is the size the file had when it was opened (0 when unknown): the
// bytes are read into room for it and one more, so that a file of that size
// is read without growing the buffer (each growth copies what was read).
bool ReadAll(int fd, TBytes& bytes, std::string& reason, std::size_t expected = 0) {
  constexpr std::size_t kBlock = 64 * 1024;
  if (expected > 0) bytes.reserve(expected + 1);
  for (;;) {
    const std::size_t old = bytes.size();
    const std::size_t room = bytes.capacity() > old ? bytes.capacity() - old : kBlock;
    bytes.resize(old + room);
    const ssize_t got = ::read(fd, bytes.data() + old, room);
    if (got < 0) {
      if (errno == EINTR) {
        bytes.resize(old);
        continue;
      }
      reason = std::string("cannot read: ") + std::strerror(errno);
      return false;
    }
    bytes.resize(old + static_cast<std::size_t>(got));
    if (got == 0) return true;
  }
}

bool ReadInput(const std::string& input, TBytes& bytes, std::string& reason) {
  if (input == "-") return ReadAll(STDIN_FILENO, bytes, reason);
  const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = false;
  const bool known = ::fstat(fd, &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {
    reason = "cannot read: it is a folder";
  } else {
    const bool regular = known && S_ISREG(st.st_mode) && st.st_size > 0;
    ok = ReadAll(fd, bytes, reason, regular ? static_cast<std::size_t>(st.st_size) : 0);
  }
  ::close(fd);
  return ok;
}

// A canvas that keeps the drawing state the records set and draws nothing:
// reading every record's fields is all the check below needs, and drawing
// them would cost as much as placing the picture.
class TNullCanvas final : public TCanvas {
 public:
  void LineTo(int, int) override {}
  void Rectangle(int, int, int, int) override {}
  void FillRect(const TRect&) override {}
  void RoundRect(int, int, int, int, int, int) override {}
  void Ellipse(int, int, int, int) override {}
  void Arc(int, int, int, int, int, int, int, int) override {}
  void Pie(int, int, int, int, int, int, int, int) override {}
  void Chord(int, int, int, int, int, int, int, int) override {}
  void Polygon(std::span<const TPoint>) override {}
  void PolyPolygon(std::span<const TPoint>, std::span<const std::int32_t>) override {}
  void Polyline(std::span<const TPoint>) override {}
  void PolyBezier(std::span<const TPoint>) override {}
  void SetPixel(int, int, TColor) override {}
  void CloseFigure() override {}
  void FillPath() override {}
  void StrokePath() override {}
  void StrokeAndFillPath() override {}
  void SelectClipPath() override {}
  void ExtTextOut(int, int, std::uint32_t, const TRect*, const std::u16string&,
                  std::span<const std::int32_t>) override {}
  std::vector<std::int32_t> TextAdvances(const std::u16string& text) override {
    return std::vector<std::int32_t>(text.size(), 0);
  }
  void StretchBitmap(const TRect&, const TBitmap&, const TRect&, std::uint32_t) override {}
};

// Reads every record as placing the picture on a page reads it, and counts
// the records whose fields do not fit their sizes.
std::size_t InconsistentRecords(const TBytes& bytes, const TMetafile& metafile) {
  TNullCanvas canvas;
  const TRect dest{0, 0, std::max(1, std::min(metafile.GetWidth(), 4096)),
                   std::max(1, std::min(metafile.GetHeight(), 4096))};
  return PlayEnhMetaFile(canvas, bytes, dest).RecordsSkipped;
}

// Where the header's bounds (device pixels, what was drawn) lie against its
// frame (0.01 mm), measured on the reference device.
void MeasureDrawing(const TBytes& bytes, TEmf2PdfPicture& picture) {
  picture.DrawingRightPt = picture.WidthPt;
  picture.DrawingBottomPt = picture.HeightPt;
  TEmfReader reader(bytes);
  TEmfRecord first;
  if (!reader.Next(first)) return;
  const TEmfHeader h = ParseEmfHeader(first);
  auto perMM = [](std::int32_t px, std::int32_t mm, std::int32_t um) {
    if (px > 0 && um > 0 && std::fabs(um / 1000.0 - mm) <= 1.0) return px * 1000.0 / um;
    if (px > 0 && mm > 0) return static_cast<double>(px) / mm;
    return 96.0 / 25.4;
  };
  const double px = perMM(h.Device.cx, h.Millimeters.cx, h.Micrometers.cx);
  const double py = perMM(h.Device.cy, h.Millimeters.cy, h.Micrometers.cy);
  const TRect& b = h.Bounds;
  if (b.Right < b.Left || b.Bottom < b.Top) return;
  // Bounds are inclusive pixels; points from the frame's top-left corner.
  constexpr double kPt = 72.0 / 25.4;
  const double l = (b.Left / px - h.Frame.Left / 100.0) * kPt, t = (b.Top / py - h.Frame.Top / 100.0) * kPt;
  const double r = ((b.Right + 1.0) / px - h.Frame.Left / 100.0) * kPt;
  const double btm = ((b.Bottom + 1.0) / py - h.Frame.Top / 100.0) * kPt;
  if (!(std::isfinite(l) && std::isfinite(t) && std::isfinite(r) && std::isfinite(btm))) return;
  picture.DrawingLeftPt = std::min(0.0, l);
  picture.DrawingTopPt = std::min(0.0, t);
  picture.DrawingRightPt = std::max(picture.WidthPt, r);
  picture.DrawingBottomPt = std::max(picture.HeightPt, btm);
  const double area = (r - l) * (btm - t);
  const double insideW = std::max(0.0, std::min(r, picture.WidthPt) - std::max(l, 0.0));
  const double insideH = std::max(0.0, std::min(btm, picture.HeightPt) - std::max(t, 0.0));
  if (area > 0) picture.OutsideFrame = std::clamp(1.0 - insideW * insideH / area, 0.0, 1.0);
}

std::string Lowered(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

std::string Emf2PdfInputLabel(const std::string& input) { return input == "-" ? "standard input" : input; }

bool CheckEmf2PdfPicture(const TBytes& bytes, TEmf2PdfPicture& picture, std::string& reason) {
  if (bytes.empty()) {
    reason = "empty file";
    return false;
  }
  if (LooksLikeWmf(bytes)) {
    reason = "not an enhanced metafile (WMF is not supported)";
    return false;
  }
  if (!LooksLikeEmf(bytes)) {
    reason = "not an enhanced metafile";
    return false;
  }
  // The records are walked, not kept: a large metafile has tens of
  // thousands of them.
  TEmfReader walk(bytes);
  std::size_t records = 0;
  for (TEmfRecord record; walk.Next(record);) ++records;
  switch (walk.Status()) {
    case TEmfReadStatus::rsComplete:
      break;
    case TEmfReadStatus::rsNoEof:
      reason = "truncated: the data ends before the end-of-file record";
      return false;
    case TEmfReadStatus::rsDamaged:
    case TEmfReadStatus::rsNotEmf:
      reason = "damaged: " + Lowered(walk.Error()) + " (record " + std::to_string(records + 1) + ")";
      return false;
  }
  try {
    picture.Metafile.LoadFromBytes(bytes);
  } catch (const EkmError& e) {
    reason = "damaged: " + Lowered(e.what());
    return false;
  }
  if (picture.Metafile.GetMMWidth() <= 0 || picture.Metafile.GetMMHeight() <= 0) {
    reason = "damaged: the picture frame is empty";
    return false;
  }
  std::size_t bad = 0;
  try {
    bad = InconsistentRecords(bytes, picture.Metafile);
  } catch (const EkmError& e) {
    reason = "damaged: " + Lowered(e.what());
    return false;
  }
  if (bad > 0) {
    reason = "damaged: " + std::to_string(bad) + (bad == 1 ? " record's" : " records'") +
             " fields do not fit the record size";
    return false;
  }
  // The frame is in hundredths of a millimetre.
  picture.WidthPt = picture.Metafile.GetMMWidth() * 72.0 / 2540.0;
  picture.HeightPt = picture.Metafile.GetMMHeight() * 72.0 / 2540.0;
  MeasureDrawing(bytes, picture);
  return true;
}

bool LoadEmf2PdfPicture(const std::string& input, TEmf2PdfPicture& picture, std::string& reason) {
  TBytes bytes;
  if (!ReadInput(input, bytes, reason)) return false;
  return CheckEmf2PdfPicture(bytes, picture, reason);
}

}  // namespace km
