#pragma once
// A private font directory for tests: symbolic links to a fixed set of Debian
// fonts plus the small fonts that tests/data/fonts/make_test_fonts.py writes,
// so catalogue results do not depend on what the machine has installed. Also a
// runner for the system Python, which tests use with fontTools as an oracle.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace km::test {

inline const char* const kDebianFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
};

// Faces of the scripts the text tests draw (Arabic, Hebrew, Thai in its plain
// and looped designs, bold faces), for the script directory only: the plain
// directory's family list is fixed by tests of the catalogue.
inline const char* const kScriptFonts[] = {
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansHebrew-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansThai-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoLoopedThai-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoLoopedThai-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf",
};

// Runs /usr/bin/python3 with the script on standard input; returns its
// standard output. Fails the test when the interpreter exits non-zero.
inline std::string RunPython(const std::string& script) {
  std::filesystem::path file = std::filesystem::temp_directory_path() /
                               ("km_oracle_" + std::to_string(::getpid()) + ".py");
  {
    FILE* f = std::fopen(file.c_str(), "w");
    if (f == nullptr) {
      ADD_FAILURE() << "cannot write " << file;
      return {};
    }
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  std::string command = "/usr/bin/python3 " + file.string();
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  int status = ::pclose(pipe);
  std::filesystem::remove(file);
  EXPECT_EQ(status, 0) << "python oracle failed:\n" << script;
  return out;
}

// The private font directory, made once per test binary and removed at exit.
class TestFontDir {
 public:
  static const std::string& Path() {
    static TestFontDir dir(false);
    return dir.path_;
  }
  // Another such directory that also holds kScriptFonts.
  static const std::string& ScriptsPath() {
    static TestFontDir dir(true);
    return dir.path_;
  }
  // Path of one font inside the directory, by file name.
  static std::string File(const std::string& name) { return Path() + "/" + name; }

 private:
  explicit TestFontDir(bool scripts) {
    char templ[] = "/tmp/km_fonts_XXXXXX";
    const char* made = ::mkdtemp(templ);
    if (made == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
      return;
    }
    path_ = made;
    std::vector<const char*> fonts(std::begin(kDebianFonts), std::end(kDebianFonts));
    if (scripts) fonts.insert(fonts.end(), std::begin(kScriptFonts), std::end(kScriptFonts));
    for (const char* font : fonts) {
      std::filesystem::path source(font);
      if (!std::filesystem::exists(source)) {
        ADD_FAILURE() << "test font missing (install the packages of dev.sh): " << font;
        continue;
      }
      std::filesystem::create_symlink(source, std::filesystem::path(path_) / source.filename());
    }
    std::string script = std::string(KM_SOURCE_DIR) + "/tests/data/fonts/make_test_fonts.py";
    std::string command = "/usr/bin/python3 " + script + " " + path_;
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot make the test fonts: " << command;
  }
  ~TestFontDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }

  std::string path_;
};

}  // namespace km::test
