#pragma once
// The standard workload of the PDF comparison, the same for every library:
// A4 pages, each with 50 lines of Latin text of about 80 characters in DejaVu
// Sans 10 pt (embedded as a subset where the library subsets), 20 filled and
// stroked rectangles and 10 lines, Flate compression on. Geometry is in
// points from the page's top-left corner; writers that count from the bottom
// flip it.

#include <string>
#include <vector>

namespace km::bench {

inline constexpr double kPageWidth = 595.276;   // A4, points
inline constexpr double kPageHeight = 841.89;
inline constexpr int kLinesPerPage = 50;
inline constexpr int kRectsPerPage = 20;
inline constexpr int kSegmentsPerPage = 10;
inline constexpr double kFontSize = 10;
inline constexpr double kTextLeft = 50;
inline constexpr double kFirstBaseline = 70;
inline constexpr double kLinePitch = 14;
// Fill and stroke colours (0..1) and the stroke width in points.
inline constexpr double kFill[3] = {0.86, 0.90, 1.0};
inline constexpr double kStroke[3] = {0.0, 0.0, 0.5};
inline constexpr double kStrokeWidth = 1;

struct TBenchRect {
  double X, Y, W, H;
};
struct TBenchSegment {
  double X1, Y1, X2, Y2;
};

// The font file every writer embeds.
const char* WorkloadFontFile();
// Line `line` (0-based) of page `page` (0-based): Latin words, about 80
// characters, different on every line and page, plain ASCII.
std::string WorkloadLine(int page, int line);
// Baseline of a text line, points from the top.
inline double WorkloadBaseline(int line) { return kFirstBaseline + line * kLinePitch; }
TBenchRect WorkloadRect(int page, int k);
TBenchSegment WorkloadSegment(int page, int k);

// Every word of a document of `pages` pages, in reading order.
std::vector<std::string> WorkloadWords(int pages);

}  // namespace km::bench
