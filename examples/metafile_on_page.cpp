// An enhanced metafile placed on an A4 page under a caption, scaled to the
// width of the text area with its proportions kept.
//
//   metafile_on_page IN.emf [OUT.pdf]
//
// (The emf2pdf command does the same for many files at once.)
#include <kmdoc/kmdoc.h>

#include <algorithm>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: metafile_on_page IN.emf [OUT.pdf]\n");
    return 2;
  }
  const std::string in = argv[1];
  const std::string out = argc > 2 ? argv[2] : "metafile_on_page.pdf";
  try {
    km::TMetafile picture;
    picture.LoadFromBytes(km::ReadFileBytes(in));  // throws for anything but an EMF

    km::TkmPDFEngine pdf;
    pdf.GetPreferences().SetShowSetupDialog(false);
    pdf.GetPreferences().SetOpenAfterCreate(false);
    pdf.GetPreferences().SetEmbedTrueTypeFonts(km::TkmTTFontEmbedding::etfSubset);
    pdf.SetMeasurementUnit(km::TkmUnitType::muMM);
    pdf.GetPage().SetPaperSize(km::TkmPaperSize::A4);
    std::string name = out;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) name.resize(name.size() - 4);
    pdf.SetFileName(name);

    pdf.BeginDoc();
    pdf.GetFont().SetName(u"DejaVu Sans");
    pdf.GetFont().SetSize(12);
    pdf.TextOut(20, 20, km::Utf8ToWide("Figure 1: " + in.substr(in.find_last_of('/') + 1)));
    // The picture's frame is kept in hundredths of a millimetre.
    const double width = picture.GetMMWidth() / 100.0, height = picture.GetMMHeight() / 100.0;
    const double scale = std::min(170.0 / width, 240.0 / height);
    pdf.PlayMetafile(km::TkmRect{20, 30, 20 + width * scale, 30 + height * scale}, picture);
    pdf.EndDoc();
  } catch (const km::EkmError& e) {
    std::fprintf(stderr, "metafile_on_page: %s\n", e.what());
    return 1;
  }
  std::printf("Wrote %s\n", out.c_str());
  return 0;
}
