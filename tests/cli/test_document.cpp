// A document of emf2pdf in the process: each page takes its picture's frame
// as its size, and a document of several pictures gets one table-of-contents
// entry per page, named after the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kmCodePage.h"
#include "kmEmf2PdfDocument.h"
#include "kmEmf2PdfInput.h"
#include "kmFileBytes.h"

namespace km {
namespace {

namespace fs = std::filesystem;

// Lists the corpus directory, sorts the paths so the picks do not depend on the directory's
// listing order, and keeps the first count of them; with fewer files present it returns all it
// found, and the caller's size assertion reports the shortfall.
std::vector<std::string> RealFiles(std::size_t count) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(fs::path(KM_CORPUS_DIR) / "emf" / "real"))
    files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  files.resize(std::min(count, files.size()));
  return files;
}

TEST(Emf2PdfDocument, OneBookmarkPerPageNamedAfterItsFile) {
  const auto files = RealFiles(3);
  ASSERT_EQ(files.size(), 3u) << "the shared corpus is missing under " << KM_CORPUS_DIR;
  // The parser refuses a list with no output, so "-o x.pdf" is there only to get the options
  // accepted; the pictures are added one by one below.
  const TEmf2PdfOptions options = ParseEmf2PdfArguments(std::vector<std::string>{files[0], "-o", "x.pdf"});
  // The flag is true here and false in OnePictureNoBookmark, and the table-of-contents checks of
  // the two tests differ accordingly.
  TEmf2PdfDocument document(options, true);
  for (const std::string& file : files) {
    TEmf2PdfPicture picture;
    std::string reason;
    ASSERT_TRUE(LoadEmf2PdfPicture(file, picture, reason)) << file << ": " << reason;
    document.AddPage(picture, fs::path(file).filename().string());
    // The page opened for it has the frame's size (points in, points out).
    const TkmPageItem* page = document.Engine().GetPages(document.Engine().GetCurrentPage() - 1);
    ASSERT_NE(page, nullptr);
    TkmPageSettings size;
    // The settings are copied and given the engine's conversion factor before width and height are
    // read, so they can be compared with the picture's sizes.
    size.Assign(page->GetSettings());
    size.SetNativeFactor(document.Engine().GetNativeConversionFactor());
    EXPECT_NEAR(size.GetWidth(), picture.WidthPt, 1e-6);
    EXPECT_NEAR(size.GetHeight(), picture.HeightPt, 1e-6);
  }
  const TkmTOCItemList* toc = document.Engine().GetTOCItemList();
  ASSERT_NE(toc, nullptr);
  // One entry for each added page and no more.
  ASSERT_EQ(toc->size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(WideToUtf8((*toc)[i]->GetTitle()), fs::path(files[i]).filename().string());
    // Page numbers count from 1, so the third file's entry points to page 3.
    EXPECT_EQ((*toc)[i]->GetPageNumber(), static_cast<int>(i) + 1);
    // Every entry has the same parent value, -1, so none is nested under another.
    EXPECT_EQ((*toc)[i]->GetParentNode(), -1);
  }
  document.Finish();
  // The bytes are read only after Finish; with no --pdf-version the engine is set to PDF 1.4,
  // hence this header.
  EXPECT_TRUE(document.Bytes().ToString().starts_with("%PDF-1.4"));
  EXPECT_EQ(document.Pages(), files.size());
}

TEST(Emf2PdfDocument, OnePictureNoBookmark) {
  const auto files = RealFiles(1);
  ASSERT_EQ(files.size(), 1u);
  const TEmf2PdfOptions options = ParseEmf2PdfArguments(std::vector<std::string>{files[0], "-o", "x.pdf"});
  TEmf2PdfDocument document(options, false);
  TEmf2PdfPicture picture;
  std::string reason;
  // This time the picture is checked from bytes read into memory rather than loaded from a path.
  ASSERT_TRUE(CheckEmf2PdfPicture(ReadFileBytes(files[0]), picture, reason)) << reason;
  document.AddPage(picture, "ignored");
  ASSERT_NE(document.Engine().GetTOCItemList(), nullptr);
  // With bookmarks off, the list exists but holds no entries, so the name passed to AddPage is not
  // used for one.
  EXPECT_TRUE(document.Engine().GetTOCItemList()->empty());
  document.Finish();
}

}  // namespace
}  // namespace km
