#include "kmFontCatalogCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

#include "kmCodePage.h"
#include "kmFontCatalog.h"

namespace km {

namespace {

constexpr std::string_view kHeader = "kmdoc-font-catalog 1";

// The variables fontconfig reads to find its configuration, fonts and caches.
constexpr const char* kEnvironment[] = {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME",
                                        "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_CACHE_HOME"};

// What a path was when the catalogue was listed: missing, or its times, size
// and inode (of what a symbolic link points at).
struct PathState {
  bool exists = false;
  long long seconds = 0;
  long long nanoseconds = 0;
  long long size = 0;
  unsigned long long inode = 0;
  bool operator==(const PathState&) const = default;
};

PathState StateOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec),
          static_cast<long long>(st.st_size), static_cast<unsigned long long>(st.st_ino)};
}

// Splits off the text before `separator`; the rest stays in `text`.
std::string_view Field(std::string_view& text, char separator) {
  const std::size_t at = text.find(separator);
  const std::string_view field = text.substr(0, at);
  text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
  return field;
}

template <typename T>
bool Number(std::string_view& text, T& value) {
  const std::string_view field = Field(text, ' ');
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  return ec == std::errc() && end == field.data() + field.size();
}

bool Keep(std::string_view text) { return text.find_first_of("\t\n\r") == std::string_view::npos; }

void AddStrings(std::set<std::string>& paths, FcStrList* list) {
  if (list == nullptr) return;
  while (const FcChar8* s = FcStrListNext(list)) paths.insert(reinterpret_cast<const char*>(s));
  FcStrListDone(list);
}

// Every path the catalogue depends on: the configuration files and folders
// fontconfig read and the folders holding them (a new file beside them may be
// included), the places of a user's configuration whether or not they exist,
// and the font folders with the folders below them.
std::set<std::string> DependedOnPaths(FcConfig* config) {
  std::set<std::string> configs;
  AddStrings(configs, FcConfigGetConfigFiles(config));
  AddStrings(configs, FcConfigGetConfigDirs(config));
  std::set<std::string> paths = configs;
  for (const std::string& c : configs) {
    const std::filesystem::path parent = std::filesystem::path(c).parent_path();
    if (!parent.empty()) paths.insert(parent.string());
  }
  const char* home = std::getenv("HOME");
  const char* xdgConfig = std::getenv("XDG_CONFIG_HOME");
  std::string userConfig;
  if (xdgConfig != nullptr && *xdgConfig == '/') {
    userConfig = xdgConfig;
  } else if (home != nullptr && *home != '\0') {
    userConfig = std::string(home) + "/.config";
  }
  if (!userConfig.empty()) {
    for (const char* p : {"/fontconfig", "/fontconfig/fonts.conf", "/fontconfig/conf.d"}) paths.insert(userConfig + p);
  }
  if (home != nullptr && *home != '\0') {
    for (const char* p : {"/.fonts.conf", "/.fonts.conf.d"}) paths.insert(std::string(home) + p);
  }
  AddStrings(paths, FcConfigGetFontDirs(config));
  return paths;
}

std::string EnvironmentLine(const char* name) {
  const char* value = std::getenv(name);
  return std::string("env ") + name + (value == nullptr ? " 0" : std::string(" 1 ") + value);
}

}  // namespace

std::string FontCatalogCachePath() {
  if (const char* file = std::getenv("KMDOC_FONT_CACHE")) return file;
  const char* xdgCache = std::getenv("XDG_CACHE_HOME");
  if (xdgCache != nullptr && *xdgCache == '/') return std::string(xdgCache) + "/kmdoc/font-catalog";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.cache/kmdoc/font-catalog";
  return {};
}

std::optional<std::vector<FontFaceEntry>> ReadFontCatalogCache(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return std::nullopt;
  if (!std::getline(in, line) || line != "fontconfig " + std::to_string(FcGetVersion())) return std::nullopt;
  for (const char* name : kEnvironment) {
    if (!std::getline(in, line) || line != EnvironmentLine(name)) return std::nullopt;
  }
  std::vector<FontFaceEntry> faces;
  while (std::getline(in, line)) {
    std::string_view rest = line;
    const std::string_view kind = Field(rest, ' ');
    if (kind == "path") {
      PathState kept;
      int exists = 0;
      if (!Number(rest, exists) || exists < 0 || exists > 1) return std::nullopt;
      kept.exists = exists == 1;
      if (kept.exists && !(Number(rest, kept.seconds) && Number(rest, kept.nanoseconds) && Number(rest, kept.size) &&
                           Number(rest, kept.inode))) {
        return std::nullopt;
      }
      if (rest.empty() || !(StateOf(std::string(rest)) == kept)) return std::nullopt;
    } else if (kind == "face") {
      FontFaceEntry e;
      int italic = 0;
      std::string_view numbers = Field(rest, '\t');
      if (!(Number(numbers, e.index) && Number(numbers, e.weight) && Number(numbers, italic) &&
            Number(numbers, e.width)) ||
          !numbers.empty() || italic < 0 || italic > 1) {
        return std::nullopt;
      }
      e.italic = italic == 1;
      e.file = std::string(Field(rest, '\t'));
      e.family = Utf8ToWide(Field(rest, '\t'));
      e.style = Utf8ToWide(rest);
      if (e.file.empty() || e.family.empty()) return std::nullopt;
      faces.push_back(std::move(e));
    } else if (kind == "end") {
      std::size_t count = 0;
      if (!Number(rest, count) || count != faces.size() || std::getline(in, line)) return std::nullopt;
      return faces;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;  // cut short: no end line
}

void WriteFontCatalogCache(const std::string& file, FcConfig* config, const std::vector<FontFaceEntry>& faces,
                           std::time_t listedFrom) {
  if (file.empty()) return;
  std::ostringstream out;
  out << kHeader << '\n' << "fontconfig " << FcGetVersion() << '\n';
  for (const char* name : kEnvironment) {
    const std::string line = EnvironmentLine(name);
    if (!Keep(line)) return;
    out << line << '\n';
  }
  for (const std::string& path : DependedOnPaths(config)) {
    if (!Keep(path)) return;
    const PathState s = StateOf(path);
    // A change in the same second as the listing may not be in the list.
    if (s.exists && s.seconds >= static_cast<long long>(listedFrom)) return;
    if (s.exists) {
      out << "path 1 " << s.seconds << ' ' << s.nanoseconds << ' ' << s.size << ' ' << s.inode << ' ' << path << '\n';
    } else {
      out << "path 0 " << path << '\n';
    }
  }
  for (const FontFaceEntry& e : faces) {
    const std::string family = WideToUtf8(e.family);
    const std::string style = WideToUtf8(e.style);
    if (!Keep(e.file) || !Keep(family) || !Keep(style)) return;
    out << "face " << e.index << ' ' << e.weight << ' ' << (e.italic ? 1 : 0) << ' ' << e.width << '\t' << e.file
        << '\t' << family << '\t' << style << '\n';
  }
  out << "end " << faces.size() << '\n';

  // A name of its own per process and call, renamed over the file when whole.
  static std::atomic<unsigned> serial{0};
  std::error_code ec;
  const std::filesystem::path target(file);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  const std::string temporary = file + "." + std::to_string(::getpid()) + "." + std::to_string(serial++) + ".tmp";
  const std::string bytes = out.str();
  std::ofstream o(temporary, std::ios::binary | std::ios::trunc);
  o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  o.close();
  if (o.fail()) {
    std::filesystem::remove(temporary, ec);
    return;
  }
  std::filesystem::rename(temporary, target, ec);
  if (ec) std::filesystem::remove(temporary, ec);
}

}  // namespace km
