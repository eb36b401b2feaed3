#include "kmFontCatalogCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>

#include "kmCodePage.h"
#include "kmFontCatalog.h"

namespace km {

namespace {

// The first line: the file format and the version of what ListFaces lists.
// Raise the number whenever ListFaces or FontFaceEntry change what a face
// entry holds, or the file's layout or checksum changes, so that no process
// takes a list made by an older build.
constexpr std::string_view kHeader = "kmdoc-font-catalog 5";

// A cache file larger than this is not one of ours.
constexpr std::uintmax_t kMaxFileSize = 16u << 20;

// The variables fontconfig reads to find its configuration, fonts and caches.
constexpr const char* kEnvironment[] = {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT",
                                        "HOME",            "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                        "XDG_DATA_DIRS",   "XDG_CACHE_HOME"};

// What a path was when the catalogue was listed: missing, or the device,
// inode, type and permissions, size, and the times of the last change of its
// content (mtime) and of its inode (ctime: also a chmod or a new link) of
// what it names, symbolic links followed.
struct PathState {
  bool exists = false;
  unsigned long long device = 0, inode = 0, mode = 0;
  long long size = 0;
  long long mtime = 0, mtimeNs = 0, ctime = 0, ctimeNs = 0;
  bool operator==(const PathState&) const = default;
};

PathState StateOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  PathState s;
  s.exists = true;
  s.device = static_cast<unsigned long long>(st.st_dev);
  s.inode = static_cast<unsigned long long>(st.st_ino);
  s.mode = static_cast<unsigned long long>(st.st_mode);
  s.size = static_cast<long long>(st.st_size);
  s.mtime = static_cast<long long>(st.st_mtim.tv_sec);
  s.mtimeNs = static_cast<long long>(st.st_mtim.tv_nsec);
  s.ctime = static_cast<long long>(st.st_ctim.tv_sec);
  s.ctimeNs = static_cast<long long>(st.st_ctim.tv_nsec);
  return s;
}

// The CRC-32 (zlib's) of the file's lines before its end line: a damaged
// file is not read. A digest would serve as well, but OpenSSL's first digest
// of a process costs more than the whole rest of reading the file.
std::uint64_t Checksum(std::string_view bytes) {
  return crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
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

// A face's character sets as the file keeps them: "-" for a face that cannot
// be opened, else their numbers separated by commas.
std::string CharsetsText(const std::vector<TFontCharset>& charsets) {
  if (charsets.empty()) return "-";
  std::string text;
  for (TFontCharset c : charsets) {
    if (!text.empty()) text += ',';
    text += std::to_string(c);
  }
  return text;
}

std::optional<std::vector<TFontCharset>> ParseCharsets(std::string_view text) {
  std::vector<TFontCharset> charsets;
  if (text == "-") return charsets;
  if (text.empty() || text.back() == ',') return std::nullopt;
  while (!text.empty()) {
    std::string_view item = Field(text, ',');
    unsigned value = 0;
    const auto r = std::from_chars(item.data(), item.data() + item.size(), value);
    if (item.empty() || r.ec != std::errc() || r.ptr != item.data() + item.size() || value > 255) return std::nullopt;
    charsets.push_back(static_cast<TFontCharset>(value));
  }
  return charsets;
}

// Names are kept one per line, tab-separated: they may not hold either.
bool Keepable(std::string_view text) { return text.find_first_of(std::string_view("\t\n\r\0", 4)) == std::string_view::npos; }

void AddStrings(std::set<std::string>& paths, FcStrList* list) {
  if (list == nullptr) return;
  while (const FcChar8* s = FcStrListNext(list)) paths.insert(reinterpret_cast<const char*>(s));
  FcStrListDone(list);
}

bool IsAbsolute(const char* value) { return value != nullptr && value[0] == '/'; }

// Every path the catalogue depends on, or nothing when it cannot be told:
// the configuration files and folders fontconfig read and the folders holding
// them (a new file beside them may be included), the places of a user's
// configuration whether or not they exist, and the font folders with the
// folders below them.
std::optional<std::set<std::string>> DependedOnPaths(FcConfig* config) {
  // The main configuration file, as fontconfig finds it (FONTCONFIG_FILE,
  // FONTCONFIG_PATH or its own folder). None: fontconfig fell back to its
  // built-in settings, and what would mend that is not known here. The file is
  // kept even when it did not load (a broken fonts.conf): mending it changes it.
  std::set<std::string> configs;
  FcChar8* main = FcConfigGetFilename(config, nullptr);
  if (main == nullptr) return std::nullopt;
  configs.insert(reinterpret_cast<const char*>(main));
  FcStrFree(main);
  AddStrings(configs, FcConfigGetConfigFiles(config));
  AddStrings(configs, FcConfigGetConfigDirs(config));
  std::set<std::string> paths = configs;
  for (const std::string& c : configs) {
    const std::filesystem::path parent = std::filesystem::path(c).parent_path();
    if (!parent.empty()) paths.insert(parent.string());
  }
  const char* home = std::getenv("HOME");
  const char* xdgConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string userConfig = IsAbsolute(xdgConfig) ? std::string(xdgConfig)
                                 : IsAbsolute(home)     ? std::string(home) + "/.config"
                                                        : std::string();
  if (!userConfig.empty()) {
    for (const char* p : {"/fontconfig", "/fontconfig/fonts.conf", "/fontconfig/conf.d"}) paths.insert(userConfig + p);
  }
  if (IsAbsolute(home)) {
    for (const char* p : {"/.fonts.conf", "/.fonts.conf.d"}) paths.insert(std::string(home) + p);
  }
  AddStrings(paths, FcConfigGetFontDirs(config));
  return paths;
}

// fontconfig's cache folders: fc-cache rewrites them, and fontconfig itself
// writes into them while it lists, which says nothing of the fonts.
std::set<std::string> CacheFolders(FcConfig* config) {
  std::set<std::string> folders;
  AddStrings(folders, FcConfigGetCacheDirs(config));
  return folders;
}

std::string EnvironmentLine(const char* name) {
  const char* value = std::getenv(name);
  return std::string("env ") + name + (value == nullptr ? " 0" : std::string(" 1 ") + value);
}

// Paths are told apart by what the environment says: a fontconfig that reads
// a system root, or folders relative to wherever the process runs, cannot be
// checked by this process's stat.
bool EnvironmentAllowsCache() {
  if (const char* root = std::getenv("FONTCONFIG_SYSROOT"); root != nullptr && *root != '\0') return false;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0' && !IsAbsolute(value)) return false;
  }
  if (const char* dirs = std::getenv("XDG_DATA_DIRS")) {
    std::string_view rest = dirs;
    while (!rest.empty()) {
      const std::string_view dir = Field(rest, ':');
      if (!dir.empty() && dir.front() != '/') return false;
    }
  }
  return true;
}

// The cache file's bytes, when it is a regular file of this user that no one
// else may write, and of a sensible size: a file planted by another user
// could steer which font files are opened.
std::optional<std::string> ReadOwnFile(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0 &&
      static_cast<std::uintmax_t>(st.st_size) <= kMaxFileSize) {
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < data.size()) {
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == data.size()) bytes = std::move(data);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::string FontCatalogCachePath() {
  if (const char* file = std::getenv("KMDOC_FONT_CACHE")) return file;
  const char* xdgCache = std::getenv("XDG_CACHE_HOME");
  if (IsAbsolute(xdgCache)) return std::string(xdgCache) + "/kmdoc/font-catalog";
  const char* home = std::getenv("HOME");
  if (IsAbsolute(home)) return std::string(home) + "/.cache/kmdoc/font-catalog";
  return {};
}

std::optional<std::vector<FontFaceEntry>> ReadFontCatalogCache(const std::string& file) {
  if (!EnvironmentAllowsCache()) return std::nullopt;
  const std::optional<std::string> bytes = ReadOwnFile(file);
  if (!bytes) return std::nullopt;
  const std::string_view whole = *bytes;
  if (whole.find('\0') != std::string_view::npos) return std::nullopt;
  std::string_view rest = whole;
  auto next = [&](std::string_view& line) {
    if (rest.empty()) return false;
    line = Field(rest, '\n');
    return true;
  };
  std::string_view line;
  if (!next(line) || line != kHeader) return std::nullopt;
  if (!next(line) || line != "fontconfig " + std::to_string(FcGetVersion())) return std::nullopt;
  for (const char* name : kEnvironment) {
    if (!next(line) || line != EnvironmentLine(name)) return std::nullopt;
  }
  std::vector<FontFaceEntry> faces;
  while (true) {
    const std::size_t lineStart = whole.size() - rest.size();
    if (!next(line)) return std::nullopt;  // cut short: no end line
    std::string_view fields = line;
    const std::string_view kind = Field(fields, ' ');
    if (kind == "path") {
      PathState kept;
      int exists = 0;
      if (!Number(fields, exists) || exists < 0 || exists > 1) return std::nullopt;
      kept.exists = exists == 1;
      if (kept.exists && !(Number(fields, kept.device) && Number(fields, kept.inode) && Number(fields, kept.mode) &&
                           Number(fields, kept.size) && Number(fields, kept.mtime) && Number(fields, kept.mtimeNs) &&
                           Number(fields, kept.ctime) && Number(fields, kept.ctimeNs))) {
        return std::nullopt;
      }
      if (fields.empty() || fields.front() != '/' || !(StateOf(std::string(fields)) == kept)) return std::nullopt;
    } else if (kind == "face") {
      FontFaceEntry e;
      int italic = 0;
      std::string_view numbers = Field(fields, '\t');
      if (!(Number(numbers, e.index) && Number(numbers, e.weight) && Number(numbers, italic) &&
            Number(numbers, e.width)) ||
          italic < 0 || italic > 1) {
        return std::nullopt;
      }
      e.charsets = ParseCharsets(numbers);
      if (!e.charsets) return std::nullopt;
      e.italic = italic == 1;
      e.file = std::string(Field(fields, '\t'));
      e.family = Utf8ToWide(Field(fields, '\t'));
      e.style = Utf8ToWide(fields);
      if (e.file.empty() || e.family.empty()) return std::nullopt;
      faces.push_back(std::move(e));
    } else if (kind == "end") {
      std::size_t count = 0;
      std::uint64_t sum = 0;
      if (!Number(fields, count) || !Number(fields, sum) || !fields.empty() || count != faces.size() ||
          sum != Checksum(whole.substr(0, lineStart)) || !rest.empty()) {
        return std::nullopt;
      }
      return faces;
    } else {
      return std::nullopt;
    }
  }
}

void WriteFontCatalogCache(const std::string& file, FcConfig* config, std::vector<FontFaceEntry>& faces,
                           std::time_t listedFrom) {
  if (file.empty() || !EnvironmentAllowsCache()) return;
  std::optional<std::set<std::string>> paths = DependedOnPaths(config);
  if (!paths) return;
  const std::set<std::string> cacheFolders = CacheFolders(config);
  paths->insert(cacheFolders.begin(), cacheFolders.end());
  std::ostringstream out;
  out << kHeader << '\n' << "fontconfig " << FcGetVersion() << '\n';
  for (const char* name : kEnvironment) {
    const std::string line = EnvironmentLine(name);
    if (!Keepable(line)) return;
    out << line << '\n';
  }
  // Content changed shortly before or during the listing may not be in the
  // list (and a file server's clock may lag a little behind this one's). The
  // inode times are kept for comparison only: a chmod or a new link changes
  // them, which makes the next process list again.
  const long long settled = static_cast<long long>(listedFrom) - 2;
  for (const std::string& path : *paths) {
    if (!Keepable(path) || path.empty() || path.front() != '/') return;
    const PathState s = StateOf(path);
    if (!s.exists) {
      out << "path 0 " << path << '\n';
      continue;
    }
    if (s.mtime >= settled && cacheFolders.count(path) == 0) return;
    out << "path 1 " << s.device << ' ' << s.inode << ' ' << s.mode << ' ' << s.size << ' ' << s.mtime << ' '
        << s.mtimeNs << ' ' << s.ctime << ' ' << s.ctimeNs << ' ' << path << '\n';
  }
  for (const FontFaceEntry& e : faces) {
    if (!Keepable(e.file) || !Keepable(WideToUtf8(e.family)) || !Keepable(WideToUtf8(e.style))) return;
  }
  std::error_code ec;
  const std::filesystem::path target(file);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
  if (::access(folder.c_str(), W_OK) != 0) return;
  // Opening every face is worth it only for a file that will be kept.
  for (FontFaceEntry& e : faces) {
    if (e.charsets) continue;
    const std::unique_ptr<FontFace> face = FontFace::Open(e.file, e.index);
    e.charsets = face ? face->GetCharsets() : std::vector<TFontCharset>();
  }
  for (const FontFaceEntry& e : faces) {
    const std::string family = WideToUtf8(e.family);
    const std::string style = WideToUtf8(e.style);
    out << "face " << e.index << ' ' << e.weight << ' ' << (e.italic ? 1 : 0) << ' ' << e.width << ' '
        << CharsetsText(*e.charsets) << '\t' << e.file << '\t' << family << '\t' << style << '\n';
  }
  std::string bytes = out.str();
  bytes += "end " + std::to_string(faces.size()) + " " + std::to_string(Checksum(bytes)) + "\n";

  // A new file of this user only (never through a link someone placed), under
  // a name of its own per process and call, renamed over the cache when whole.
  static std::atomic<unsigned> serial{0};
  const std::string temporary = file + "." + std::to_string(::getpid()) + "." + std::to_string(serial++) + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n <= 0) break;
    put += static_cast<std::size_t>(n);
  }
  const bool written = ::close(fd) == 0 && put == bytes.size();
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) ::unlink(temporary.c_str());
}

}  // namespace km
