/*
 * Formats emf2pdf's progress output on the stream given to the constructor. Begin records the
 * current label and redraws the bar, Done counts finished and failed inputs, and Error and Summary
 * first erase any bar so that their text starts at the left margin. The bar is one carriage-return
 * line drawn with an erase-to-end-of-line escape, redrawn at most every 100 ms and cut to the
 * terminal's width, with the tail of the label in the room that is left. Elapsed time is measured
 * on the steady clock from construction.
 */
#include "kmEmf2PdfProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "kmNumFormat.h"

namespace km {

namespace {

// Joins the number and the matching word: Count(1, "file", "files") gives "1 file", Count(0, ...)
// gives "0 files".
std::string Count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The last `width` characters of text, marked with "..." when cut (whole
// UTF-8 sequences only).
std::string Tail(const std::string& text, std::size_t width) {
  if (text.size() <= width) return text;
  // With no room for text after the dots, only dots are returned: width 2 gives "..".
  if (width <= 3) return std::string(width, '.');
  // Keeps width-3 bytes after the dots, then the loop moves forward past UTF-8 continuation bytes
  // (10xxxxxx), so the cut never splits a sequence; the result can be a few bytes shorter than
  // width.
  std::size_t from = text.size() - (width - 3);
  while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
  return "..." + text.substr(from);
}

}  // namespace

TEmf2PdfProgress::TEmf2PdfProgress(std::FILE* out, bool ShowBar, std::size_t Total)
    : FOut(out), FShowBar(ShowBar), FTotal(Total) {}

int TEmf2PdfProgress::TerminalColumns(int fd) {
  winsize ws{};
  // ioctl fails when fd is not a terminal (a pipe or a file), and a reported width of zero is
  // treated as unknown too.
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

double TEmf2PdfProgress::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
}

void TEmf2PdfProgress::Begin(const std::string& label) {
  FCurrent = label;
  Draw();
}

void TEmf2PdfProgress::Done(bool Failed) {
  ++FDone;
  if (Failed) ++FFailed;
}

void TEmf2PdfProgress::Error(const std::string& label, const std::string& reason) {
  ClearBar();
  std::fprintf(FOut, "emf2pdf: %s: %s\n", label.c_str(), reason.c_str());
  std::fflush(FOut);
}

// "[#######.............]  12/105 files  8.3 files/s  name.emf", one line that
// the next drawing overwrites. Redrawn at most ten times a second.
void TEmf2PdfProgress::Draw() {
  if (!FShowBar) return;
  const auto now = std::chrono::steady_clock::now();
  // The first drawing always happens; later calls within 100 ms of the last drawing are skipped,
  // so a run of quick files does not flood the terminal.
  if (FBarShown && now - FLastDraw < std::chrono::milliseconds(100)) return;
  FLastDraw = now;
  const int columns = TerminalColumns(fileno(FOut));
  constexpr std::size_t kBar = 20;
  // Integer division over 20 cells: 12 of 105 done fills 20*12/105 = 2 cells. A total of zero
  // shows a full bar instead of dividing by zero.
  const std::size_t filled = FTotal ? kBar * FDone / FTotal : kBar;
  const double seconds = Seconds();
  const double rate = seconds > 0 ? static_cast<double>(FDone) / seconds : 0.0;
  std::string line = "[" + std::string(filled, '#') + std::string(kBar - filled, '.') + "] " +
                     std::to_string(FDone) + "/" + std::to_string(FTotal) + " files  " + FormatFixed(rate, 1) +
                     " files/s  ";
  // One column is kept free, so the line stops short of the last column. The label gets only the
  // room the counts leave, and none when they already fill the line.
  const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  if (line.size() < room) line += Tail(FCurrent, room - line.size());
  // "\r" returns to the start of the line and "\033[K" erases the old text, which may have been
  // longer.
  std::fprintf(FOut, "\r\033[K%s", line.c_str());
  std::fflush(FOut);
  FBarShown = true;
}

void TEmf2PdfProgress::ClearBar() {
  if (!FBarShown) return;
  std::fprintf(FOut, "\r\033[K");
  FBarShown = false;
}

std::string TEmf2PdfProgress::SummaryLine() const {
  return Count(FTotal, "file", "files") + ", " + Count(FPages, "page", "pages") + ", " + std::to_string(FFailed) +
         " failed, " + FormatFixed(Seconds(), 1) + " s";
}

void TEmf2PdfProgress::Summary() {
  ClearBar();
  std::fprintf(FOut, "%s\n", SummaryLine().c_str());
  std::fflush(FOut);
}

}  // namespace km
