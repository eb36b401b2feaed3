/*
 * Builds the benchmark's content from page and line numbers alone: Latin lines drawn
 * pseudo-randomly from a fixed word list, rectangles and segments whose positions shift slightly
 * by page, and a document's words. No state survives between calls, so every writer gets the same
 * content.
 */
#include "kmBenchWorkload.h"

#include <cstdint>
#include <sstream>

namespace km::bench {

namespace {

constexpr const char* kWords[] = {
    "lorem",     "ipsum",   "dolor",    "sit",      "amet",     "consectetur", "adipiscing", "elit",
    "sed",       "do",      "eiusmod",  "tempor",   "incididunt", "ut",        "labore",     "et",
    "dolore",    "magna",   "aliqua",   "enim",     "ad",       "minim",       "veniam",     "quis",
    "nostrud",   "exercitation", "ullamco", "laboris", "nisi",   "aliquip",     "ex",         "ea",
    "commodo",   "consequat", "duis",   "aute",     "irure",    "in",          "reprehenderit", "voluptate",
    "velit",     "esse",    "cillum",   "fugiat",   "nulla",    "pariatur",    "excepteur",  "sint",
    "occaecat",  "cupidatat", "non",    "proident", "sunt",     "culpa",       "qui",        "officia",
    "deserunt",  "mollit",  "anim",     "id",       "est",      "laborum",     "Curabitur",  "Vivamus"};

// A small generator with a fixed sequence, so every run writes the same text.
std::uint32_t Next(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  // Unsigned overflow wraps modulo 2^32, and the low 8 bits are dropped from the result.
  return state >> 8;
}

}  // namespace

const char* WorkloadFontFile() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

std::string WorkloadLine(int page, int line) {
  // Each line seeds its own generator, so its text does not depend on which lines were asked for
  // before.
  std::uint32_t state = static_cast<std::uint32_t>(page) * 7919u + static_cast<std::uint32_t>(line) * 104729u + 1u;
  std::string text;
  // Words are added until the line reaches 74 characters, so the last word usually makes it
  // longer.
  while (text.size() < 74) {
    if (!text.empty()) text += ' ';
    text += kWords[Next(state) % (sizeof kWords / sizeof kWords[0])];
    if (Next(state) % 7 == 0) text += ',';
  }
  // Without this, a comma after the last word would end the line as ",.".
  if (text.back() == ',') text.pop_back();
  return text + '.';
}

TBenchRect WorkloadRect(int page, int k) {
  const double shift = (page % 4) * 3.0;
  // Rectangles sit in five columns 105 pt apart and four rows 180 pt apart. Page 5, k 7 gives X =
  // 40 + 2*105 + 3 = 253 and Y = 240.
  return {40 + (k % 5) * 105.0 + shift, 60 + (k / 5) * 180.0, 90, 40};
}

TBenchSegment WorkloadSegment(int page, int k) {
  const double shift = (page % 3) * 2.0;
  // Each segment runs 515 pt across and drops 20 pt. Segments are 75 pt apart and shift 0, 2 or 4
  // pt by page.
  return {40, 50 + k * 75.0 + shift, 555, 70 + k * 75.0 + shift};
}

std::vector<std::string> WorkloadWords(int pages) {
  std::vector<std::string> words;
  for (int p = 0; p < pages; ++p)
    for (int l = 0; l < kLinesPerPage; ++l) {
      std::istringstream in(WorkloadLine(p, l));
      // Splitting at whitespace keeps commas and the closing period attached to their words.
      for (std::string w; in >> w;) words.push_back(w);
    }
  return words;
}

}  // namespace km::bench
