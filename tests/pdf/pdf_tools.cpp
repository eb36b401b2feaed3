/*
 * Runs external PDF tools through the shell and turns their text output into structs for tests.
 * RunCommand is the one path to the shell, and ShellQuote protects each path argument. The parsers
 * read pdfinfo's "Key: value" lines, pdffonts' table, pdftotext's bounding-box XHTML and its
 * tab-separated word list. PdfTextLines then regroups the words into lines by page and top
 * coordinate. Exit codes come back through an optional out-pointer. PdfWords and PdfTextLines
 * return nothing when the tool fails, while PdfFonts parses whatever output came back.
 */
#include "pdf_tools.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>

namespace km::testing {

CommandResult RunCommand(const std::string& command) {
  CommandResult r;
  // "2>&1" sends standard error into the same pipe, so Output holds both streams interleaved.
  // popen runs the command through /bin/sh.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  // If the shell cannot be started, ExitCode stays -1 and Output stays empty.
  if (pipe == nullptr) return r;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) r.Output.append(buf.data(), n);
  const int status = pclose(pipe);
  // pclose returns a wait status. A command ended by a signal gets -1 rather than a code.
  r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Inside single quotes the shell interprets nothing. An embedded quote closes the string, adds an
// escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'') q += "'\\''"; else q += c;
  }
  return q + "'";
}

// "command -v" exits with 0 only when the name resolves. The caller decides whether to assert on
// the result.
bool HaveProgram(const std::string& name) {
  return RunCommand("command -v " + ShellQuote(name)).ExitCode == 0;
}

std::string MakeScratchDir(const std::string& name) {
  // remove_all comes first so that files from an earlier run cannot be mistaken for this run's
  // output. ExtractImages, for example, collects every file that starts with its prefix.
  const std::filesystem::path dir = std::filesystem::path(KM_BINARY_DIR) / "test-output" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

// Only a line that starts with the key followed directly by a colon matches, so key "Page" does
// not match "Pages:". The first match wins.
std::string PdfInfoField(const std::string& out, const std::string& key) {
  std::istringstream lines(out);
  std::string line;
  const std::string prefix = key + ":";
  while (std::getline(lines, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::string v = line.substr(prefix.size());
    const auto b = v.find_first_not_of(' ');
    // Leading blanks and trailing blanks or carriage returns are trimmed, so "Title:   x \r" gives
    // "x". A value of only blanks gives an empty string.
    const auto e = v.find_last_not_of(" \r");
    return b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
  }
  return {};
}

std::string ReadWholeFile(const std::string& path) {
  // Binary mode prevents newline translation. A missing file leaves the stream failed and yields
  // an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<PdfFontsRow> PdfFonts(const std::string& path, int* exitCode) {
  const CommandResult r = RunCommand("pdffonts " + ShellQuote(path));
  if (exitCode) *exitCode = r.ExitCode;
  std::vector<PdfFontsRow> rows;
  std::istringstream lines(r.Output);
  std::string line;
  // Skips the table's header line and its dashed rule.
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream w(line);
    PdfFontsRow row;
    std::string word;
    std::vector<std::string> words;
    while (w >> word) words.push_back(word);
    // Fewer than eight words cannot hold a name, one type word, the encoding and the five trailing
    // columns.
    if (words.size() < 8) continue;
    // name type... encoding emb sub uni object ID
    const std::size_t n = words.size();
    // Columns are counted from the end because the type can span several words. "ABCDEF+Arial CID
    // TrueType Identity-H yes yes yes 10 0" has n = 9: the encoding is word 3 and the type is
    // words 1-2. The last two words are the object number and generation.
    row.name = words[0];
    row.emb = words[n - 5] == "yes";
    row.sub = words[n - 4] == "yes";
    row.uni = words[n - 3] == "yes";
    row.encoding = words[n - 6];
    for (std::size_t k = 1; k < n - 6; ++k) row.type += (row.type.empty() ? "" : " ") + words[k];
    rows.push_back(row);
  }
  return rows;
}

namespace {

// Only the five named XML entities are decoded, and numeric references stay as written. The scan
// runs left to right once, so "&amp;lt;" becomes "&lt;", not "<".
std::string DecodeEntities(const std::string& s) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool replaced = false;
    for (const auto& [name, c] : kEntities) {
      if (s.compare(i, std::strlen(name), name) == 0) {
        out += c;
        i += std::strlen(name);
        replaced = true;
        break;
      }
    }
    if (!replaced) out += s[i++];
  }
  return out;
}

// Takes the first name=" in the tag and parses the number after it. strtod stops at the closing
// quote. A missing attribute reads as 0.
double Attribute(const std::string& tag, const std::string& name) {
  const std::string key = name + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string::npos) return 0;
  return std::strtod(tag.c_str() + at + key.size(), nullptr);
}

}  // namespace

std::vector<PdfWord> PdfWords(const std::string& path, int* exitCode) {
  // "-" makes pdftotext write to standard output. -bbox produces XHTML with a page element per
  // page and a word element per word.
  const CommandResult r = RunCommand("pdftotext -bbox " + ShellQuote(path) + " -");
  if (exitCode) *exitCode = r.ExitCode;
  std::vector<PdfWord> words;
  if (r.ExitCode != 0) return words;
  int page = 0;
  std::size_t pos = 0;
  const std::string& out = r.Output;
  // Walks the output tag by tag. Every tag starting with "<page" advances the counter, so the
  // words on the first page get page 1.
  while ((pos = out.find('<', pos)) != std::string::npos) {
    const std::size_t close = out.find('>', pos);
    if (close == std::string::npos) break;
    const std::string tag = out.substr(pos, close - pos + 1);
    if (tag.rfind("<page", 0) == 0) ++page;
    if (tag.rfind("<word", 0) == 0) {
      // The word text runs from the end of the opening tag to "</word>". The scan resumes there,
      // so the closing tag is skipped as an ordinary tag next.
      const std::size_t end = out.find("</word>", close);
      if (end == std::string::npos) break;
      PdfWord w;
      w.page = page;
      w.xMin = Attribute(tag, "xMin");
      w.yMin = Attribute(tag, "yMin");
      w.xMax = Attribute(tag, "xMax");
      w.yMax = Attribute(tag, "yMax");
      w.text = DecodeEntities(out.substr(close + 1, end - close - 1));
      words.push_back(w);
      pos = end;
      continue;
    }
    // Resuming at the '>' makes the next find land on the following tag.
    pos = close;
  }
  return words;
}

std::vector<PdfTextLine> PdfTextLines(const std::string& path, int* exitCode) {
  // -tsv writes a header row and one tab-separated row per layout element, with the level in the
  // first column.
  const CommandResult r = RunCommand("pdftotext -tsv " + ShellQuote(path) + " -");
  if (exitCode) *exitCode = r.ExitCode;
  std::vector<PdfTextLine> words;
  if (r.ExitCode != 0) return words;
  std::istringstream rows(r.Output);
  std::string row;
  // level page_num par_num block_num line_num word_num left top width height conf text
  while (std::getline(rows, row)) {
    std::vector<std::string> f;
    std::size_t start = 0;
    // Splits at every tab and keeps empty fields. The header row has "level" as its first field,
    // so the level filter below drops it.
    for (std::size_t tab; (tab = row.find('\t', start)) != std::string::npos; start = tab + 1)
      f.push_back(row.substr(start, tab - start));
    f.push_back(row.substr(start));
    // Any row without exactly twelve fields is skipped.
    if (f.size() != 12 || f[0] != "5") continue;  // words only
    PdfTextLine w;
    w.page = std::atoi(f[1].c_str());
    w.left = std::strtod(f[6].c_str(), nullptr);
    w.top = std::strtod(f[7].c_str(), nullptr);
    // Right and bottom are derived from left plus width and top plus height.
    w.right = w.left + std::strtod(f[8].c_str(), nullptr);
    w.bottom = w.top + std::strtod(f[9].c_str(), nullptr);
    w.text = f[11];
    words.push_back(w);
  }
  // Words of a page whose tops agree form a line, read from left to right.
  std::stable_sort(words.begin(), words.end(), [](const PdfTextLine& a, const PdfTextLine& b) {
    // Sorts by page, then by top unless two tops are within 0.1, then by left. stable_sort keeps
    // the tool's order among equals.
    if (a.page != b.page) return a.page < b.page;
    if (std::fabs(a.top - b.top) > 0.1) return a.top < b.top;
    return a.left < b.left;
  });
  std::vector<PdfTextLine> lines;
  for (const PdfTextLine& w : words) {
    // A word joins the last line when it is on the same page and its top is within 0.1 of the
    // line's top. That top is the first word's and is never updated. Left also stays the first
    // word's, which after sorting is the leftmost. For example, "Hello" at top 100.00 and "world"
    // at top 100.05 become "Hello world".
    if (!lines.empty() && lines.back().page == w.page && std::fabs(lines.back().top - w.top) <= 0.1) {
      PdfTextLine& line = lines.back();
      line.right = std::max(line.right, w.right);
      line.bottom = std::max(line.bottom, w.bottom);
      line.text += " " + w.text;
    } else {
      lines.push_back(w);
    }
  }
  return lines;
}

}  // namespace km::testing
