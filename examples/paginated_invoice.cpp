// A two-page invoice: a paragraph of terms that flows from the top of the
// page, and a table of items that the engine splits over the pages, with its
// column titles at the top of each page and the page number in the footer.
//
//   paginated_invoice [OUT.pdf]
#include <kmdoc/kmdoc.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::u16string Money(long cents) {
  std::string text = std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100);
  return km::Utf8ToWide(text);
}

struct Line {
  std::u16string item;
  int quantity;
  long cents;  // unit price
};

// 45 lines: more than one page holds.
std::vector<Line> Lines() {
  const std::u16string names[] = {u"Hex key", u"Socket", u"Spanner", u"Screwdriver", u"File", u"Chisel", u"Clamp",
                                  u"Drill bit", u"Saw blade"};
  std::vector<Line> lines;
  for (int i = 0; i < 45; ++i) {
    const std::u16string size = km::Utf8ToWide(std::to_string(4 + i % 12) + " mm");
    lines.push_back({names[i % 9] + u", " + size, 1 + i % 5, 250 + 135L * (i % 17)});
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string out = argc > 1 ? argv[1] : "paginated_invoice.pdf";
  try {
    km::TkmPDFEngine pdf;
    pdf.GetPreferences().SetShowSetupDialog(false);
    pdf.GetPreferences().SetOpenAfterCreate(false);
    pdf.GetPreferences().SetEmbedTrueTypeFonts(km::TkmTTFontEmbedding::etfSubset);
    pdf.SetMeasurementUnit(km::TkmUnitType::muMM);
    km::TkmPageSettings& page = pdf.GetPage();
    page.SetPaperSize(km::TkmPaperSize::A4);
    page.SetLeftMargin(20);
    page.SetRightMargin(20);
    page.SetTopMargin(15);
    page.SetBottomMargin(10);
    page.SetFooterHeight(10);
    pdf.GetDocInfo().SetTitle(u"Invoice 2024-0043");
    std::string name = out;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) name.resize(name.size() - 4);
    pdf.SetFileName(name);

    pdf.BeginDoc();
    pdf.GetFont().SetName(u"Liberation Sans");
    pdf.GetFont().SetSize(10);

    // The footer band is drawn on every page; "<%Pg#%>" and "<%PgCnt%>"
    // become each page's number and the page count.
    pdf.BeginFooter();
    pdf.TextOut(0, 2, u"Invoice 2024-0043, page <%Pg#%> of <%PgCnt%>");
    pdf.EndFooter();

    // Paragraphs flow down the page from its top; each one starts below the
    // one before. The text formatting is taken when a paragraph begins.
    km::TkmTextFormatting heading;
    heading.SetAlignment(km::TkmHAlignment::haLeft);
    pdf.SetTextFormatting(heading);
    pdf.GetFont().SetSize(18);
    pdf.GetFont().SetStyle(km::TFontStyles{km::TFontStyle::fsBold});
    pdf.BeginPara();
    pdf.TextOut(u"INVOICE 2024-0043");
    pdf.EndPara();

    km::TkmTextFormatting terms;
    terms.SetAlignment(km::TkmHAlignment::haJustify);
    terms.SetBeforeSpace(4);  // millimetres, like every length here
    terms.SetLeftIndent(5);
    terms.SetRightIndent(5);
    terms.SetLineSpacing(1.2);
    pdf.SetTextFormatting(terms);
    pdf.GetFont().SetSize(10);
    pdf.GetFont().SetStyle(km::TFontStyles{});
    pdf.BeginPara();
    pdf.TextOut(u"Harbour Tools Ltd, 4 Quay Street, Galway, delivered the goods listed below to "
                u"M\u00fcller & S\u00f8n GmbH, Hauptstra\u00dfe 1, K\u00f6ln. ");
    // A second call runs on in the same paragraph.
    pdf.TextOut(u"Payment is due within thirty days of the invoice date without deduction. Goods remain "
                u"our property until paid in full. Please quote the invoice number with your payment.");
    pdf.EndPara();

    // The table starts 6 mm below the paragraphs. Settings lengths are in
    // the measurement unit; a column width set through the column list is in
    // native units (screen pixels), hence the conversion factor.
    km::TkmTableSettings& table = pdf.GetTableSettings();
    table.SetRowHeight(7);
    table.SetTitleHeight(8);
    table.SetInternalMargin(km::TkmRect{1.5, 1.5, 1.5, 1.5});
    table.SetEnableTitle(true);
    table.SetRepeatTitle(true);  // the titles head every page of the table
    pdf.GetPen().SetColor(km::RGB(0x99, 0x99, 0x99));
    pdf.GetBrush().SetColor(km::clWhite);
    const std::vector<Line> lines = Lines();
    const int totalRow = static_cast<int>(lines.size());
    // Cells are coloured as they are drawn: grey titles, a bold total.
    pdf.OnCellDraw = [totalRow](km::TkmCustomDocumentEngine&, int row, int, km::TPen&, km::TBrush& brush,
                                km::TFont& font, km::TkmFrame&, km::TkmHAlignment&) {
      if (row == -1) brush.SetColor(km::RGB(0xE6, 0xE6, 0xE6));
      if (row == -1 || row == totalRow) font.SetStyle(km::TFontStyles{km::TFontStyle::fsBold});
    };
    const double top = pdf.GetCurrentOffsetY() / pdf.GetNativeConversionFactor() + 6;
    km::TkmColumnList& columns = *pdf.BeginTable(0, top, 4);
    const char16_t* titles[] = {u"Item", u"Qty", u"Unit price", u"Amount"};
    const double widths[] = {85, 20, 32, 33};
    for (int c = 0; c < 4; ++c) {
      columns[c]->SetTitle(titles[c]);
      columns[c]->SetWidth(widths[c] * pdf.GetNativeConversionFactor());
      if (c > 0) columns[c]->SetAlignment(km::TkmHAlignment::haRight);
    }
    long total = 0;
    for (const Line& line : lines) {
      pdf.NewRow();
      const long amount = line.quantity * line.cents;
      total += amount;
      pdf.TextOut(0, line.item);
      pdf.TextOut(1, km::Utf8ToWide(std::to_string(line.quantity)));
      pdf.TextOut(2, Money(line.cents));
      pdf.TextOut(3, Money(amount));
    }
    pdf.NewRow();
    pdf.TextOut(0, u"Total (EUR)");
    pdf.TextOut(3, Money(total));
    // Here the table is split: rows that do not fit go on new pages.
    pdf.EndTable();
    pdf.EndDoc();
  } catch (const km::EkmError& e) {
    std::fprintf(stderr, "paginated_invoice: %s\n", e.what());
    return 1;
  }
  std::printf("Wrote %s\n", out.c_str());
  return 0;
}
