#include "kmEmf2PdfCommand.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "kmAtomicFile.h"
#include "kmEmf2PdfDocument.h"
#include "kmEmf2PdfProgress.h"
#include "kmException.h"
#include "kmNumFormat.h"

#ifndef KM_VERSION
#define KM_VERSION "unknown"
#endif

namespace km {

namespace fs = std::filesystem;

namespace {

class EOutputError : public EkmError {
 public:
  using EkmError::EkmError;
};

void WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      throw EOutputError(std::strerror(errno));
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

// The PDF to its target: a file, or standard output for "-".
void Deliver(const std::string& target, TMemoryStream& pdf) {
  if (target == "-") {
    WriteAll(STDOUT_FILENO, pdf.Memory(), static_cast<std::size_t>(pdf.GetSize()));
    return;
  }
  // The target holds the old file or the whole new one, never a part, and
  // runs at the same time never share a temporary file.
  try {
    TAtomicFileStream file(target);
    file.WriteBuffer(pdf.Memory(), static_cast<std::size_t>(pdf.GetSize()));
    file.Commit();
  } catch (const EkmStreamError& e) {
    throw EOutputError(e.what());
  }
}

// The share of a drawing outside its frame from which the cut is reported.
constexpr double kOutsideFrameNoted = 0.05;

// A page of the frame's size that had to be scaled into the page limits.
bool ScaledToLimits(const TEmf2PdfPicture& picture, const TEmf2PdfPageLayout& page) {
  return std::abs(page.PageWidth - picture.WidthPt) > 0.01 || std::abs(page.PageHeight - picture.HeightPt) > 0.01;
}

std::string Points(double w, double h) { return FormatFixed(w, 1) + " x " + FormatFixed(h, 1) + " pt"; }

std::string BookmarkTitle(const std::string& input) {
  return input == "-" ? "standard input" : fs::path(input).filename().string();
}

// One document of the inputs, written to target. Returns false when the
// document could not be made or written (its error is reported).
bool Convert(const TEmf2PdfOptions& options, std::span<const std::string> inputs, const std::string& target,
             TEmf2PdfProgress& progress) {
  TEmf2PdfDocument document(options, options.Outline.value_or(inputs.size() > 1));
  try {
    for (const std::string& input : inputs) {
      const std::string label = Emf2PdfInputLabel(input);
      progress.Begin(label);
      TEmf2PdfPicture picture;
      std::string reason;
      if (!LoadEmf2PdfPicture(input, picture, reason)) {
        progress.Error(label, reason);
        progress.Done(true);
        continue;
      }
      const TEmf2PdfPageLayout page = document.AddPage(picture, BookmarkTitle(input));
      if (options.Page == TEmf2PdfPageKind::pkFrame && ScaledToLimits(picture, page))
        progress.Error(label, "warning: the frame of " + Points(picture.WidthPt, picture.HeightPt) +
                                  " lies outside the PDF page limits; the page is " +
                                  Points(page.PageWidth, page.PageHeight));
      // A page of the frame cuts what the program drew beyond it: say so.
      if (options.Page != TEmf2PdfPageKind::pkBounds && picture.OutsideFrame > kOutsideFrameNoted)
        progress.Error(label, "warning: " + FormatFixed(100 * picture.OutsideFrame, 0) +
                                  "% of the drawing lies outside its frame and is cut; --page bounds shows all of it");
      progress.Done(false);
    }
    if (document.Pages() == 0) return true;  // nothing readable: no document, the inputs said why
    document.Finish();
    for (const std::string& note : document.Notes())
      progress.Error(target == "-" ? "standard output" : target, "warning: " + note);
    Deliver(target, document.Bytes());
  } catch (const EOutputError& e) {
    progress.Error(target == "-" ? "standard output" : target, std::string("cannot write: ") + e.what());
    return false;
  } catch (const std::exception& e) {
    progress.Error(target == "-" ? "standard output" : target, std::string("cannot make the PDF: ") + e.what());
    return false;
  }
  progress.AddPages(document.Pages());
  return true;
}

// Two inputs of --each that would write the same PDF.
void CheckEachOutputs(const TEmf2PdfOptions& options) {
  std::map<std::string, std::string> seen;
  for (const std::string& input : options.Inputs) {
    std::error_code ec;
    const fs::path path = Emf2PdfEachOutput(input, options.OutDir);
    const fs::path canonical = fs::weakly_canonical(path, ec);
    const std::string out = (ec ? path.lexically_normal() : canonical).string();
    const auto [it, added] = seen.emplace(out, input);
    if (!added)
      throw EEmf2PdfUsage("inputs " + it->second + " and " + input + " would both write " +
                          Emf2PdfEachOutput(input, options.OutDir));
  }
}

int Run(const TEmf2PdfOptions& options) {
  const bool bar = !options.Quiet && options.Inputs.size() > 1 && ::isatty(STDERR_FILENO);
  TEmf2PdfProgress progress(stderr, bar, options.Inputs.size());
  bool outputFailed = false;
  if (options.Each) {
    std::error_code ec;
    if (!options.OutDir.empty() && !fs::is_directory(options.OutDir, ec)) {
      fs::create_directories(options.OutDir, ec);
      if (ec) {
        progress.Error(options.OutDir, "cannot make the folder: " + ec.message());
        progress.Summary();
        return exOutputFailed;
      }
    }
    for (const std::string& input : options.Inputs)
      outputFailed |= !Convert(options, std::span(&input, 1), Emf2PdfEachOutput(input, options.OutDir), progress);
  } else {
    outputFailed = !Convert(options, options.Inputs, options.Output, progress);
  }
  progress.Summary();
  if (outputFailed) return exOutputFailed;
  return progress.Failed() > 0 ? exInputsFailed : exConverted;
}

}  // namespace

std::string Emf2PdfEachOutput(const std::string& input, const std::string& OutDir) {
  const fs::path in(input);
  const fs::path name = in.stem().string() + ".pdf";
  return (OutDir.empty() ? in.parent_path() / name : fs::path(OutDir) / name).string();
}

int RunEmf2Pdf(std::span<const std::string> args) {
  TEmf2PdfOptions options;
  try {
    options = ParseEmf2PdfArguments(args);
    if (options.Each) CheckEachOutputs(options);
  } catch (const EEmf2PdfUsage& e) {
    std::fprintf(stderr, "emf2pdf: %s\nTry 'emf2pdf --help' for more information.\n", e.what());
    return exUsage;
  }
  if (options.Help) {
    std::fputs(Emf2PdfHelpText().c_str(), stdout);
    return std::fflush(stdout) == 0 ? exConverted : exOutputFailed;
  }
  if (options.Version) {
    std::printf("emf2pdf (kmdoc) %s\n", KM_VERSION);
    return std::fflush(stdout) == 0 ? exConverted : exOutputFailed;
  }
  return Run(options);
}

}  // namespace km
