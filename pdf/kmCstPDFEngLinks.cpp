// TkmCustomPDFEngine: link annotations over the web addresses, e-mail
// addresses and file paths of a text line.

#include <algorithm>

#include "kmCodePage.h"
#include "kmCstPDFEng.h"
#include "kmDocUtils.h"
#include "kmScreen.h"
#include "kmUtils3.h"

namespace km {

namespace {

std::u16string Trimmed(const std::u16string& s) {
  const std::size_t b = s.find_first_not_of(u' ');
  if (b == std::u16string::npos) return {};
  return s.substr(b, s.find_last_not_of(u' ') - b + 1);
}

// The launch target of a file path: forward slashes, the drive letter
// without its colon, and a leading slash for an absolute path ("c:\a\b.pdf"
// becomes "/c/a/b.pdf").
std::string LaunchPath(const std::u16string& link) {
  const std::size_t drive = link.find(u":\\");
  std::string p;
  for (std::size_t i = 0; i < link.size(); ++i) {
    if (i == drive) {
      p += '/';
      ++i;  // the backslash after the colon
      continue;
    }
    p += link[i] == u'\\' ? std::string("/") : WideToAnsi(link.substr(i, 1));
  }
  if (p.find('/') != std::string::npos && p.find("..") == std::string::npos) p.insert(p.begin(), '/');
  return p;
}

}  // namespace

void TkmCustomPDFEngine::WriteLineHyperLinks(double AX, double AY) {
  const TkmTextItem& item = *FCurrentTextObj;
  // Most lines hold no link: they are passed over before anything is copied.
  const std::u16string& shown = item.GetLines().Get(0);
  int probe = 0;
  if (!shown.ends_with(u"\r\n") && GetHyperLinkText(shown, probe).empty()) return;
  const std::u16string line = RemoveTerminalCRLF(item.GetLines().Get(0));
  if (line.empty()) return;
  const double xres = GetInputXRes() > 0 ? GetInputXRes() : CPixelsPerInch;
  const double k = item.GetIsFromMetafile() ? 1.0 : xres / CPixelsPerInch;
  const double pt = FPixelToPointMultiplier;
  const TFont measure = FRunFont.GetName().starts_with(u"@")
                            ? [&] { TFont f = FRunFont; f.SetName(FRunFont.GetName().substr(1)); return f; }()
                            : FRunFont;
  // Text widths in user units: the recorded advances of metafile text, else
  // the measured extent.
  const std::vector<double>& advances = item.GetCharSpaceArray();
  const bool recorded = item.GetIsFromMetafile() && advances.size() >= line.size();
  auto width = [&](std::size_t from, std::size_t count) {
    if (count == 0) return 0.0;
    if (recorded) {
      double w = 0;
      for (std::size_t i = from; i < from + count; ++i) w += advances[i];
      return w * pt;
    }
    return TextSizeW(line.substr(from, count), measure).cx * k * pt;
  };
  const double X1 = GetNativeXPos(AX);
  const double top = GetNativeYPos(GetCurrentPage(), AY);
  const double toPage = CPixelsPerInch / xres;
  const bool pdfa = IsPDFA(GetPDFVersion());

  int pos = 0;
  double bottom = 0;
  bool measured = false;
  while (true) {
    const std::u16string link = GetHyperLinkText(line, pos);
    if (link.empty() || pos < 1) break;
    // Most lines hold no link: the line is measured only when one is found.
    if (!measured) {
      bottom = top - TextSizeW(line, measure).cy * k * pt;
      measured = true;
    }
    const std::size_t at = static_cast<std::size_t>(pos - 1);
    const std::u16string target = Trimmed(link);
    const double left = X1 + width(0, at);
    const double right = left + width(at, std::min(target.size(), line.size() - at));
    const int D = GetNewObjNo();
    FAnnots += " " + MakeObjRef(D);
    std::string dict;
    TkmPDFValues v = FWriter.Values(dict, D);
    v.Key("Type").Name("Annot").Key("Border").Space().BeginArray().Int(0).Int(0).Int(0).EndArray();
    v.Key("H").Name("I").Key("Subtype").Name("Link").Key("F").Int(pdfa ? 4 : 0);
    v.Key("C").Space().Tokens("[00 00 00]");
    v.Key("Rect").Space().BeginArray().Num(left * toPage).Num(top * toPage).Num(right * toPage).Num(bottom * toPage);
    v.EndArray().NewLine().Key("A").NewLine().BeginDict().NewLine();
    if (link.find(u'@') != std::u16string::npos) {
      v.Key("S").Name("URI").Space().Key("URI").Hex(WideToAnsi(u"mailto:" + target)).NewLine();
    } else if (link.find(u":\\") != std::u16string::npos) {
      v.Key("Type").Space().Name("Action").Key("S").Space().Name("Launch");
      v.Key("F").Space().Literal(LaunchPath(link)).Space().Key("NewWindow").Bool(true);
    } else {
      v.Key("S").Name("URI").Space().Key("URI").Hex(WideToAnsi(target)).NewLine();
    }
    v.EndDict();
    WriteObj(dict, D, true);
    // Scanning goes on after the link.
    pos += static_cast<int>(std::max<std::size_t>(link.size(), 1));
  }
}

}  // namespace km
