// The PDF comparison harness: this engine side by side with libHaru and
// cairo on the standard workload, and this engine on the metafile corpus.
//
//   km_pdf_compare run [--pages 200,2000] [--runs N] [--corpus DIR] [--work DIR]
//       runs everything and prints the tables (bench/run.sh builds and calls it)
//   km_pdf_compare write --engine E --pages N --out FILE
//       writes one document (E: haru, cairo, km, km-each) and prints its timing
//   km_pdf_compare metafiles --corpus DIR --out FILE
//       plays the corpus into one document and prints its timing
//
// Every measured document is written by a child process of its own, so that
// its peak resident memory belongs to that document alone: the child reports
// the high-water mark of its own address space (VmHWM), which starts afresh
// at exec (a fork's resource usage would count the parent's pages too). The
// time is taken inside the child, from the first call of the library to the
// closed file. The engines take turns run by run; pages per second is the
// median over the runs.
// The exit status is 0 when every document was written and passed qpdf and
// the libraries we compare with gave back their text; a difference in this
// engine's text is reported in the table, not as a failure.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kmBenchWorkload.h"
#include "kmBenchWriters.h"

namespace km::bench {
namespace {

namespace fs = std::filesystem;

struct TEngineKind {
  const char* Key;    // as given to "write --engine"
  const char* Label;  // in the table
  bool Ours;
};

const TEngineKind kEngines[] = {
    {"haru", "libHaru", false},
    {"cairo", "cairo", false},
    {"km", "km (pages kept)", true},
    {"km-each", "km (each page)", true},
};

// ---- Child side ---------------------------------------------------------------

// The peak resident memory of this process in KiB, from /proc/self/status.
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

int Write(const std::string& engine, int pages, const std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  if (engine == "haru") {
    WriteWithHaru(out, pages);
  } else if (engine == "cairo") {
    WriteWithCairo(out, pages);
  } else if (engine == "km" || engine == "km-each") {
    WriteWithEngine(out, pages, engine == "km-each");
  } else {
    std::fprintf(stderr, "unknown engine %s\n", engine.c_str());
    return 2;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("seconds %.6f deflate %.6f peak %ld\n", seconds, DeflateSeconds(), PeakResidentKiB());
  return 0;
}

int Metafiles(const std::string& corpus, const std::string& out) {
  const TMetafileRun run = PlayMetafiles(corpus, out);
  std::printf("files %d failed %d seconds %.6f deflate %.6f peak %ld\n", run.Files, run.Failed, run.Seconds,
              run.DeflateSeconds, PeakResidentKiB());
  return 0;
}

// ---- Parent side ----------------------------------------------------------------

struct TChildResult {
  bool Ok = false;
  std::map<std::string, double> Values;  // the "name value" pairs the child printed
};

// Runs this program again with args and collects what it prints.
TChildResult RunChild(const std::vector<std::string>& args) {
  TChildResult result;
  std::vector<std::string> strings = {"/proc/self/exe"};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return result;
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return result;
  result.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::istringstream in(text);
  for (std::string name; in >> name;) {
    double v = 0;
    if (in >> v) result.Values[name] = v;
  }
  return result;
}

// Runs a shell command; returns its standard output.
std::string Capture(const std::string& command, int* exitCode) {
  std::string out;
  FILE* stream = popen(command.c_str(), "r");
  if (!stream) {
    *exitCode = -1;
    return out;
  }
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) out.append(buffer, n);
  const int status = pclose(stream);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// "ok", or what qpdf --check found.
std::string QpdfCheck(const std::string& pdf) {
  int code = 0;
  const std::string out = Capture("qpdf --check " + Quote(pdf) + " 2>&1", &code);
  if (code == 0 && out.find("WARNING") == std::string::npos) return "qpdf ok";
  return code == 0 ? "qpdf warnings" : "qpdf failed (exit " + std::to_string(code) + ")";
}

// "same text", or how the words pdftotext reads differ from those written.
std::string TextCheck(const std::string& pdf, const std::vector<std::string>& expected) {
  int code = 0;
  const std::string out = Capture("pdftotext -enc UTF-8 " + Quote(pdf) + " - 2>/dev/null", &code);
  if (code != 0) return "pdftotext failed";
  std::istringstream in(out);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words == expected) return "same text";
  std::size_t same = 0;
  while (same < words.size() && same < expected.size() && words[same] == expected[same]) ++same;
  return "text differs: " + std::to_string(words.size()) + " words read of " + std::to_string(expected.size()) +
         " written, the first " + std::to_string(same) + " alike";
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct TRow {
  std::string Label;
  bool Ok = false;
  double PagesPerSecond = 0;
  double DeflateShare = -1;  // ours only
  long PeakKiB = 0;
  std::uintmax_t Bytes = 0;
  std::string Qpdf;
  std::string Text;
};

std::string Ratio(double ours, double base) {
  if (base <= 0 || ours <= 0) return "-";
  char b[32];
  std::snprintf(b, sizeof b, "%.2fx", ours / base);
  return b;
}

void PrintTable(int pages, int runs, const std::vector<TRow>& rows) {
  std::printf("\nStandard workload: %d A4 pages, each %d text lines (DejaVu Sans 10 pt), %d rectangles, %d lines; "
              "median of %d runs\n",
              pages, kLinesPerPage, kRectsPerPage, kSegmentsPerPage, runs);
  std::printf("%-16s %10s %10s %12s %9s | %-26s |\n", "", "", "", "", "", "ratio to libHaru");
  std::printf("%-16s %10s %10s %12s %9s | %-8s %-8s %-8s | %s\n", "engine", "pages/s", "peak RSS", "size",
              "deflate", "speed", "memory", "size", "checks");
  const TRow& base = rows.front();
  for (const TRow& r : rows) {
    if (!r.Ok) {
      std::printf("%-16s failed\n", r.Label.c_str());
      continue;
    }
    char deflate[16] = "-";
    if (r.DeflateShare >= 0) std::snprintf(deflate, sizeof deflate, "%.0f %%", 100 * r.DeflateShare);
    std::printf("%-16s %10.1f %7.1f MB %9.2f MB %9s | %-8s %-8s %-8s | %s\n", r.Label.c_str(), r.PagesPerSecond,
                r.PeakKiB / 1024.0, r.Bytes / 1048576.0, deflate,
                Ratio(r.PagesPerSecond, base.PagesPerSecond).c_str(),
                Ratio(static_cast<double>(r.PeakKiB), static_cast<double>(base.PeakKiB)).c_str(),
                Ratio(static_cast<double>(r.Bytes), static_cast<double>(base.Bytes)).c_str(),
                (r.Qpdf + ", " + r.Text).c_str());
  }
}

// Returns false when a document could not be written or fails qpdf, or when
// the text of a library we compare with does not read back (then the
// workload or the text check is wrong, not the library).
bool StandardWorkload(int pages, int runs, const std::string& work) {
  bool sound = true;
  const std::vector<std::string> words = WorkloadWords(pages);
  const std::size_t count = std::size(kEngines);
  std::vector<TRow> rows(count);
  std::vector<std::vector<double>> rates(count), shares(count);
  auto outOf = [&](const TEngineKind& engine) {
    return work + "/" + engine.Key + "-" + std::to_string(pages) + ".pdf";
  };
  for (std::size_t e = 0; e < count; ++e) {
    rows[e].Label = kEngines[e].Label;
    rows[e].Ok = true;
  }
  // The engines take turns, one run each, so that a slower or faster spell
  // of the machine falls on all of them alike instead of on one engine's
  // runs.
  for (int r = 0; r < runs; ++r) {
    for (std::size_t e = 0; e < count; ++e) {
      TRow& row = rows[e];
      if (!row.Ok) continue;
      const TChildResult child = RunChild(
          {"write", "--engine", kEngines[e].Key, "--pages", std::to_string(pages), "--out", outOf(kEngines[e])});
      row.Ok = child.Ok && child.Values.count("seconds") && child.Values.count("peak") &&
               child.Values.at("seconds") > 0;
      if (!row.Ok) continue;
      rates[e].push_back(pages / child.Values.at("seconds"));
      shares[e].push_back(child.Values.at("deflate") / child.Values.at("seconds"));
      row.PeakKiB = std::max(row.PeakKiB, static_cast<long>(child.Values.at("peak")));
    }
  }
  for (std::size_t e = 0; e < count; ++e) {
    const TEngineKind& engine = kEngines[e];
    TRow& row = rows[e];
    if (row.Ok) {
      const std::string out = outOf(engine);
      row.PagesPerSecond = Median(rates[e]);
      if (engine.Ours) row.DeflateShare = Median(shares[e]);
      std::error_code ec;
      row.Bytes = fs::file_size(out, ec);
      row.Qpdf = QpdfCheck(out);
      row.Text = TextCheck(out, words);
    }
    sound = sound && row.Ok && row.Qpdf == "qpdf ok" && (engine.Ours || row.Text == "same text");
  }
  PrintTable(pages, runs, rows);
  return sound;
}

bool MetafileWorkload(const std::string& corpus, int runs, const std::string& work) {
  std::printf("\nMetafile workload: every .emf of %s, one page each, into one PDF; median of %d runs\n",
              corpus.c_str(), runs);
  const std::string out = work + "/metafiles.pdf";
  std::vector<double> rates, shares;
  TChildResult last;
  for (int r = 0; r < runs; ++r) {
    last = RunChild({"metafiles", "--corpus", corpus, "--out", out});
    if (!last.Ok || !last.Values.count("seconds") || last.Values.at("seconds") <= 0) {
      std::printf("failed\n");
      return false;
    }
    rates.push_back(last.Values.at("files") / last.Values.at("seconds"));
    shares.push_back(last.Values.at("deflate") / last.Values.at("seconds"));
  }
  std::error_code ec;
  const std::string qpdf = QpdfCheck(out);
  std::printf("%d files (%d unreadable), %.1f files/s, %.0f %% of the time in deflate, peak RSS %.1f MB, "
              "%.2f MB, %s\n",
              static_cast<int>(last.Values.at("files")), static_cast<int>(last.Values.at("failed")), Median(rates),
              100 * Median(shares), last.Values["peak"] / 1024.0, fs::file_size(out, ec) / 1048576.0, qpdf.c_str());
  // Each file as a document of its own, in this process: the spread of the
  // files' times, the slowest against the median.
  const std::vector<TMetafileTime> times = TimeEachMetafile(corpus, work + "/each-metafile.pdf");
  if (!times.empty()) {
    std::vector<double> seconds;
    for (const TMetafileTime& t : times) seconds.push_back(t.Seconds);
    const auto slowest = std::max_element(times.begin(), times.end(), [](const TMetafileTime& a, const TMetafileTime& b) {
      return a.Seconds < b.Seconds;
    });
    const double median = Median(seconds);
    std::printf("Each file as a document of its own: median %.2f ms, slowest %s %.1f ms (%.0f times the median)\n",
                1000 * median, slowest->Name.c_str(), 1000 * slowest->Seconds, slowest->Seconds / median);
  }
  return qpdf == "qpdf ok";
}

// The value after `name` in args, or fallback.
std::string Option(const std::vector<std::string>& args, const std::string& name, const std::string& fallback) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == name) return args[i + 1];
  return fallback;
}

int Run(const std::vector<std::string>& args) {
  std::vector<int> sizes;
  std::stringstream list(Option(args, "--pages", "200,2000"));
  for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::stoi(item));
  const std::string runsText = Option(args, "--runs", "");
  const std::string corpus = Option(args, "--corpus", "");
  const std::string work = Option(args, "--work", (fs::temp_directory_path() / "km_pdf_compare").string());
  fs::create_directories(work);
  std::printf("Outputs in %s. Ratios are this row over libHaru: speed above 1 is faster, memory and size "
              "below 1 are smaller. Peak RSS is the whole process's.\n",
              work.c_str());
  bool sound = true;
  for (int pages : sizes) {
    // Large documents take long: fewer runs unless asked.
    const int runs = runsText.empty() ? (pages > 500 ? 3 : 5) : std::stoi(runsText);
    sound = StandardWorkload(pages, runs, work) && sound;
    std::fflush(stdout);
  }
  if (!corpus.empty()) sound = MetafileWorkload(corpus, runsText.empty() ? 5 : std::stoi(runsText), work) && sound;
  if (!sound) std::printf("\nSome document failed to be written or checked (see above).\n");
  return sound ? 0 : 1;
}

}  // namespace
}  // namespace km::bench

int main(int argc, char** argv) {
  using namespace km::bench;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string mode = args.empty() ? "" : args[0];
  try {
    if (mode == "run") return Run(args);
    if (mode == "write")
      return Write(Option(args, "--engine", ""), std::stoi(Option(args, "--pages", "0")), Option(args, "--out", ""));
    if (mode == "metafiles") return Metafiles(Option(args, "--corpus", ""), Option(args, "--out", ""));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "km_pdf_compare: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: km_pdf_compare run [--pages 200,2000] [--runs N] [--corpus DIR] [--work DIR]\n");
  return 2;
}
