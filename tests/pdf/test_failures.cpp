// The PDF engine when its output fails or an event handler throws: the
// caller's stream keeps exactly what was written, a file never appears
// half-written, the engine is free for the next document; and output names
// that cannot be files are refused.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "graphics_tools.h"
#include "kmPDFEng.h"
#include "pdf_tools.h"

namespace km {
namespace {

using namespace km::testing;
namespace fs = std::filesystem;

// An engine writing `path` (ending in ".pdf"): a letter page, a fixed clock,
// no dialog or viewer, positions in inches, subset fonts.
std::unique_ptr<TkmPDFEngine> NewEngine(const std::string& path) {
  auto e = NewLetterEngine<TkmPDFEngine>(path);
  e->SetMeasurementUnit(TkmUnitType::muInches);
  e->GetPreferences().SetEmbedTrueTypeFonts(TkmTTFontEmbedding::etfSubset);
  return e;
}

// A caller's stream on a disk that fills up: it takes `limit` bytes, then
// keeps what fits of the next write and fails.
class TFullDiskStream : public TMemoryStream {
 public:
  explicit TFullDiskStream(std::int64_t limit) : limit_(limit) {}
  std::size_t Write(const void* buffer, std::size_t count) override {
    const std::int64_t room = limit_ - GetPosition();
    if (static_cast<std::int64_t>(count) > room) {
      if (room > 0) TMemoryStream::Write(buffer, static_cast<std::size_t>(room));
      throw EkmStreamError("disk full");
    }
    return TMemoryStream::Write(buffer, count);
  }

 private:
  std::int64_t limit_;
};

// The test document: text, shapes and an image-free second page, so that
// pages, fonts and the document's closing objects are all written.
void WriteDocument(TkmPDFEngine& e) {
  e.BeginDoc();
  TFont f;
  f.SetName(u"Arial");
  f.SetSize(12);
  e.SetFont(f);
  e.TextOut(1, 1, u"First page");
  e.Rectangle(1, 2, 3, 3, true);
  e.NewPage();
  e.TextOut(1, 1, u"Second page");
  e.Line(1, 2, 4, 5);
  e.EndDoc();
}

// The bytes of the document written whole to a caller's stream.
std::string Reference(const std::string& path) {
  auto e = NewEngine(path);
  TMemoryStream out;
  e->GetPreferences().SetOutputToUserStream(true);
  e->SetUserStream(&out);
  WriteDocument(*e);
  return out.ToString();
}

void ExpectIdleAfterError(TkmPDFEngine& e) {
  EXPECT_EQ(e.GetEngineStatus(), TkmEngineStatus::esError);
  EXPECT_FALSE(e.GetIsDocumentStarted());
  EXPECT_EQ(e.GetCurrentPage(), 0);
  // Recording calls after the failure are ignored (they used to write into
  // freed page lists).
  e.TextOut(1, 1, u"after the failure");
  e.Rectangle(0, 0, 1, 1, true);
  e.NewPage();
  e.EndDoc();
  EXPECT_EQ(e.GetEngineStatus(), TkmEngineStatus::esError);
}

TEST(PDFEngineFailures, FullDiskKeepsWhatWasWrittenAndTheEngineWritesTheNextDocumentWhole) {
  const std::string reference = Reference("doc.pdf");
  ASSERT_GT(reference.size(), 1000u);
  ASSERT_EQ(reference.substr(reference.size() - 5), "%%EOF");
  const std::int64_t size = static_cast<std::int64_t>(reference.size());
  // Inside the header (BeginDoc fails), inside the first page, inside the
  // fonts at the end, one byte short of the whole.
  for (std::int64_t limit : {std::int64_t{0}, std::int64_t{7}, std::int64_t{200}, size / 2, size - 300, size - 1}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    auto engine = NewEngine("doc.pdf");
    TkmPDFEngine& e = *engine;
    TFullDiskStream full(limit);
    e.GetPreferences().SetOutputToUserStream(true);
    e.SetUserStream(&full);
    try {
      WriteDocument(e);
      ADD_FAILURE() << "no error reached the caller";
    } catch (const EkmStreamError& error) {
      EXPECT_STREQ(error.what(), "disk full");
    }
    ExpectIdleAfterError(e);
    // The caller's stream holds exactly the bytes that fitted, as the whole
    // document would have begun.
    EXPECT_EQ(full.ToString(), reference.substr(0, static_cast<std::size_t>(limit)));
    // The same engine writes the next document exactly as a fresh one does:
    // nothing of the failed document (fonts, pages, objects) is left over.
    TMemoryStream good;
    e.SetUserStream(&good);
    WriteDocument(e);
    EXPECT_EQ(e.GetEngineStatus(), TkmEngineStatus::esFinished);
    EXPECT_TRUE(good.ToString() == reference) << "the document after a failure differs";
  }
}

// Every name in a folder.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct HandlerCase {
  const char* name;
  bool eachPage;
  std::function<void(TkmPDFEngine&)> arm;
};

class PDFEngineHandlerFailure : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(PDFEngineHandlerFailure, LeavesNoFileAndAReusableEngine) {
  const HandlerCase& c = GetParam();
  const std::string dir = MakeScratchDir(std::string("pdf-fail-") + c.name);
  const std::string path = dir + "/doc.pdf";
  std::ofstream(path) << "an older export";
  auto engine = NewEngine(path);
  TkmPDFEngine& e = *engine;
  e.GetPreferences().SetProcessAfterEachPage(c.eachPage);
  c.arm(e);
  EXPECT_THROW(WriteDocument(e), EkmError);
  ExpectIdleAfterError(e);
  // Neither the old file, nor a partial one, nor a temporary.
  EXPECT_TRUE(Names(dir).empty()) << Names(dir).front();

  e.OnBeforeBeginPage = nullptr;
  e.OnAfterEndPage = nullptr;
  e.OnBeforeEndDoc = nullptr;
  e.OnAfterBeginDoc = nullptr;
  e.GetPreferences().SetProcessAfterEachPage(false);
  WriteDocument(e);
  EXPECT_EQ(e.GetEngineStatus(), TkmEngineStatus::esFinished);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"doc.pdf"});
  EXPECT_TRUE(ReadWholeFile(path) == Reference(path)) << "the file after a failure differs";
  const CommandResult audit = RunCommand(ShellQuote(std::string(KM_TOOLS_DIR) + "/pdf-audit") + " " + ShellQuote(path));
  EXPECT_EQ(audit.ExitCode, 0) << audit.Output;
}

void Throw(TkmCustomDocumentEngine& e) {
  if (e.GetCurrentPage() == 2) throw EkmError("handler failed");
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, PDFEngineHandlerFailure,
    ::testing::Values(HandlerCase{"BeforeBeginPage", false, [](TkmPDFEngine& e) { e.OnBeforeBeginPage = Throw; }},
                      HandlerCase{"AfterEndPageEachPage", true, [](TkmPDFEngine& e) { e.OnAfterEndPage = Throw; }},
                      HandlerCase{"BeforeEndDoc", false,
                                  [](TkmPDFEngine& e) {
                                    e.OnBeforeEndDoc = [](TkmCustomDocumentEngine&) { throw EkmError("x"); };
                                  }},
                      HandlerCase{"AfterBeginDoc", false,
                                  [](TkmPDFEngine& e) {
                                    e.OnAfterBeginDoc = [](TkmCustomDocumentEngine&) { throw EkmError("x"); };
                                  }}),
    [](const ::testing::TestParamInfo<HandlerCase>& info) { return std::string(info.param.name); });

struct NameCase {
  const char* label;
  std::string fileName;  // "@" stands for the test's folder
  std::string message;
};

class PDFEngineBadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(PDFEngineBadName, IsRefusedWithAClearMessageAndNothingIsCreatedOrDeleted) {
  const NameCase& c = GetParam();
  const std::string dir = MakeScratchDir(std::string("pdf-name-") + c.label);
  fs::create_directory(dir + "/existing.pdf");
  auto expand = [&](std::string text) {
    for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir);
    return text;
  };
  const std::string name = expand(c.fileName);
  const bool cwdHadDotPdf = fs::exists(".pdf");
  auto engine = NewEngine(dir + "/unused.pdf");
  TkmPDFEngine& e = *engine;
  e.SetFileName(name);
  try {
    e.BeginDoc();
    ADD_FAILURE() << "no error";
  } catch (const EFileCreateError& error) {
    EXPECT_EQ(error.Message(), expand(c.message));
  }
  EXPECT_EQ(e.GetEngineStatus(), TkmEngineStatus::esError);
  EXPECT_FALSE(e.GetIsDocumentStarted());
  EXPECT_EQ(Names(dir), std::vector<std::string>{"existing.pdf"});
  EXPECT_TRUE(fs::is_directory(dir + "/existing.pdf"));
  EXPECT_EQ(fs::exists(".pdf"), cwdHadDotPdf);
  // A good name afterwards works.
  e.SetFileName(dir + "/good");
  WriteDocument(e);
  EXPECT_EQ(e.GetEngineStatus(), TkmEngineStatus::esFinished);
  EXPECT_TRUE(fs::is_regular_file(dir + "/good.pdf"));
}

const std::string kTitle = "File could not be created!\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Names, PDFEngineBadName,
    ::testing::Values(
        NameCase{"empty", "", kTitle + "No file name was given"},
        NameCase{"extension_only", ".pdf", kTitle + "No file name was given"},
        NameCase{"folder_only", "@/", kTitle + "The file name \"@/.pdf\" names a folder, not a file"},
        NameCase{"folder_with_extension", "@/.PDF", kTitle + "The file name \"@/.pdf\" names a folder, not a file"},
        NameCase{"existing_folder", "@/existing",
                 kTitle + "Cannot create file \"@/existing.pdf\": a folder of that name exists"},
        NameCase{"missing_folder", "@/missing/doc",
                 "File could not be created!\r\n\r\nPossible cause: It could be in use by some other application"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace km
