#pragma once
// A text engine (fixed advances) that lays paragraphs and tables out with the
// engine's own encoders and logs every output call they make, with its
// geometry, in one list. The page is 400 x 300 pixels with margins of 10 and
// a header and footer of 20: the content band runs from (10, 30) to
// (390, 270), 240 high, which holds 15 lines of the default font (16 high).

#include <cmath>
#include <string>
#include <vector>

#include "FixedTextMetrics.h"

namespace km::test {

inline std::string FlowNum(double v) {
  if (!std::isfinite(v)) return "nan";
  if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  std::string s = std::to_string(v);
  s.erase(s.find_last_not_of('0') + 1);
  return s;
}

class TFlowEngine : public TTextEngine {
 public:
  TFlowEngine() {
    TkmPageSettings& page = GetPage();
    page.SetPaperSize(TkmPaperSize::Custom);
    page.SetWidth(400);
    page.SetHeight(300);
    page.SetLeftMargin(10);
    page.SetRightMargin(10);
    page.SetTopMargin(10);
    page.SetBottomMargin(10);
    page.SetHeaderHeight(20);
    page.SetFooterHeight(20);
  }

  // "page N" at BeginPage, then one entry per output call: "text X,Y line"
  // (page numbers replaced), "rect X1,Y1-X2,Y2", "line X1,Y1-X2,Y2",
  // "image X,Y WxH #index".
  std::vector<std::string> Calls;
  // The rise of every text item, in order.
  std::vector<TkmTextRise> Rises;
  // Every coordinate handed to an output call was a finite number.
  bool AllFinite = true;

  void BeginPage() override {
    Calls.push_back("page " + std::to_string(GetCurrentPage()));
    TTextEngine::BeginPage();
  }
  void EncodeParagraph(TkmParagraphItem& AObject) override { TkmCustomDocumentEngine::EncodeParagraph(AObject); }
  void EncodeTable(TkmTableItem& AObject) override { TkmCustomDocumentEngine::EncodeTable(AObject); }
  void EncodeText(TkmTextItem& AObject) override {
    Check({AObject.GetX(), AObject.GetY()});
    Calls.push_back("text " + FlowNum(AObject.GetX()) + "," + FlowNum(AObject.GetY()) + " " +
                    Narrow(ReplacePageInfo(AObject.GetLines().Get(0))));
    Rises.push_back(AObject.GetTextEffects().GetTextRise());
    TTextEngine::EncodeText(AObject);
  }
  void EncodeLine(double X1, double Y1, double X2, double Y2, const TPen& Pen) override {
    Check({X1, Y1, X2, Y2});
    Calls.push_back("line " + Box(X1, Y1, X2, Y2));
    TTextEngine::EncodeLine(X1, Y1, X2, Y2, Pen);
  }
  void EncodeRect(double X1, double Y1, double X2, double Y2, const TPen& Pen, const TBrush* Brush) override {
    Check({X1, Y1, X2, Y2});
    Calls.push_back("rect " + Box(X1, Y1, X2, Y2));
    TTextEngine::EncodeRect(X1, Y1, X2, Y2, Pen, Brush);
  }
  void EncodeImage(TkmImageItem& AObject) override {
    const TkmRect& r = AObject.GetDisplayRect();
    Check({AObject.GetX(), AObject.GetY(), AObject.GetWidth(), AObject.GetHeight(), r.Left, r.Top, r.Right, r.Bottom});
    Calls.push_back("image " + FlowNum(AObject.GetX()) + "," + FlowNum(AObject.GetY()) + " " +
                    FlowNum(AObject.GetWidth()) + "x" + FlowNum(AObject.GetHeight()) + " #" +
                    std::to_string(AObject.GetIndexNo()));
    TTextEngine::EncodeImage(AObject);
  }

  // The calls without the page markers.
  std::vector<std::string> Output() const {
    std::vector<std::string> out;
    for (const std::string& c : Calls) {
      if (c.rfind("page ", 0) != 0) out.push_back(c);
    }
    return out;
  }
  // The page markers and the text calls.
  std::vector<std::string> TextCalls() const {
    std::vector<std::string> out;
    for (const std::string& c : Calls) {
      if (c.rfind("text ", 0) == 0 || c.rfind("page ", 0) == 0) out.push_back(c);
    }
    return out;
  }
  int PagesEncoded() const {
    int n = 0;
    for (const std::string& c : Calls) n += c.rfind("page ", 0) == 0;
    return n;
  }

 private:
  static std::string Box(double X1, double Y1, double X2, double Y2) {
    return FlowNum(X1) + "," + FlowNum(Y1) + "-" + FlowNum(X2) + "," + FlowNum(Y2);
  }
  void Check(std::initializer_list<double> values) {
    for (double v : values) AllFinite = AllFinite && std::isfinite(v);
  }
};

}  // namespace km::test
