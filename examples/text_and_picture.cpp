// Text in four scripts and a picture on one A4 page.
//
//   text_and_picture [OUT.pdf]
//
// Builds against the installed library: find_package(kmdoc) and kmdoc::kmdoc
// in CMake, or `pkg-config --cflags --libs kmdoc` with -std=c++20.
#include <kmdoc/kmdoc.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  const std::string out = argc > 1 ? argv[1] : "text_and_picture.pdf";
  try {
    km::TkmPDFEngine pdf;
    // The settings a program usually changes from the component's defaults:
    // no setup dialog, no viewer started after writing, fonts embedded (as
    // subsets) so that the PDF shows the same text everywhere, lengths in
    // millimetres, and the output file (".pdf" is added to the name).
    pdf.GetPreferences().SetShowSetupDialog(false);
    pdf.GetPreferences().SetOpenAfterCreate(false);
    pdf.GetPreferences().SetEmbedTrueTypeFonts(km::TkmTTFontEmbedding::etfSubset);
    pdf.SetMeasurementUnit(km::TkmUnitType::muMM);
    pdf.GetPage().SetPaperSize(km::TkmPaperSize::A4);
    pdf.GetDocInfo().SetTitle(u"Four scripts and a picture");
    std::string name = out;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) name.resize(name.size() - 4);
    pdf.SetFileName(name);

    pdf.BeginDoc();
    pdf.GetFont().SetName(u"DejaVu Sans");
    pdf.GetFont().SetSize(14);
    pdf.TextOut(20, 20, u"Latin: The quick brown fox jumps over the lazy dog.");
    pdf.TextOut(20, 30, u"Greek: \u0397 \u03b3\u03c1\u03ae\u03b3\u03bf\u03c1\u03b7 \u03ba\u03b1\u03c6\u03ad "
                        u"\u03b1\u03bb\u03b5\u03c0\u03bf\u03cd.");
    // Arabic is laid out right to left by the engine.
    pdf.TextOut(20, 40, u"Arabic: \u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645");
    // A face with CJK glyphs; UTF-8 text converts with Utf8ToWide.
    pdf.GetFont().SetName(u"WenQuanYi Zen Hei");
    pdf.TextOut(20, 50, km::Utf8ToWide("CJK: 你好，世界。こんにちは。"));

    // A picture made in the program: a 64 x 64 colour gradient, drawn 60 mm
    // wide. Pictures from files load with LoadFromBytes(ReadFileBytes(path))
    // on a TPngImage, TJPEGImage or TBitmap.
    km::TBitmap picture(64, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) picture.SetPixel(x, y, km::RGB(x * 4, y * 4, 160));
    pdf.GetImageSettings().SetOutputImageFormat(km::TkmOutputImageFormat::ifPNG);
    pdf.DrawImage(km::TkmRect{20, 65, 80, 125}, picture);
    pdf.EndDoc();
  } catch (const km::EkmError& e) {
    std::fprintf(stderr, "text_and_picture: %s\n", e.what());
    return 1;
  }
  std::printf("Wrote %s\n", out.c_str());
  return 0;
}
