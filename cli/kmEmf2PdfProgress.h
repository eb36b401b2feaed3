#pragma once
// What emf2pdf tells the user while it works: a progress bar on a terminal
// (files done, files per second, the current file), the reasons of the files
// that fail, and the summary line at the end. Everything goes to standard
// error, so that standard output can carry the PDF.

#include <chrono>
#include <cstdio>
#include <string>

namespace km {

class TEmf2PdfProgress {
 public:
  // ShowBar: draw the bar (the caller decides: a terminal, more than one
  // file, not --quiet). Total: the number of inputs.
  TEmf2PdfProgress(std::FILE* out, bool ShowBar, std::size_t Total);

  // The next input is being converted.
  void Begin(const std::string& label);
  // The current input is done (Failed: it gave no page).
  void Done(bool Failed);
  // "emf2pdf: LABEL: REASON" on a line of its own (the bar is redrawn after
  // it); also for a warning about an input that was converted.
  void Error(const std::string& label, const std::string& reason);
  // Pages written into documents that were completed.
  void AddPages(std::size_t Pages) { FPages += Pages; }
  // Clears the bar and writes "N files, N pages, N failed, T s".
  void Summary();

  std::size_t Failed() const { return FFailed; }
  // The summary line, without its line end.
  std::string SummaryLine() const;

  // The terminal's width in columns, 80 when it cannot be told.
  static int TerminalColumns(int fd);

 private:
  void Draw();
  void ClearBar();
  double Seconds() const;

  std::FILE* FOut;
  bool FShowBar;
  std::size_t FTotal;
  std::size_t FDone = 0;
  std::size_t FFailed = 0;
  std::size_t FPages = 0;
  std::string FCurrent;
  bool FBarShown = false;
  std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point FLastDraw{};
};

}  // namespace km
