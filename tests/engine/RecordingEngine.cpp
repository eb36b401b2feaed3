/*
 * Stands in for a real output engine by turning each lifecycle and encoder call into a short text
 * entry in Log, so tests can compare the exact order of calls. Start opens the output file through
 * CreateFile, unless the preferences send output to a user stream, and registers it along with any
 * ExtraFiles. Finish writes a marker to that file, commits it and releases it; DiscardOutput
 * releases it without writing. EncodeText also fills Texts and LastFlags, and ProcessMetafile
 * fills Metafiles. TempDir gives each test its own scratch folder, removed when the object is
 * destroyed.
 */
#include "RecordingEngine.h"

#include <atomic>
#include <cstdlib>

#include <unistd.h>

namespace km::test {

// Each UTF-16 code unit becomes one char, so only ASCII text survives unchanged; that is all the
// tests compare.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

namespace {
// Strips trailing zeros and then a bare point from the six-decimal form of to_string: 2.5 gives
// "2.500000" and then "2.5"; 3.0 gives "3.000000", then "3.", then "3".
std::string Num(double v) {
  std::string s = std::to_string(v);
  s.erase(s.find_last_not_of('0') + 1);
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}
}  // namespace

// Start builds the output name from this extension, e.g. FileName "doc" becomes "doc.out".
TRecordingEngine::TRecordingEngine() {
  SetFileExtension("out");
  GetPreferences().SetShowSetupDialog(false);
  GetPreferences().SetOpenAfterCreate(false);
}

void TRecordingEngine::LogEvents() {
  // Builds one handler per event name. Only names containing "Page" get the current page appended,
  // and only when it is above 0, e.g. "OnAfterBeginPage 1"; the document events are always logged
  // bare.
  auto log = [this](const char* name) {
    return [this, name](TkmCustomDocumentEngine& e) {
      Log.push_back(std::string(name) + (e.GetCurrentPage() > 0 && std::string(name).find("Page") != std::string::npos
                                             ? " " + std::to_string(e.GetCurrentPage())
                                             : ""));
    };
  };
  // Each assignment replaces whatever handler the slot held before, so call LogEvents before
  // installing any handler a test also needs.
  OnBeforeBeginDoc = log("OnBeforeBeginDoc");
  OnAfterBeginDoc = log("OnAfterBeginDoc");
  OnBeforeBeginPage = log("OnBeforeBeginPage");
  OnAfterBeginPage = log("OnAfterBeginPage");
  OnBeforeEndPage = log("OnBeforeEndPage");
  OnAfterEndPage = log("OnAfterEndPage");
  OnBeforeEndDoc = log("OnBeforeEndDoc");
  OnAfterEndDoc = log("OnAfterEndDoc");
}

void TRecordingEngine::Start() {
  // Logged before the early return, so the call shows in the log even when output goes to a user
  // stream; in that case Output stays null and Finish writes nothing.
  Log.push_back("Start");
  if (GetPreferences().GetOutputToUserStream()) return;
  const std::string name = GetFileName() + "." + GetFileExtension();
  Output = CreateFile(name);
  AddEngineFileName(name);
  for (const std::string& extra : ExtraFiles) {
    // Extra files are committed empty at once and their streams are not kept; only the main file
    // stays open in Output.
    CreateFile(extra)->Commit();
    AddEngineFileName(extra);
  }
}

// Logs only; the base class's BeginPage is not called here, unlike EndPage below.
void TRecordingEngine::BeginPage() { Log.push_back("BeginPage " + std::to_string(GetCurrentPage())); }

void TRecordingEngine::EndPage() {
  // The base EndPage runs first, so anything it logs through the overridden encoders appears
  // before "EndPage N".
  TkmCustomPlainSheetEngine::EndPage();
  Log.push_back("EndPage " + std::to_string(GetCurrentPage()));
}

void TRecordingEngine::Finish() {
  // Logged before the optional throw, so a failing Finish still shows in the log; when it throws,
  // Output is neither written nor committed.
  Log.push_back("Finish");
  if (ThrowInFinish) throw EkmError("finish failed");
  if (Output) {
    Output->WriteString("done");
    Output->Commit();
    Output.reset();
  }
}

void TRecordingEngine::DiscardOutput() {
  Log.push_back("DiscardOutput");
  // Released without Commit and without the "done" marker that Finish writes.
  Output.reset();
}

void TRecordingEngine::EncodeText(TkmTextItem& item) {
  const std::string line = Narrow(ReplacePageInfo(item.GetLines().Get(0)));
  // An empty ThrowOnText turns the check off. The throw comes before any recording, so the failing
  // item leaves no entry in Log, LastFlags or Texts.
  if (!ThrowOnText.empty() && line == ThrowOnText) throw EkmError("encode failed");
  Log.push_back("Text " + line);
  // LastFlags and Texts are pushed together on every call that does not throw, so index i in one
  // matches index i in the other.
  LastFlags.push_back(GetIsLastElementInTextList());
  Texts.push_back({Narrow(ReplacePlaceHolders(item.GetLines().Get(0), true)), item.GetX(), item.GetY(),
                   item.GetRotationAngle(), item.GetIsClipRect(), item.GetClipRect(), item.GetFont().GetStyle(),
                   item.GetBrush().GetStyle(), item.GetWidthOfTheText(), item.GetCenterAndRightAlignTextPos()});
}
// These encoders log only a fixed name; the item's contents are ignored.
void TRecordingEngine::EncodeTextBox(TkmTextBoxItem&) { Log.push_back("TextBox"); }
void TRecordingEngine::EncodeParagraph(TkmParagraphItem&) { Log.push_back("Paragraph"); }
void TRecordingEngine::EncodeImage(TkmImageItem&) { Log.push_back("Image"); }
void TRecordingEngine::EncodeImageStream(TkmImageStream&) { Log.push_back("ImageStream"); }
void TRecordingEngine::EncodeTable(TkmTableItem&) { Log.push_back("Table"); }
void TRecordingEngine::EncodeCustomItem(TkmDocumentItem&) { Log.push_back("Custom"); }
void TRecordingEngine::EncodeClipRect(TkmClipItem&) { Log.push_back("Clip"); }
void TRecordingEngine::EncodePathItem(TkmPathItem&) { Log.push_back("Path"); }
void TRecordingEngine::EncodePolyPolygon(TkmPolyPolygonItem&) { Log.push_back("PolyPolygon"); }
void TRecordingEngine::EncodeEOF(TkmEOFItem&) { Log.push_back("EOF"); }
void TRecordingEngine::EncodePolyDraw(TkmPolyDrawItem&) { Log.push_back("PolyDraw"); }
void TRecordingEngine::EncodeLine(double X1, double Y1, double X2, double Y2, const TPen& Pen) {
  Log.push_back("Line " + Num(X1) + "," + Num(Y1) + "-" + Num(X2) + "," + Num(Y2) + " w" +
                std::to_string(Pen.GetWidth()));
}
void TRecordingEngine::EncodeRect(double, double, double, double, const TPen&, const TBrush* Brush) {
  // A null brush means an unfilled rectangle, logged as bare "Rect".
  Log.push_back(std::string("Rect") + (Brush ? " filled" : ""));
}
void TRecordingEngine::EncodeRoundRect(double, double, double, double, double X3, double Y3, const TPen&,
                                       const TBrush*) {
  // Of the geometry, only the corner radii are logged.
  Log.push_back("RoundRect " + Num(X3) + "," + Num(Y3));
}
void TRecordingEngine::EncodeEllipse(double, double, double, double, const TPen&, const TBrush*) {
  Log.push_back("Ellipse");
}
void TRecordingEngine::EncodePolyLine(std::span<const TkmPoint> Points, bool IsClosed, const TPen&, const TBrush*) {
  // A closed poly line is logged as "Polygon" with its point count.
  Log.push_back(std::string(IsClosed ? "Polygon " : "PolyLine ") + std::to_string(Points.size()));
}
void TRecordingEngine::EncodePolyPolyline(TkmPolyShapeItem&, bool IsClosed) {
  Log.push_back(std::string("PolyPolyline ") + (IsClosed ? "closed" : "open"));
}
void TRecordingEngine::EncodeArc(double, double, double, double, double, double, double, double, const TPen&) {
  Log.push_back("Arc");
}
void TRecordingEngine::EncodePie(double, double, double, double, double, double, double, double, const TPen&,
                                 const TBrush*) {
  Log.push_back("Pie");
}
void TRecordingEngine::EncodeChord(double, double, double, double, double, double, double, double, const TPen&,
                                   const TBrush*) {
  Log.push_back("Chord");
}
void TRecordingEngine::EncodePolyBezier(std::span<const TkmPoint> Points, const TPen&) {
  Log.push_back("PolyBezier " + std::to_string(Points.size()));
}
void TRecordingEngine::ProcessMetafile(double AX, double AY, TMetafile& AMetafile) {
  // The size and bytes are recorded before anything else. The base interpreter runs only when
  // InterpretMetafiles is set, so by default no drawing inside the metafile reaches the encoders.
  Metafiles.push_back({AMetafile.GetWidth(), AMetafile.GetHeight(), AMetafile.Data().size(), AMetafile.Data()});
  Log.push_back("ProcessMetafile " + std::to_string(GetCurrentPage()));
  if (InterpretMetafiles) TkmCustomPlainSheetEngine::ProcessMetafile(AX, AY, AMetafile);
}
int TRecordingEngine::ShowSetupModal() {
  // Answers with SetupResult (mrOk unless a test changes it) and shows no dialog.
  Log.push_back("ShowSetupModal");
  return SetupResult;
}

void TRecordingEngine::AddText(const std::string& text) {
  auto item = std::make_unique<TkmTextItem>();
  // Widens each byte into one UTF-16 code unit, the reverse of Narrow; the document list takes
  // ownership of the item.
  item->GetLines().Add(std::u16string(text.begin(), text.end()));
  AddDocumentItem(std::move(item));
}

TempDir::TempDir() {
  // The process id keeps concurrent test processes apart, and the shared atomic counter keeps
  // folders apart within one process: pid 4242 gives km_engine_test_4242_0, then
  // km_engine_test_4242_1.
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("km_engine_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace km::test
