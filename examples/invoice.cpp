// A one-page invoice drawn with shapes and text boxes.
//
//   invoice [OUT.pdf]
#include <kmdoc/kmdoc.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Line {
  std::u16string item;
  int quantity;
  int cents;  // unit price
};

std::u16string Money(long cents) {
  std::string text = std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100);
  return km::Utf8ToWide(text + " EUR");
}

}  // namespace

int main(int argc, char** argv) {
  // Without an argument the PDF goes to invoice.pdf in the working directory.
  const std::string out = argc > 1 ? argv[1] : "invoice.pdf";
  try {
    km::TkmPDFEngine pdf;
    pdf.GetPreferences().SetShowSetupDialog(false);
    pdf.GetPreferences().SetOpenAfterCreate(false);
    pdf.GetPreferences().SetEmbedTrueTypeFonts(km::TkmTTFontEmbedding::etfSubset);
    pdf.SetMeasurementUnit(km::TkmUnitType::muMM);
    pdf.GetPage().SetPaperSize(km::TkmPaperSize::A4);
    pdf.GetDocInfo().SetTitle(u"Invoice 2024-0042");
    // A caller's stream instead of a file: the PDF lands in memory.
    km::TMemoryStream bytes;
    pdf.GetPreferences().SetOutputToUserStream(true);
    // The engine gets a pointer to bytes, which lives until the end of the try block, after
    // EndDoc, where its contents are copied to the file.
    pdf.SetUserStream(&bytes);

    // From here on every coordinate is in millimetres, the unit set above.
    pdf.BeginDoc();
    pdf.GetFont().SetName(u"Liberation Sans");
    // Text boxes draw a border on every side unless told otherwise; this
    // page draws its own lines.
    km::TkmFrame& frame = pdf.GetFrame();
    frame.SetIsLeft(false);
    frame.SetIsRight(false);
    frame.SetIsTop(false);
    frame.SetIsBottom(false);

    // Header band: a filled rectangle with the title on it.
    pdf.GetBrush().SetColor(km::RGB(0x2E, 0x4A, 0x7A));
    pdf.GetPen().SetColor(km::RGB(0x2E, 0x4A, 0x7A));
    // The last argument true fills the band with the brush; the total box further down passes
    // false and draws only its outline.
    pdf.Rectangle(15, 15, 195, 35, true);
    pdf.GetFont().SetSize(20);
    pdf.GetFont().SetColor(km::clWhite);
    // The text boxes are drawn with a clear brush, here and after the grey heading fill, so they
    // sit on top of the filled rectangles.
    pdf.GetBrush().SetStyle(km::TBrushStyle::bsClear);
    pdf.TextBox(km::TkmRect{20, 15, 190, 35}, u"INVOICE", km::TkmHAlignment::haLeft, km::TkmVAlignment::vaCenter);
    pdf.GetFont().SetSize(10);
    // Same rectangle as the title, aligned right, so both share the band; "\n" puts the date on a
    // second line.
    pdf.TextBox(km::TkmRect{20, 15, 190, 35}, u"No. 2024-0042\n12 March 2024", km::TkmHAlignment::haRight,
                km::TkmVAlignment::vaCenter);

    // Addresses.
    pdf.GetFont().SetColor(km::clBlack);
    pdf.TextBox(km::TkmRect{15, 45, 100, 75}, u"Harbour Tools Ltd\n4 Quay Street\nGalway", km::TkmHAlignment::haLeft,
                km::TkmVAlignment::vaTop);
    pdf.TextBox(km::TkmRect{110, 45, 195, 75}, u"Bill to:\nMüller & Søn GmbH\nHauptstraße 1, Köln",
                km::TkmHAlignment::haLeft, km::TkmVAlignment::vaTop);

    // The table: a grey heading row, one row per line, a rule under each.
    const std::vector<Line> lines = {
        {u"Hex keys, set of 9", 4, 1250}, {u"Torque wrench 40–200 Nm", 1, 8990}, {u"Bench vice 125 mm", 2, 4575}};
    // Five edges bound four columns, and each cell is inset 2 mm from both of its edges: Qty spans
    // 112 to 133.
    const double columns[] = {15, 110, 135, 165, 195};
    // y is the top of the current row: the heading is 85 to 93, and the three item rows are 93 to
    // 101, 101 to 109 and 109 to 117.
    double y = 85;
    pdf.GetBrush().SetStyle(km::TBrushStyle::bsSolid);
    pdf.GetBrush().SetColor(km::RGB(0xE6, 0xE6, 0xE6));
    pdf.GetPen().SetColor(km::RGB(0xE6, 0xE6, 0xE6));
    pdf.Rectangle(15, y, 195, y + 8, true);
    pdf.GetBrush().SetStyle(km::TBrushStyle::bsClear);
    const std::u16string heads[] = {u"Item", u"Qty", u"Unit price", u"Amount"};
    // Only the Item column aligns left; the number columns align right so that their digits line
    // up.
    for (int c = 0; c < 4; ++c)
      pdf.TextBox(km::TkmRect{columns[c] + 2, y, columns[c + 1] - 2, y + 8}, heads[c],
                  c == 0 ? km::TkmHAlignment::haLeft : km::TkmHAlignment::haRight, km::TkmVAlignment::vaCenter);
    pdf.GetPen().SetColor(km::RGB(0x99, 0x99, 0x99));
    long total = 0;
    for (const Line& line : lines) {
      y += 8;
      // The quantity is widened to long before the multiplication, so the product and the running
      // total are computed in long.
      const long amount = static_cast<long>(line.quantity) * line.cents;
      total += amount;
      const std::u16string cells[] = {line.item, km::Utf8ToWide(std::to_string(line.quantity)), Money(line.cents),
                                      Money(amount)};
      for (int c = 0; c < 4; ++c)
        pdf.TextBox(km::TkmRect{columns[c] + 2, y, columns[c + 1] - 2, y + 8}, cells[c],
                    c == 0 ? km::TkmHAlignment::haLeft : km::TkmHAlignment::haRight, km::TkmVAlignment::vaCenter);
      pdf.Line(15, y + 8, 195, y + 8);
    }

    // The total in a framed box.
    y += 14;
    pdf.GetPen().SetColor(km::RGB(0x2E, 0x4A, 0x7A));
    pdf.GetPen().SetWidth(2);
    pdf.Rectangle(135, y, 195, y + 10, false);
    pdf.GetFont().SetStyle(km::TFontStyles{km::TFontStyle::fsBold});
    pdf.TextBox(km::TkmRect{137, y, 193, y + 10}, u"Total: " + Money(total), km::TkmHAlignment::haRight,
                km::TkmVAlignment::vaCenter);
    pdf.EndDoc();

    // The stream now holds the finished PDF and is written in binary; a failed open, a short write
    // or a failed close each report and exit with 1.
    std::FILE* file = std::fopen(out.c_str(), "wb");
    if (!file || std::fwrite(bytes.Memory(), 1, static_cast<std::size_t>(bytes.GetSize()), file) !=
                     static_cast<std::size_t>(bytes.GetSize()) || std::fclose(file) != 0) {
      std::fprintf(stderr, "invoice: cannot write %s\n", out.c_str());
      return 1;
    }
  } catch (const km::EkmError& e) {
    // Errors thrown by the engine while building the document end the program with status 1.
    std::fprintf(stderr, "invoice: %s\n", e.what());
    return 1;
  }
  std::printf("Wrote %s\n", out.c_str());
  return 0;
}
