#pragma once
// The system font catalogue kept between processes. Reading fontconfig's
// configuration (some 90 KB of XML on a Debian system) and listing its faces
// costs a process that converts one small file about a third of its run, so
// the list of faces is kept in a file of the user's cache folder, with the
// character sets each face offers (found by opening every face once, when the
// file is written: looking for a fallback family would otherwise open them
// all in each process that needs one), together with what it was made from:
// - the list's format, fontconfig's version and the environment variables
//   fontconfig reads;
// - the device, inode, mode, size and times (content and inode) of every
//   configuration file and folder fontconfig read and of their folders, of
//   the usual places of a user's configuration (which may not exist yet), of
//   every font folder and folder below one, and of fontconfig's cache folders.
// A later process takes the list from the file only while all of these are
// unchanged, and otherwise builds it from fontconfig and writes the file
// again. Font folders are compared as fontconfig compares its own caches: a
// font added, removed or renamed changes its folder. The file is not used
// when fontconfig fell back to its built-in settings, reads a system root, or
// is pointed at relative folders, nor when it is not a regular file of this
// user that others cannot write.
//
// The file is $KMDOC_FONT_CACHE when that variable is set (empty turns the
// cache off), else kmdoc/font-catalog under $XDG_CACHE_HOME or ~/.cache.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>

namespace km {

struct FontFaceEntry;

// The cache file's path; empty when the cache is off or there is no home.
std::string FontCatalogCachePath();

// The faces kept in `file` when the file is whole and everything it was made
// from is unchanged; nothing otherwise (missing, damaged, out of date).
std::optional<std::vector<FontFaceEntry>> ReadFontCatalogCache(const std::string& file);

// Writes the faces listed from `config` to `file`, under a temporary name
// renamed into place, so a reader never sees half a file. Writes nothing when
// the content of a folder or file it depends on changed within two seconds
// of `listedFrom` (the time before fontconfig was read: the list may miss that
// change) or later, or when a name cannot be kept in the file's line format.
// Failures are silent: the cache only saves time.
// The faces' character sets are filled in first (every face is opened), but
// only once the file is sure to be kept and its folder can be written.
void WriteFontCatalogCache(const std::string& file, FcConfig* config, std::vector<FontFaceEntry>& faces,
                           std::time_t listedFrom);

}  // namespace km
