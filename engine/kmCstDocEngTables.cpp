// Tables: rows of cells collected between BeginTable and EndTable, split over
// pages by EndTable and laid out as rectangles, lines, text and pictures when
// each page is encoded.
//
// EndTable numbers the table by the count of tables ended before it, hands it
// to the engine (FTables) and leaves on each page a TkmTablePageItem that
// names the table and which of its pages that is. Encoding reads the rows of
// that page from RowsOnPage; nothing depends on the order in which pages are
// encoded or on which pages are encoded at all.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kmCstDocEng.h"
#include "kmMath.h"

namespace km {

namespace {

// Lengths the layout computes with: a value that is not a finite number
// counts as 0, and no length reaches past a hundred million units, so that
// sums of a few of them still round into the integer range.
constexpr double kMaxLength = 1e8;

double Bounded(double v) { return std::isfinite(v) ? std::clamp(v, -kMaxLength, kMaxLength) : 0.0; }
double RoundBounded(double v) { return std::nearbyint(Bounded(v)); }
TkmRect BoundedMargin(const TkmTableSettings& settings) {
  const TkmRect& m = settings.NativeInternalMargin();
  return kmRect(Bounded(m.Left), Bounded(m.Top), Bounded(m.Right), Bounded(m.Bottom));
}

// Row heights are whole units kept unsigned: below 1/2 (or not a number) is
// 0, and the largest is 2^32 - 1.
std::uint32_t ToRowHeight(double v) {
  if (!(v > 0)) return 0;
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  if (v >= kMax) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::nearbyint(v));
}

}  // namespace

// ---------------------------------------------------------------------------
// Bookkeeping

const TkmTableItem* TkmCustomDocumentEngine::GetTables(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(FTables.size())) return nullptr;
  return FTables[static_cast<std::size_t>(Index)].Table.get();
}

std::vector<int> TkmCustomDocumentEngine::GetRowsOnPage(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(RowsOnPage.size())) return {};
  return RowsOnPage[static_cast<std::size_t>(Index)];
}

bool TkmCustomDocumentEngine::GetTableOnLastpage(int Index) const {
  return Index >= 0 && Index < static_cast<int>(TableOnLastpage.size()) && TableOnLastpage[static_cast<std::size_t>(Index)];
}

void TkmCustomDocumentEngine::FreeParagraphsAndTables() {
  FParagraphItem.reset();
  FIsParagraphStarted = false;
  FParaItem.clear();
  SetParaContinuationsInUse();
  FTableItem.reset();
  FIsTableStarted = false;
  FTables.clear();
}

void TkmCustomDocumentEngine::AddTablePage(int T, int TablePage) {
  if (!FCurrentDocumentItemList) return;
  ++FTables[static_cast<std::size_t>(T)].References;
  AddDocumentItem(std::make_unique<TkmTablePageItem>(T, TablePage));
}

void TkmCustomDocumentEngine::ReleaseTablePage(const TkmTablePageItem& AObject) {
  const int t = AObject.GetTableIndex();
  if (t < 0 || t >= static_cast<int>(FTables.size())) return;
  TkmOwnedTable& owned = FTables[static_cast<std::size_t>(t)];
  if (owned.References > 0) --owned.References;
  if (owned.References == 0 && owned.Ended) owned.Table.reset();
}

void TkmCustomDocumentEngine::EndTableOwnership(int T, const TkmTableItem* Table) {
  // The document may have ended while a page was being changed.
  if (T < 0 || T >= static_cast<int>(FTables.size())) return;
  TkmOwnedTable& owned = FTables[static_cast<std::size_t>(T)];
  if (owned.Table.get() != Table) return;
  owned.Ended = true;
  if (owned.References == 0) owned.Table.reset();
}

TkmCustomDocumentEngine::TkmContentArea TkmCustomDocumentEngine::ContentArea(const TkmPageItem* Page) const {
  const TkmPageSettings& s = Page ? Page->GetSettings() : *FPage;
  const double top = s.NativeTopMargin() + s.NativeHeaderHeight();
  const double bottom = s.NativeHeight() - s.NativeBottomMargin() - s.NativeFooterHeight();
  return TkmContentArea{top, bottom, bottom - top};
}

// ---------------------------------------------------------------------------
// Recording

TkmColumnList* TkmCustomDocumentEngine::BeginTable(double X, double Y, int NoColumns) {
  if (!FIsDocumentStarted) return nullptr;
  const double x = NativeXPos(X) + FBandRect.Left;
  const double y = NativeYPos(Y) + FBandRect.Top;
  auto table = std::make_unique<TkmTableItem>(NoColumns, this);
  table->SetSettings(*FTableSettings);
  table->SetX(x);
  table->SetY(y);
  table->SetMaxWidth(FBandRect.Right - x);
  table->SetMaxHeight(FBandRect.Bottom - y);
  table->SetFont(FFont);
  table->SetPen(FPen);
  table->SetBrush(FBrush);
  FTableItem = std::move(table);
  FIsTableStarted = true;
  return &FTableItem->GetColumnsList();
}

double TkmCustomDocumentEngine::StartTableRow(TkmTableItem& Table) {
  Table.GetRowItems().push_back(std::make_unique<TkmItemList>());
  const double above = Table.CalculateRowHeight();
  Table.SetRowCount(Table.GetRowCount() + 1);
  return above;
}

double TkmCustomDocumentEngine::TableRowRoom(const TkmTableItem& Table) const {
  const TkmPageSettings& s = *FPage;
  return s.NativeHeight() - s.NativeTopMargin() - s.NativeBottomMargin() - s.NativeHeaderHeight() -
         s.NativeFooterHeight() - Table.GetSettings().NativeTitleHeight();
}

double TkmCustomDocumentEngine::FinishTableRow(TkmTableItem& Table, double RowsAbove, std::uint32_t RowHeight) {
  Table.GetRowHeights().push_back(RowHeight);
  return (FBandRect.Bottom - Table.GetY() - RowsAbove - RowHeight) / FNativeConversionFactor;
}

double TkmCustomDocumentEngine::NewRow(double Height) {
  if (!FIsTableStarted || !FTableItem) return -1 / FNativeConversionFactor;
  TkmTableItem& table = *FTableItem;
  const double above = StartTableRow(table);
  const double room = TableRowRoom(table);
  const double height = Height * FNativeConversionFactor > room ? std::floor(room) : NativeYPos(Height);
  return FinishTableRow(table, above, ToRowHeight(height));
}

// A default row taller than a page's room lowers the table's row height for
// this and every later row.
double TkmCustomDocumentEngine::NewRow() {
  if (!FIsTableStarted || !FTableItem) return -1 / FNativeConversionFactor;
  TkmTableItem& table = *FTableItem;
  const double above = StartTableRow(table);
  const double room = TableRowRoom(table);
  TkmTableSettings& settings = table.GetSettings();
  if (settings.NativeRowHeight() > room) settings.SetRowHeight(room - 1);
  return FinishTableRow(table, above, ToRowHeight(settings.NativeRowHeight()));
}

TkmCustomDocumentEngine::TkmCellTarget TkmCustomDocumentEngine::CurrentCell(int ColumnNo) {
  if (!FIsTableStarted || !FTableItem) return {};
  TkmTableItem& table = *FTableItem;
  const int row = table.GetRowCount();
  TkmColumn* column = table.GetColumns(ColumnNo);
  TkmItemList* cells = table.GetRowItemsList(row);
  if (!column || !cells || row >= static_cast<int>(table.GetRowHeights().size())) return {};
  return {&table, column, cells, &table.GetRowHeights()[static_cast<std::size_t>(row)], row};
}

void TkmCustomDocumentEngine::TextOut(int ColumnNo, const std::u16string& Text) {
  if (!CanRecordText()) return;
  // First, as a caller's variable handler may record.
  const std::u16string text = ReplacePlaceHolders(Text, false);
  const TkmCellTarget cell = CurrentCell(ColumnNo);
  if (!cell.Table) return;
  auto item = std::make_unique<TkmTextItem>();
  item->SetX(ColumnNo);
  item->SetY(cell.Row);
  item->SetFont(FFont);
  item->SetBrush(FBrush);
  item->SetBiDiMode(FBiDiMode);
  const TkmTableSettings& settings = cell.Table->GetSettings();
  const TkmRect M = BoundedMargin(settings);
  const double marginX = std::nearbyint(M.Left) + std::nearbyint(M.Right);
  const double width = RoundBounded(cell.Column->GetWidth()) - marginX;
  const bool autoAdjust = settings.GetAutoAdjustColumnWidth();
  const double r =
      WrapTextIntoLines(text, width, width, item->GetLines(), autoAdjust, item->GetFont());
  if (autoAdjust && r + marginX > cell.Column->GetWidth()) cell.Column->SetWidth(r + marginX);
  const double h = RoundBounded(LineHeight(item->GetFont()) * item->GetLines().Count()) + std::nearbyint(M.Top) +
                   std::nearbyint(M.Bottom);
  if (h > *cell.RowHeight) *cell.RowHeight = ToRowHeight(h);
  cell.Cells->push_back(std::move(item));
}

void TkmCustomDocumentEngine::DrawImage(int ColumnNo, double Width, double Height, const TGraphic& AGraphic) {
  if (!CanRecordImage()) return;
  const TkmCellTarget cell = CurrentCell(ColumnNo);
  if (!cell.Table) return;
  const int index = AddImageAsResource(AGraphic, FPreferences->GetUseImagesAsResources());
  if (GetGraphicResource(index) == nullptr) return;  // the picture was refused
  std::unique_ptr<TkmImageItem> item = NewImageItem(TkmRect{});
  item->SetBrush(FBrush);
  item->SetIndexNo(index);
  item->SetX(ColumnNo);
  item->SetY(cell.Row);
  // Picture sizes below 0 count as 0.
  const bool autoSize = FImageSettings->GetAutoSize();
  const double pw = std::max(0.0, Bounded(autoSize ? AGraphic.GetWidth() : NativeXPos(Width)));
  const double ph = std::max(0.0, Bounded(autoSize ? AGraphic.GetHeight() : NativeYPos(Height)));
  const TkmTableSettings& settings = cell.Table->GetSettings();
  const TkmRect M = BoundedMargin(settings);
  double cw = std::nearbyint(M.Left + M.Right + pw);
  double ch = std::nearbyint(M.Top + M.Bottom + ph);
  const double columnWidth = Bounded(cell.Column->GetWidth());
  if (!settings.GetAutoAdjustColumnWidth()) {
    if (cw > columnWidth) {
      cw = std::nearbyint(columnWidth);
      // The picture keeps its proportions; one of no width has none to keep.
      if (pw > 0) ch = std::nearbyint((cw - M.Left - M.Right) * ph / pw + M.Top + M.Bottom);
    }
  } else if (cw > columnWidth) {
    cell.Column->SetWidth(cw);
  }
  if (ch > *cell.RowHeight) *cell.RowHeight = ToRowHeight(ch);
  item->GetSettings().SetAutoSize(false);
  item->SetWidth(cw - M.Left - M.Right);
  item->SetHeight(ch - M.Top - M.Bottom);
  cell.Cells->push_back(std::move(item));
}

void TkmCustomDocumentEngine::EndTable() {
  if (!FIsDocumentStarted || !FIsTableStarted || !FTableItem) return;
  const int t = static_cast<int>(FTables.size());
  if (t == 0) {  // the first table of the document
    RowsOnPage.clear();
    TableOnLastpage.clear();
  }
  TkmTableItem* table = FTableItem.get();
  table->SetTableIndex(t);
  FTables.push_back(TkmOwnedTable{std::move(FTableItem), 0, false});
  // Closed from here on: the page changes of the split see no open table.
  FIsTableStarted = false;
  FTablenumber = t;
  RowsOnPage.resize(static_cast<std::size_t>(t) + 2);
  RowsOnPage[static_cast<std::size_t>(t)] = {FCurrentPage};
  RowsOnPage[static_cast<std::size_t>(t) + 1].clear();
  TableOnLastpage.resize(static_cast<std::size_t>(t) + 2);
  TableOnLastpage[static_cast<std::size_t>(t)] = false;
  TableOnLastpage[static_cast<std::size_t>(t) + 1] = false;
  struct Done {
    TkmCustomDocumentEngine& engine;
    int t;
    const TkmTableItem* table;
    ~Done() { engine.EndTableOwnership(t, table); }
  } done{*this, t, table};
  SplitTable(t, *table);
}

// Rows go on the page while they end above the content area's bottom. A row
// taller than the content area is cut to it; every page the split makes takes
// at least one row, so the split always ends.
void TkmCustomDocumentEngine::SplitTable(int T, TkmTableItem& Table) {
  // RowsOnPage is looked up anew each time: a page change runs callers'
  // handlers, which may end other tables.
  auto rowsOnPage = [&]() -> std::vector<int>& { return RowsOnPage[static_cast<std::size_t>(T)]; };
  auto& heights = Table.GetRowHeights();
  const TkmTableSettings& settings = Table.GetSettings();
  const bool inBand = FBandType != TkmBandType::btContent;
  const double titleHeight = settings.GetEnableTitle() ? Bounded(settings.NativeTitleHeight()) : 0.0;
  const bool repeatTitle = settings.GetEnableTitle() && settings.GetRepeatTitle();
  TkmContentArea area = ContentArea(CurrentPageItem());
  double c = Table.GetY() + titleHeight;
  int n = 0;
  int tablePage = 1;
  bool freshPage = false;
  const int last = std::min(Table.GetRowCount(), static_cast<int>(heights.size()) - 1);
  for (int j = 0; j <= last; ++j) {
    const double h = heights[static_cast<std::size_t>(j)];
    c += h;
    if (area.HasRoom() && area.Height < h) heights[static_cast<std::size_t>(j)] = ToRowHeight(std::floor(area.Height));
    if (inBand || c <= area.Bottom || (freshPage && n == 0)) {
      ++n;
      continue;
    }
    // Rows from j on are dropped when no page can be made for them.
    if (!FIsAutoPaginate || !area.HasRoom()) break;
    rowsOnPage().push_back(n);
    AddTablePage(T, tablePage);
    NewPage();
    // A page change may end the document (AbortCreation): the table is gone then.
    if (GetTables(T) != &Table) return;
    area = ContentArea(CurrentPageItem());
    c = area.Top + (repeatTitle ? titleHeight : 0.0);
    n = 0;
    ++tablePage;
    freshPage = true;
    --j;  // row j is tried again on the new page
  }
  rowsOnPage().push_back(n);
  rowsOnPage().push_back(0);
  AddTablePage(T, tablePage);
}

// ---------------------------------------------------------------------------
// Encoding

void TkmCustomDocumentEngine::EncodeTablePage(TkmTablePageItem& AObject) {
  const int t = AObject.GetTableIndex();
  if (t < 0 || t >= static_cast<int>(FTables.size())) return;
  TkmTableItem* table = FTables[static_cast<std::size_t>(t)].Table.get();
  if (!table) return;
  struct Restore {
    TkmCustomDocumentEngine& engine;
    int page;
    ~Restore() { engine.FTablePage = page; }
  } restore{*this, FTablePage};
  FTablePage = AObject.GetTablePage();
  EncodeTable(*table);
}

void TkmCustomDocumentEngine::EncodeTable(TkmTableItem& AObject) {
  const int rowCount = std::min(AObject.GetRowCount() + 1, static_cast<int>(AObject.GetRowHeights().size()));
  const int t = AObject.GetTableIndex();
  int page = 1, first = 0, rows = rowCount;
  if (t >= 0 && t < static_cast<int>(RowsOnPage.size()) && t < static_cast<int>(FTables.size()) &&
      RowsOnPage[static_cast<std::size_t>(t)].size() >= 2) {
    // A table EndTable split: the rows of its page FTablePage.
    const std::vector<int>& entries = RowsOnPage[static_cast<std::size_t>(t)];
    const bool ended = FTables[static_cast<std::size_t>(t)].Ended;
    const int pages = static_cast<int>(entries.size()) - (ended ? 2 : 1);
    page = FTablePage;
    if (page < 1 || page > pages) return;
    first = 0;
    for (int i = 1; i < page; ++i) first += entries[static_cast<std::size_t>(i)];
    rows = entries[static_cast<std::size_t>(page)];
    TableOnLastpage[static_cast<std::size_t>(t)] = ended && page == pages;
  }
  // Never past the rows the table has.
  first = std::clamp(first, 0, rowCount);
  rows = std::clamp(rows, 0, rowCount - first);

  const TkmTableSettings& settings = AObject.GetSettings();
  const bool title = settings.GetEnableTitle() && (page == 1 || settings.GetRepeatTitle());
  const double y0 = page == 1 ? AObject.GetY() : ContentArea(CurrentPageItem()).Top;
  struct Restore {
    TkmCustomDocumentEngine& engine;
    int number;
    ~Restore() { engine.FTablenumber = number; }
  } restore{*this, FTablenumber};
  FTablenumber = t;

  double y = y0;
  if (title) {
    // The title row is as high as the TitleHeight setting or as its tallest
    // title needs in the table's font.
    const TkmRect M = BoundedMargin(settings);
    double titleHeight = Bounded(settings.NativeTitleHeight());
    for (int c = 0; c < AObject.GetColCount(); ++c) {
      TkmTextItem item;
      const double width = Bounded(AObject.GetColumns(c)->GetWidth()) - M.Left - M.Right;
      WrapTextIntoLines(ReplacePlaceHolders(AObject.GetColumns(c)->GetTitle(), true), width, 0, item.GetLines(),
                        settings.GetAutoAdjustColumnWidth(), AObject.GetFont());
      if (item.GetLines().Count() > 0 && item.GetLines().Get(0).empty()) item.GetLines().Delete(0);
      titleHeight = std::max(titleHeight, LineHeight(AObject.GetFont()) * item.GetLines().Count() + M.Top + M.Bottom);
    }
    y += EncodeTableRow(AObject, -1, y, titleHeight);
  }
  for (int r = first; r < first + rows; ++r) {
    const double height = AObject.GetRowHeights()[static_cast<std::size_t>(r)];
    y += EncodeTableRow(AObject, r, y, height);
  }
}

// One row's cells from the table's left edge, up to the column that starts at
// or beyond the band's right edge. Row -1 is the title row, which grows to
// the height its titles need in each cell's font. Returns the row's height.
double TkmCustomDocumentEngine::EncodeTableRow(TkmTableItem& Table, int Row, double Y, double RowHeight) {
  const TkmTableSettings& settings = Table.GetSettings();
  const TkmRect M = BoundedMargin(settings);
  TkmItemList* cells = Row >= 0 ? Table.GetRowItemsList(Row) : nullptr;
  double x = Table.GetX();
  double rowHeight = Bounded(RowHeight);
  for (int c = 0; c < Table.GetColCount(); ++c) {
    if (c > 0) x += Bounded(Table.GetColumns(c - 1)->GetWidth());
    if (x - Table.GetX() >= Table.GetMaxWidth()) break;
    TkmColumn& column = *Table.GetColumns(c);
    const double cw = Bounded(column.GetWidth());
    TPen pen = Table.GetPen();
    TBrush brush = Table.GetBrush();
    TFont font = Table.GetFont();
    TkmFrame frame;
    TkmHAlignment alignment = column.GetAlignment();
    if (OnCellDraw) OnCellDraw(*this, Row, c, pen, brush, font, frame, alignment);
    TPen fillPen = pen;
    fillPen.SetStyle(TPenStyle::psClear);

    TkmTextItem titleItem;
    if (Row < 0) {
      titleItem.SetFont(font);
      titleItem.SetTextEffects(Table.GetTextEffects());
      WrapTextIntoLines(ReplacePlaceHolders(column.GetTitle(), true), cw - M.Left - M.Right, 0, titleItem.GetLines(),
                        settings.GetAutoAdjustColumnWidth(), font);
      if (titleItem.GetLines().Count() > 0 && titleItem.GetLines().Get(0).empty()) titleItem.GetLines().Delete(0);
      rowHeight = std::max(rowHeight, LineHeight(font) * titleItem.GetLines().Count() + M.Top + M.Bottom);
    }
    EncodeRect(x, Y, x + cw, Y + rowHeight, fillPen, &brush);
    if (frame.GetIsLeft()) EncodeLine(x, Y, x, Y + rowHeight, pen);
    if (frame.GetIsTop()) EncodeLine(x, Y, x + cw, Y, pen);
    if (frame.GetIsRight()) EncodeLine(x + cw, Y, x + cw, Y + rowHeight, pen);
    if (frame.GetIsBottom()) EncodeLine(x, Y + rowHeight, x + cw, Y + rowHeight, pen);

    if (Row < 0) {
      titleItem.SetBrush(brush);
      titleItem.SetX(x);
      titleItem.SetY(Y);
      ProcessTextRect(titleItem, alignment, TkmVAlignment::vaTop, cw, rowHeight, M);
      continue;
    }
    if (M.Left + M.Right >= cw || M.Top + M.Bottom >= rowHeight || !cells) continue;
    // The first item recorded for the column is the cell's content.
    auto found = std::find_if(cells->begin(), cells->end(), [c](const std::unique_ptr<TkmDocumentItem>& item) {
      if (const auto* text = dynamic_cast<const TkmTextItem*>(item.get())) return text->GetX() == c;
      if (const auto* image = dynamic_cast<const TkmImageItem*>(item.get())) return image->GetX() == c;
      return false;
    });
    if (found == cells->end()) continue;
    if (auto* text = dynamic_cast<TkmTextItem*>(found->get())) {
      text->SetFont(font);
      text->SetBrush(brush);
      if (text->GetLines().Count() == 0) continue;
      const std::u16string recorded = text->GetLines().Get(0);
      text->GetLines().Put(0, ReplacePlaceHolders(recorded, true));
      const double savedX = text->GetX(), savedY = text->GetY();
      text->SetX(x);
      text->SetY(Y);
      ProcessTextRect(*text, alignment, TkmVAlignment::vaTop, cw, rowHeight, M);
      text->SetX(savedX);
      text->SetY(savedY);
      // The placeholders stay for the next page that shows the cell.
      if (text->GetLines().Count() > 0) text->GetLines().Put(0, recorded);
    } else if (auto* image = dynamic_cast<TkmImageItem*>(found->get())) {
      image->SetPen(pen);
      image->SetBrush(brush);
      const double savedX = image->GetX(), savedY = image->GetY();
      image->SetX(x + M.Left);
      image->SetY(Y + M.Top);
      image->SetWidth(std::min(image->GetWidth(), cw - M.Left - M.Right));
      image->SetHeight(std::min(image->GetHeight(), rowHeight - M.Top - M.Bottom));
      image->SetDisplayRect(kmRect(image->GetX(), image->GetY(), image->GetX() + image->GetWidth(),
                                   image->GetY() + image->GetHeight()));
      EncodeImage(*image);
      image->SetX(savedX);
      image->SetY(savedY);
    }
  }
  return rowHeight;
}

}  // namespace km
