// Interprets arbitrary bytes as an enhanced metafile into the items of a page:
// the reader and every record handler must stay in bounds, and no item may
// receive a non-finite coordinate. Image items must name a stored picture
// with pixels, and the store keeps one hash entry per picture.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kmCstDocEng.h"
#include "kmMetafileProcessor.h"

namespace {

// The engine, with its image store emptied after every input.
class FuzzEngine : public km::TkmCustomDocumentEngine {
 public:
  using km::TkmCustomDocumentEngine::ReleaseImageResources;
};

FuzzEngine& Engine() {
  static FuzzEngine* engine = [] {
    static FuzzEngine e;
    e.GetPreferences().SetShowSetupDialog(false);
    e.GetPreferences().SetOpenAfterCreate(false);
    e.BeginDoc();
    return &e;
  }();
  return *engine;
}

void CheckPoint(const km::TkmPoint& p) {
  if (!std::isfinite(p.X) || !std::isfinite(p.Y)) __builtin_trap();
}

void CheckItems(const km::TkmCustomDocumentEngine& e, const km::TkmItemList& items) {
  const std::size_t pictures = e.GetImageResourceList().size();
  if (pictures > 0 && !e.GetImageResourceHash(static_cast<int>(pictures) - 1)) __builtin_trap();
  if (e.GetImageResourceHash(static_cast<int>(pictures))) __builtin_trap();
  for (const auto& item : items) {
    if (auto* image = dynamic_cast<const km::TkmImageItem*>(item.get())) {
      CheckPoint(km::TkmPoint{image->GetX(), image->GetY()});
      CheckPoint(km::TkmPoint{image->GetWidth(), image->GetHeight()});
      const km::TGraphic* picture = e.GetGraphicResource(image->GetIndexNo());
      if (!picture || picture->Empty()) __builtin_trap();
    } else if (auto* s = dynamic_cast<const km::TkmShapeItem*>(item.get())) {
      for (const auto& p : s->GetPoints()) CheckPoint(p);
    } else if (auto* pp = dynamic_cast<const km::TkmPolyPolygonItem*>(item.get())) {
      for (const auto& p : pp->GetPointArray()) CheckPoint(p);
    } else if (auto* ps = dynamic_cast<const km::TkmPolyShapeItem*>(item.get())) {
      for (const auto& shape : ps->GetShapes())
        for (const auto& p : shape->GetPoints()) CheckPoint(p);
    } else if (auto* pd = dynamic_cast<const km::TkmPolyDrawItem*>(item.get())) {
      for (const auto& p : pd->GetPoints()) CheckPoint(p);
    } else if (auto* t = dynamic_cast<const km::TkmTextItem*>(item.get())) {
      // Text items: position, clip and advances finite, one advance per character.
      CheckPoint(km::TkmPoint{t->GetX(), t->GetY()});
      const km::TkmRect& c = t->GetClipRect();
      CheckPoint(km::TkmPoint{c.Left, c.Top});
      CheckPoint(km::TkmPoint{c.Right, c.Bottom});
      const auto& adv = t->GetCharSpaceArray();
      if (!adv.empty() && adv.size() != t->GetLines().Get(0).size()) __builtin_trap();
      for (double a : adv) CheckPoint(km::TkmPoint{a, 0});
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzEngine& e = Engine();
  // Both the screen resolution and the report flow's four times as much.
  const int res = size % 2 ? 384 : 96;
  e.SetInputXRes(res);
  e.SetInputYRes(res);
  km::TkmItemList* list = e.GetCurrentDocumentItemList();
  if (!list) __builtin_trap();
  {
    km::TkmMetafileProcessor processor(e);
    // Every third input is stretched into a rectangle, as PlayMetafile with
    // a rectangle asks.
    if (size % 3 == 0) processor.SetPlacement(km::kmRect(10, 20, 10 + static_cast<double>(size % 700), 20 + 150));
    processor.Execute(std::span<const std::uint8_t>(data, size), 3.5, 7.25);
  }
  CheckItems(e, *list);
  list->clear();
  e.ReleaseImageResources();
  e.SetMetafileAsImage(false);
  return 0;
}
