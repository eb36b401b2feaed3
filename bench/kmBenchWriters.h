#pragma once
// The standard workload written by each library, and the metafile workload.
// Every writer throws std::runtime_error when its library reports an error.

#include <string>
#include <vector>

namespace km::bench {

// libHaru: the TrueType font embedded, every stream compressed.
void WriteWithHaru(const std::string& path, int pages);
// cairo's PDF surface with a FreeType face (cairo subsets and compresses).
void WriteWithCairo(const std::string& path, int pages);
// This engine through its drawing calls; with eachPage every page is
// processed when the next one opens (ProcessAfterEachPage), otherwise all
// pages are kept until EndDoc.
void WriteWithEngine(const std::string& path, int pages, bool eachPage);

// Seconds this engine has spent in zlib's deflate in this process so far.
double DeflateSeconds();

struct TMetafileRun {
  int Files = 0;         // metafiles played
  int Failed = 0;        // metafiles that could not be read
  double Seconds = 0;    // the whole document, from BeginDoc to the closed file
  double DeflateSeconds = 0;  // of which in zlib's deflate
};
// Plays every .emf file of folder (sorted by name) on a page of its own of one
// PDF document.
TMetafileRun PlayMetafiles(const std::string& folder, const std::string& path);

// The time of each .emf file of folder (sorted by name) written as a document
// of its own, one after the other in this process: reading, playing and
// writing the PDF to path. Files that cannot be read are left out.
struct TMetafileTime {
  std::string Name;
  double Seconds = 0;
};
std::vector<TMetafileTime> TimeEachMetafile(const std::string& folder, const std::string& path);

}  // namespace km::bench
