#pragma once
// TkmCustomPDFEngine: the output engine that writes the document engine's pages
// as a PDF file, strictly forwards: the header at Start, each page's objects at
// EndPage, the document-level objects, the cross-reference table and the
// trailer at Finish. Objects 1 to 5 are fixed: catalog, page tree, information
// dictionary, procedure set and the one resource dictionary all pages share.
//
// This layer writes the file structure, page content, images (image
// XObjects go into the page's deferred objects, written after the page) and
// the encryption of the standard security handler (kmPDFCrypt3.h): decided
// once, when the document starts. Outlines, thumbnails, attachments and the
// PDF/A metadata, output intent and colour space are written by this layer
// too (the document features below); signatures reach the file through a
// protected hook that is empty here.
//
// Every value of an object is composed with the writer's vocabulary
// (kmPDFValues.h: FWriter.Values(buffer, objNo)) and every stream object is
// written with FWriter.WriteStreamObj, so strings and streams pass through
// the encryption hooks with their object's number.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kmCstPlnEng.h"
#include "kmPDFFormat.h"
#include "kmPDFImages.h"
#include "kmPDFObjectWriter.h"
#include "kmPDFSettings.h"
#include "kmPDFTextRun.h"
#include "kmPDFTime.h"
#include "kmStreams.h"

namespace km {

class TkmGlyphInfoList;
class TkmMapFont;
class TkmPDFEncryption;
class TkmPDFFont;
struct TkmRunInfo;
struct TkmRunStore;
struct TkmRunLayout;
struct TkmGlyphCode;

// The resource name of entry `entry` of image list `list`: "/Img" + list + "_" +
// entry. The separator keeps names of different pairs apart (list 1 entry 11
// and list 11 entry 1 would otherwise both read "/Img111"); every writer and
// reader of image names uses this function.
std::string ImageResourceName(int list, int entry);
// The resource name of the page background image.
inline constexpr const char* kBackgroundImageName = "/Img0";

// The producer named in the information dictionary.
inline constexpr const char16_t* kPDFProducer = u"Scrivane VCL 5.0.0.484";

// Preferences of the PDF engine.
class TkmPDFPreferences : public TkmPlainSheetPreferences {
 public:
  TkmTTFontEmbedding GetEmbedTrueTypeFonts() const { return FEmbedTrueTypeFonts; }
  void SetEmbedTrueTypeFonts(TkmTTFontEmbedding v) { FEmbedTrueTypeFonts = v; }
  // Public, not published.
  bool GetApplyEmfCharSpacing() const { return FApplyEmfCharSpacing; }
  void SetApplyEmfCharSpacing(bool v) { FApplyEmfCharSpacing = v; }
  // Copies the PDF switches too when the source is a PDF preferences object.
  void Assign(const TkmPreferences& source) override;

 private:
  TkmTTFontEmbedding FEmbedTrueTypeFonts = TkmTTFontEmbedding::etfNone;
  bool FApplyEmfCharSpacing = true;
};

// The state of a path recorded from a metafile's path bracket.
enum class TkmPathStatus { psPathBegins, psPathEnds, psNoPath };

// The six hatch kinds; their pattern names are "PH", "PV", "PFD", "PBD", "PC", "PDC".
enum class TkmPDFPattern { pHorizontal, pVertical, pFDiagonal, pBDiagonal, pCross, pDCross };

// The Bezier control grid of an axis-parallel ellipse: X1 < X3 < X5 left to
// right, Y1 > Y3 > Y5 top to bottom (PDF units, y upwards).
struct TkmEllipseCtrlPoints {
  double X1 = 0, X2 = 0, X3 = 0, X4 = 0, X5 = 0;
  double Y1 = 0, Y2 = 0, Y3 = 0, Y4 = 0, Y5 = 0;
};

// Numbers for the tags of transparency graphics states: the same sequence for
// every document (Reset at the document start), non-negative, below
// 2147483647, and no number repeats within a document.
class TkmGStateTagGenerator {
 public:
  void Reset();
  std::int32_t Next();

 private:
  std::uint32_t FState = 1;
};

// The angle in degrees (0 <= a < 360) of the ray from the centre through
// (X, Y), with the y axis upwards.
double CalculateAngle(double XCenter, double YCenter, double X, double Y);

// Text for an XMP packet: characters XML does not allow (controls other than
// tab, LF and CR, unpaired surrogates, U+FFFE, U+FFFF) dropped -- the PDF/A
// information dictionary drops the same, so that both agree --, then UTF-8
// with & < > " escaped and CR as a character reference.
std::u16string XmlAllowedText(const std::u16string& text);
std::string XmlText(const std::u16string& text);
// True when the text has a character above a blank (what survives trimming).
bool HasNonBlankText(const std::u16string& text);

// A page that has been begun: its object number and size in points.
struct TkmPageInfo {
  int FObjNo = 0;
  double FWidth = 0;
  double FHeight = 0;
};

// A page's thumbnail: the picture (a resource index of the image list) and
// the settings it is written with. ObjNo is 0 until the page ends.
struct TkmPDFThumbnailItem {
  TkmOutputImageFormat OutputImageFormat = TkmOutputImageFormat::ifBMP;
  TPixelFormat ImagePixelFormat = TPixelFormat::pf24bit;
  int JPEGQuality = 100;
  int IndexNo = -1;
  int ObjNo = 0;
  // Same pixel format and output format, and, when both are JPEG, the same quality.
  bool IsEqual(const TkmPDFThumbnailItem& AThumbnail) const;
};

// A file to embed, as AttachFile registered it.
struct TkmPDFAttachment {
  std::string Path;
  std::u16string Name;
  std::u16string Description;  // empty: none
};

class TkmCustomPDFEngine : public TkmCustomPlainSheetEngine {
 public:
  TkmCustomPDFEngine();
  ~TkmCustomPDFEngine() override;

  // ---- Engine operations ----------------------------------------------------
  void BeginDoc() override;
  void Start() override;
  void BeginPage() override;
  void EndPage() override;
  void Finish() override;
  // Accepts BMP, JPEG, PNG, CCITT3 and CCITT4; refuses the others with
  // "The PDF Engine does not support image format".
  bool CheckOutputImageFormat(TkmOutputImageFormat Value, std::u16string& S) override;
  TkmPreferencesClass GetPreferencesClassName() const override;
  TkmPDFPreferences& GetPreferences() override;

  // ---- Object writing ---------------------------------------------------------
  int GetNewObjNo() { return FWriter.GetNewObjNo(); }
  static std::string MakeObjHead(int AObjNo) { return TkmPDFObjectWriter::MakeObjHead(AObjNo); }
  static std::string MakeObjRef(int AObjNo) { return TkmPDFObjectWriter::MakeObjRef(AObjNo); }
  static std::string MakeXRef(std::int64_t AOffset, int AGenNum, char Afn) {
    return TkmPDFObjectWriter::MakeXRef(AOffset, AGenNum, Afn);
  }
  void WriteObj(const std::string& AStr, int AObjNo, bool AIsObjectComplete) {
    FWriter.WriteObj(AStr, AObjNo, AIsObjectComplete);
  }
  void AppendXRef(std::int64_t APos, int AObjNo) { FWriter.AppendXRef(APos, AObjNo); }
  // The writer of the current document (numbers, offsets, deferred page objects).
  TkmPDFObjectWriter& GetObjectWriter() { return FWriter; }

  // NumToStr and CompressStream of kmPDFFormat.h.
  static std::string NumToStr(double AN) { return km::NumToStr(AN); }
  static std::int64_t CompressStream(TMemoryStream& InputStream, TStream& OutputStream,
                                     bool ACompressed, TkmCompressionLevel ACompressionLevel) {
    return km::CompressStream(InputStream, OutputStream, ACompressed, ACompressionLevel);
  }

  // Encryption hooks: every string and stream written into an object passes
  // through them (the vocabulary and WriteStreamObj call them). They follow
  // the security handler made when the document started, not the live
  // Encryption.Enabled setting; without one they leave the bytes unchanged.
  // WritePDFStream replaces the first StreamSize bytes by their encryption
  // (AES-256 makes them longer: IV and padding); WritePDFString returns the
  // encrypted bytes.
  virtual void WritePDFStream(TMemoryStream& InputStream, std::int64_t StreamSize, int ObjNo, int GenNo);
  virtual std::string WritePDFString(const std::string& InputString, int ObjNo, int GenNo);
  // A text string for the information dictionary, outlines and signatures:
  // "FEFF" + four hexadecimal digits per UTF-16 code unit; with encryption the
  // hexadecimal form of the encrypted bytes: Windows-1252 under RC4 (other
  // characters are lost), the byte-order mark and UTF-16BE under AES-256.
  std::string EncryptedInfoToUnicodeHex(const std::u16string& AText, int AObjNo, int AGenNo);
  // The security handler of the current document; null when it is not encrypted.
  const TkmPDFEncryption* GetPDFEncrypt() const { return FPDFEncrypt.get(); }

  // Catalog keys (may write objects of its own first).
  virtual std::string GetCatalogDictionary();
  // The current page's keys.
  virtual std::string GetPageDictionary(int AObjNo);
  // Writes the encryption dictionary when the document is encrypted.
  virtual void WriteEncryptionDictionary();
  // Trailer keys: "/Root 1 0 R/Info 3 0 R/Size n/ID [<H><H>]", then
  // "/Encrypt n 0 R" for an encrypted document.
  virtual std::string GetTrailer();
  // CCITT-encoded bitmap data; none in this layer.
  virtual std::unique_ptr<TMemoryStream> GetBitmapAsCCITTStream(TBitmap& ABitmap,
                                                                TkmOutputImageFormat AFormat);

  // ---- Document features ------------------------------------------------------
  // Registers a file to embed under a name (and a description): read and
  // written at Finish. Ignored when the path or the name (in the first form
  // also the description) is empty. A name used before, or one holding "=",
  // is kept: the later file is embedded under the name with " (2)", " (3)"
  // ... before its extension.
  void AttachFile(const std::string& AAttachmentFilepath, const std::u16string& AAttachmentName,
                  const std::u16string& ADescription);
  void AttachFile(const std::string& AAttachmentFilepath, const std::u16string& AAttachmentName);
  const std::vector<TkmPDFAttachment>& GetAttachments() const { return FAttachments; }
  // Registers the picture as an image resource and as the thumbnail of page
  // PageNo (1-based); only while a document is started.
  void AddThumbnailImage(const TGraphic& AGraphic, int PageNo);
  // Registers resource Index as the thumbnail of page PageNo. With
  // ProcessAfterEachPage the first registration of a page stays, otherwise
  // the last. A registration whose picture does not exist, or whose page never
  // ends (beyond the count, skipped by PagesToRender) or has already ended,
  // gives no image.
  void AddThumbnailImage(int Index, int PageNo);

  // ---- Content of the current page ------------------------------------------
  // Appends text (Windows-1252 bytes) to the current page's content stream.
  void AppendContent(std::string_view text);
  TMemoryStream& GetContentStream() { return *FContentStream; }

  // ---- Graphics content ------------------------------------------------------
  // Shape, path and clip items become content operators of the current page.
  void EncodeClipRect(TkmClipItem& AObject) override;
  void EncodePathItem(TkmPathItem& AObject) override;
  void EncodePolyPolygon(TkmPolyPolygonItem& AObject) override;
  void EncodeEOF(TkmEOFItem& AObject) override;
  void EncodePolyDraw(TkmPolyDrawItem& AObject) override;
  void EncodeLine(double X1, double Y1, double X2, double Y2, const TPen& Pen) override;
  void EncodeRect(double X1, double Y1, double X2, double Y2, const TPen& Pen, const TBrush* Brush) override;
  void EncodeRoundRect(double X1, double Y1, double X2, double Y2, double X3, double Y3, const TPen& Pen,
                       const TBrush* Brush) override;
  void EncodeEllipse(double X1, double Y1, double X2, double Y2, const TPen& Pen, const TBrush* Brush) override;
  void EncodePolyLine(std::span<const TkmPoint> Points, bool IsClosed, const TPen& Pen,
                      const TBrush* Brush) override;
  void EncodePolyPolyline(TkmPolyShapeItem& AObject, bool IsClosed) override;
  void EncodeArc(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4,
                 const TPen& Pen) override;
  void EncodePie(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4,
                 const TPen& Pen, const TBrush* Brush) override;
  void EncodeChord(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4,
                   const TPen& Pen, const TBrush* Brush) override;
  void EncodePolyBezier(std::span<const TkmPoint> Points, const TPen& Pen) override;

  // Engine x to PDF user space (before the page's "cm" scale).
  double GetNativeXPos(double X) const;
  // Engine y to PDF user space, flipped against the height of page PageNo
  // (not flipped for page 0 or a page without size).
  double GetNativeYPos(int PageNo, double Y) const;
  // Dash array and phase with " d " (none for styles without one), then the
  // engine's line join and cap: "[16 8]0 d 0 j 0 J ".
  std::string GetLineStyle(const TPen& Pen) const;
  void AppendLineStyle(std::string& Out, TPenStyle AStyle) const;
  void AppendLineStyle(std::string& Out, const TPen& Pen) const;
  // Colour operators: "/CS0 CS c SCN" and "/CS0 cs c scn" for PDF/A, else "c RG" and "c rg".
  std::string GetCSForStroke(const std::string& AStr) const;
  std::string GetCSForFill(const std::string& AStr) const;
  // What goes before and after a fill colour's components.
  const char* FillColorPrefix() const;
  const char* FillColorSuffix() const;
  // What goes before and after a stroke colour's components.
  const char* StrokeColorPrefix() const;
  const char* StrokeColorSuffix() const;
  // Writes a transparency graphics state object for an opacity percentage
  // (clamped to 0..100) and returns "/GSn gs"; every call makes a new object.
  std::string SetGState(int AValue);
  // The hatch pattern name of a brush style, registering the pattern on first
  // use; empty for styles without a hatch.
  std::string GetPattern(TBrushStyle AStyle);
  // The painting operator for a finished path: "b*", "f*", "s"/"S" or "n".
  std::string CompletePDFPath(const TPen* APen, const TBrush* ABrush, bool CloseAndStroke) const;
  static TkmEllipseCtrlPoints GetEllipseCtrlPts(double PosX1, double PosY1, double PosX2, double PosY2);
  // An elliptic arc in PDF units: the pen's settings when it is visible, the
  // move to the start and Bezier segments of at most 90 degrees.
  std::string EncodePDFArc(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4,
                           const TPen& Pen);
  static std::string PDFShortArc(double X, double Y, double RX, double RY, double Alpha, double Beta);
  // "x1 y1 x2 y2 x3 y3 c", or "x1 y1 x3 y3 y" when the second control point is the end point.
  static std::string PDFCurveto(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  // Saved graphics states the page's clips hold open now.
  int OpenClipLevels() const;
  // ---- Text content (kmCstPDFEngText.cpp, kmCstPDFEngLinks.cpp) -------------
  // Writes line 0 of a text item (placeholders replaced for the page) as one
  // text object per run store: runs of the string analyser that share a font
  // resource. Character spacing makes unshaped text as wide as the engine
  // measured it; metafile text follows its recorded advances. Underline and
  // strike-out lines follow each store; links in the line become link
  // annotations once per line when ActiveHyperLinks is set.
  void EncodeText(TkmTextItem& AObject) override;
  // ---- Images (kmCstPDFEngImages*.cpp; kmPDFImages.h) ----------------------
  // Writes the item's picture as an image XObject (once per picture and
  // equal settings) into the page's deferred objects and places it.
  void EncodeImage(TkmImageItem& AObject) override;
  // Writes the item's JPEG bytes unchanged, with the colour space their own
  // header declares, and places them.
  void EncodeImageStream(TkmImageStream& ImgStream) override;
  // One half of a source-and-mask pair (resource marked SRCINVERT or SRCAND):
  // a source waits for the mask that follows it; the mask is written and the
  // source after it naming it in /Mask, then the source is placed.
  void EncodeImageMasked(TkmImageItem& AObject);
  // A PNG picture with alpha as a colour image with a one-bit stencil mask;
  // false (nothing written) when the picture has no alpha channel.
  bool EncodeImagePNG(TkmImageItem& AObject);
  // The placement operators of image AName (a resource name) over the item,
  // behind them its frame when the item's settings ask for one. A Width or
  // Height of 0 becomes 1 on the item.
  std::string EncodeImageObjectRef(const std::string& AName, TkmImageItem& AObject);
  // The background fill and the frame of a framed picture.
  std::string DrawBorder(const TkmImageItem& AObject);
  // "/Filter..." for image data of a format; empty for uncompressed samples.
  std::string GetImageFilter(TkmOutputImageFormat AFormat) const;
  // Writes the page background picture as the image "/Img0" into the page's
  // deferred objects; returns its object number.
  int SaveImageContents(const TBitmap& ABitmap);

  // ---- Font resources (kmCstPDFEngFonts.cpp; kmPDFFont3.h) -------------------
  // The resource a text run is written with, found or created, with the run's
  // glyphs (a shaped run: ARunInfo.ScriptProcessingRequired, AGlyphList and
  // ALogClust from the analysis) or characters (an unshaped run) recorded in
  // it; returns its position i in the font table, whose resource name is
  // "/F" + i. The family is ARunInfo.MappedFontName when set, else AFont's. A
  // shaped run uses a composite resource, vertical (Identity-V) when the
  // family begins with "@" and the run's first character is a CJK ideograph
  // (U+4E00..U+9FFF), horizontal otherwise; an unshaped run a simple one.
  // ACodes, when given, receives the code each glyph of a shaped run is
  // written with (kmPDFFont3.h).
  int AddFontRun(const TFont& AFont, const std::u16string& AText, const TkmGlyphInfoList* AGlyphList,
                 const TkmRunInfo& ARunInfo, const std::vector<std::uint16_t>* ALogClust,
                 std::vector<TkmGlyphCode>* ACodes = nullptr);
  // The position of the resource for the face (family, bold, italic), the
  // encoding kind and the direction; a new resource is appended (taking its
  // font object number now, subset when EmbedTrueTypeFonts is etfSubset and
  // the family is not excluded) when none matches.
  int GetPDFFont(const TFont& AFont, bool AIsCID, bool AIsIdentityH);
  int GetFontCount() const { return static_cast<int>(FFontTable.size()); }
  TkmPDFFont& GetFontResource(int AIndex) { return *FFontTable.at(static_cast<std::size_t>(AIndex)); }
  // The font-mapping state (fallback fonts, mapped families); made at first
  // use on the process-wide font catalogue, which must outlive the engine, and
  // kept for the engine's lifetime.
  TkmMapFont& GetMapFont();
  // True when the family is in FontEmbedExcludeList (compared case-insensitively).
  bool IsFontEmbedExcluded(const std::u16string& AFamily) const;

  // ---- Published properties -------------------------------------------------
  const std::vector<std::u16string>& GetFontEmbedExcludeList() const { return FFontEmbedExcludeList; }
  void SetFontEmbedExcludeList(const std::vector<std::u16string>& Value) { FFontEmbedExcludeList = Value; }
  // Compression, ViewerPreferences and Encryption are owned; assigning one
  // hands the given object over (the previous one is discarded; null is ignored).
  TkmCompression& GetCompression() { return *FCompression; }
  void SetCompression(std::unique_ptr<TkmCompression> Value);
  TkmViewerPreferences& GetViewerPreferences() { return *FViewerPreferences; }
  void SetViewerPreferences(std::unique_ptr<TkmViewerPreferences> Value);
  TkmPDFEncryptionSettings& GetEncryption() { return *FEncryption; }
  void SetEncryption(std::unique_ptr<TkmPDFEncryptionSettings> Value);
  TkmPDFFontEncoding GetFontEncoding() const { return FFontEncoding; }
  void SetFontEncoding(TkmPDFFontEncoding Value) { FFontEncoding = Value; }
  TkmPDFVersion GetPDFVersion() const { return FVersion; }
  // A PDF/A version also sets Preferences.EmbedTrueTypeFonts to etfSubset.
  void SetPDFVersion(TkmPDFVersion Value);
  TkmLineJoinStyle GetLineJoinStyle() const { return FLineJoinStyle; }
  void SetLineJoinStyle(TkmLineJoinStyle Value) { FLineJoinStyle = Value; }
  TkmLineCapStyle GetLineCapStyle() const { return FLineCapStyle; }
  void SetLineCapStyle(TkmLineCapStyle Value) { FLineCapStyle = Value; }

  // The clock that dates documents (empty: the system clock). SOURCE_DATE_EPOCH
  // overrides it.
  void SetClock(TkmClock Value) { FClock = std::move(Value); }
  // The current document's date text ("D:yyyymmddhhnnss+hh'mm'").
  const std::string& GetCreationTime() const { return FCreationTime; }
  double GetPixelToPointMultiplier() const { return FPixelToPointMultiplier; }

 protected:
  // ---- Document features (kmCstPDFEngOutline.cpp, kmCstPDFEngAttach.cpp,
  // kmCstPDFEngThumbs.cpp, kmCstPDFEngPDFA.cpp) ----------------------------
  // BeginDoc: attachment lists renewed.
  virtual void ResetAttachments();
  // Catalog keys between "/Pages 2 0 R" and the viewer preferences:
  // attachments, PDF/A metadata and output intent, outline root; composed
  // with FWriter.Values(buffer, 1), so that their strings are the catalog's.
  virtual std::string GetCatalogFeatureEntries();
  // Finish, after the catalog: thumbnail images and outline objects.
  virtual void WriteDocumentOutline();
  // Finish, before the resources: a background pattern registered in FPattern.
  virtual void RegisterBackgroundPattern();
  // PDF/A versions: writes the ICC profile and the "[/ICCBased ...]" array
  // for the shared resources and returns the array's object number (0: none).
  virtual int WritePDFAColorSpace();
  // "/Font <<...>>\r\n" of the resources: "/F" + i and the font dictionary of
  // every resource of the font table; empty when the table is.
  virtual std::string GetFontResources();
  // Finish: pattern objects, then the font objects.
  virtual void WritePatternObjects();
  // Every font resource's objects, in table order (kmPDFFont3.h).
  virtual void WriteFontObjects();
  // BeginPage: signature field objects of the signature's page; then the
  // page background.
  virtual void WriteSignatureFields() {}
  virtual void WritePageBackground();
  // The image writer's part of the page background: writes the background
  // picture as the image XObject "/Img0" (into the page's deferred objects)
  // and returns its object number; -1 when it cannot, and then the page
  // background carries the colour only. Called once, for the first page encoded.
  virtual int WriteBackgroundImageObject(const TGraphic& APicture);
  // EndPage, before the page dictionary: thumbnail bookkeeping; "/Thumb ..."
  // for the page dictionary.
  virtual void RecordPageThumbnail();
  virtual std::string GetThumbnailEntry();
  // Finish, after the trailer: the signature over the finished file.
  virtual void ApplySignature() {}
  // The installed font families (FSysFonts), collected once per document
  // when its first text is encoded.
  virtual void CollectSystemFonts();

  // ---- Text writer steps (kmCstPDFEngText.cpp) -------------------------------
  // The analyser's callback: merges a run into the current store or opens a new one.
  void ScriptRunProc(const std::u16string& AText, int ARunIndex, int ARunCount,
                     std::unique_ptr<TkmGlyphInfoList>& AGlyphInfoList, const TkmRunInfo& ARunInfo,
                     const std::vector<std::uint16_t>& ALogClust);
  // Writes the collected stores of the current item and empties the list.
  void WriteTextItems();
  // Works out how one store is written: its font resource (taken now, so
  // resources are numbered in the order of the line's stores), its glyphs
  // and positions or its characters, and its advance. ACharSpace is the
  // line's character spacing in input-resolution pixels; ALast marks the
  // line's last store.
  TkmRunLayout LayoutTextPart(TkmRunStore& AStore, bool ALast, double ACharSpace);
  // Writes one store at the pen position.
  void EncodeTextPart(TkmRunStore& AStore, const TkmRunLayout& ALayout, double ACharSpace);
  // The ascent and descent (thousandths of the em, descent negative) of the
  // face that draws a font, as its font resource measures them; kept per face.
  std::pair<double, double> LineMetrics(const TFont& AFont);
  // The line's spacing (input-resolution pixels) that spreads the difference
  // between the measured and the font resources' width over its gaps.
  double GetPDFCharSpacing();
  // Link annotations for the web addresses, e-mail addresses and file paths
  // of the current line, which starts at (AX, AY) engine pixels (kmCstPDFEngLinks.cpp).
  void WriteLineHyperLinks(double AX, double AY);

  // ---- Graphics helpers ------------------------------------------------------
  // BeginPage: no path, no clip open.
  void ResetPathAndClipState();
  // "x y" of an engine point on the current page, as a string or appended.
  std::string PointText(double X, double Y) const;
  void AppendPoint(std::string& Out, double X, double Y) const;
  double PenWidth(const TPen& Pen) const;
  // Dash, join, cap, width and stroke colour, with a trailing blank.
  std::string StrokeSettings(const TPen& Pen) const;
  void AppendStrokeSettings(std::string& Out, const TPen& Pen, const char* WidthOperator = " w ") const;
  static bool PenVisible(const TPen* Pen);
  static bool BrushVisible(const TBrush* Brush);
  // "/CSP cs c /name scn n " for a hatch brush; sets FPattern_Hatcy.
  std::string HatchSelection(const TBrush& Brush);
  // The fill of a path with a visible brush: solid "c rg path f ", hatch
  // selection + path + fillOp; empty for a clear or missing brush.
  std::string FillText(const TBrush* Brush, const std::string& Path, const char* fillOp);
  void AppendFillText(std::string& Out, const TBrush* Brush, std::string_view Path, const char* fillOp);
  // The transparency state of line art below full opacity, else empty.
  std::string OpacityState();
  // Appends a shape's text, bracketed by q/Q unless a clip is open; clears FPattern_Hatcy.
  void WriteShape(const std::string& text, const char* closer);
  std::string ArcText(double X1, double Y1, double X2, double Y2, double X3, double Y3, double X4, double Y4,
                      const TPen& Pen);
  void EncodeClosedArc(const std::string& path, const TPen& Pen, const TBrush* Brush);
  std::string PathFillSelection(const TBrush& Brush);
  void PaintRecordedPath(const TPen* Pen, const TBrush* Brush, bool stroke, bool fill, bool alternate);
  std::string ClipRectPath(const TkmIntRect& r) const;
  std::string PatternContent(const std::string& name) const;
  std::string PatternDictionary(const std::string& name) const;
  // Background picture position and tile size in points, from its own size.
  void PlaceBackgroundPicture(double W, double H, double w, double h);
  // Image helpers (kmCstPDFEngImages*.cpp).
  void ResetImages();
  // The entry of list AIndex of the given kind that can stand for the item
  // (for a masked source: also naming mask AMaskObjNo); -1 when none.
  int FindImageEntry(int AIndex, const TkmImageItem& AObject, const TGraphic& APicture, TkmPDFImageKind AKind,
                     int AMaskObjNo = 0) const;
  // Registers object AObjNo as a new entry of list AIndex; returns the entry.
  int AddImageEntry(int AIndex, const TkmImageItem& AObject, int AObjNo, TkmPDFImageKind AKind, int AMaskObjNo = 0);
  TkmPDFImageSettings& ImageEntry(int AIndex, int AEntry);
  // Writes one image object into the page's deferred objects: the dictionary
  // keys ADict (no strings), /Length, the data (through WritePDFStream).
  void WriteImageObject(int AObjNo, const std::string& ADict, TMemoryStream& AData);
  // Places image entry (AIndex, AEntry) over the item.
  void PlaceImage(int AIndex, int AEntry, TkmImageItem& AObject);
  void EncodeOrdinaryImage(TkmImageItem& AObject, const TGraphic& APicture);
  // A picture with output format PNG: a colour image whose pure-black pixels a mask leaves out.
  void EncodePNGFormatImage(TkmImageItem& AObject, const TGraphic& APicture);
  // Writes a colour bitmap as JPEG with a one-bit mask of AMaskBits (already
  // laid out by row) and places it as a new masked entry of list AIndex.
  void WriteMaskedPair(int AIndex, TkmImageItem& AObject, const TBitmap& AColour, TMemoryStream& AMaskBits);
  // Writes (or finds) the waiting source with mask AMaskObjNo (0: none) and places it.
  void WriteWaitingSource(int AMaskObjNo);
  // A source whose mask never came is written and placed on its own.
  void FlushWaitingMaskedSource();

  // Frees the per-document state; closes the output unless it is the caller's.
  // An owned file that was not committed is removed.
  void ReleaseDocument();
  // A document abandoned after an error: its state is freed and its file never appears.
  void DiscardOutput() override;

  // ---- Engine state -----------------------------------------------------------
  // Document features of the current document.
  std::vector<TkmPDFAttachment> FAttachments;
  bool FAttachFiles = false;
  // PDF/A-3: the numbers reserved for the file dictionaries, in list order.
  std::vector<int> FAFEntry;
  int FOutlines = 0;        // outline root
  bool FOpacityLeftOut = false;  // PDF/A-1b: the opaque drawing was reported
  int FMetadataObject = 0;  // XMP metadata stream
  // Thumbnails by page number; the images written, per resource index.
  std::map<int, TkmPDFThumbnailItem> FThumbnailList;
  std::vector<std::vector<TkmPDFThumbnailItem>> FThumbnailReuseList;

  TkmPDFObjectWriter FWriter;
  TStream* FOutputStream = nullptr;             // the file or the caller's stream
  std::unique_ptr<TAtomicFileStream> FOwnedOutput;  // set when the engine created the file
  std::vector<std::unique_ptr<TkmPageInfo>> FPageList;  // by page number - 1; null = skipped
  TMemoryStream* FContentStream = nullptr;
  std::vector<std::unique_ptr<TMemoryStream>> FContentStreamList;
  int FContentsObjNo = 0;
  int FLengthObjNo = 0;
  std::string FAnnots;
  // Image XObjects of the document: object numbers by image list and entry,
  // and index-aligned with them the settings each was written under.
  std::vector<std::vector<int>> FImageObjects;
  std::vector<std::vector<std::unique_ptr<TkmPDFImageSettings>>> FPDFImageSettings;
  // The source of a masked pair whose mask has not come yet.
  std::unique_ptr<TkmMaskedImagetobeEncoded> FSourceMaskedImagetobeEncoded;
  std::vector<std::pair<std::string, int>> FPattern;      // (name, object number)
  std::vector<std::pair<std::string, int>> FPDGStateList;  // (tag "/..", object number)
  int FBGImageObj = -1;
  std::string FCreationTime;
  double FPixelToPointMultiplier = 0.75;
  TkmPDFVersion FVersion = TkmPDFVersion::PDF_VER14;
  int FEncryptionObjNo = 0;
  // Clip state of the page content: each open clip holds one "q"; an
  // ordinary clip may hold FClipNesting further levels.
  // The document's font resources; position i is resource "/F" + i.
  std::vector<std::unique_ptr<TkmPDFFont>> FFontTable;
  // Clip state of the page content: each open clip holds one "q".
  bool FIsClipState = false;
  bool FIsInsertClipState = false;
  int FClipNesting = 0;
  bool FIsClipPath = false;
  // Path recording.
  TkmPathStatus FPathStatus = TkmPathStatus::psNoPath;
  std::string FPath;
  bool FFirstPoint = true;
  bool FIsPathClosed = false;
  TkmPoint FInitialPos{};
  // Where the recorded path's last segment ended; a segment starting
  // elsewhere (the figure moved on) starts a new figure.
  TkmPoint FPathEnd{};
  bool PathStartsFigure(double X, double Y);
  // The shape being encoded was filled with a hatch pattern.
  bool FPattern_Hatcy = false;
  // Cleared by insert clips; read by the text writer.
  bool FtextHit = false;
  TkmGStateTagGenerator FGStateTags;
  // Text writer state, valid while EncodeText runs: the item, the pen
  // position (engine pixels), the item's mapped font and the run stores.
  TkmTextItem* FCurrentTextObj = nullptr;
  double FRunTextX = 0;
  double FRunTextY = 0;
  TFont FRunFont;
  // The run font at the analyser's size; kept, like the run font, so that its
  // name's buffer serves every line.
  TFont FAnalysedFont;
  std::vector<std::unique_ptr<TkmRunStore>> FRunStoreList;
  TkmRunStore* FRunStore = nullptr;
  // Stores of finished lines, emptied, for the next lines: a line's stores,
  // with their texts, fonts and tables, are not allocated again every line.
  static constexpr std::size_t kSpareRunStores = 16;
  std::vector<std::unique_ptr<TkmRunStore>> FSpareRunStores;
  // Ends the line's stores: they become spares (up to kSpareRunStores).
  void ReleaseRunStores() noexcept;
  // A line's layouts, pen positions and writing order, in vectors kept from
  // line to line so that a line does not allocate them again.
  std::vector<TkmRunLayout> FLineLayouts;
  std::vector<std::pair<double, double>> FLinePens;
  std::vector<int> FLineOrder;
  // A store's text in Windows-1252 and its text object, built in strings
  // kept from store to store.
  std::string FAnsiText;
  std::string FTextObject;
  // The advances of U+0020..U+00FF in font resource AFontIndex at ASize, in
  // device pixels: a plain line adds up its advances twice (its character
  // spacing, then its layout), each a product and a quotient. Kept for the
  // last resource and size; forgotten when a document starts.
  const double* SimpleWidths(int AFontIndex, double ASize);
  std::array<double, 224> FSimpleWidths{};
  int FSimpleWidthsFont = -1;
  double FSimpleWidthsSize = 0;
  // The width of the line's first store as the character spacing added it
  // up (from zero, as its layout does): the layout of that store, in the
  // same resource and size, takes it instead of adding the advances again.
  // Set by GetPDFCharSpacing, forgotten when the line's stores are released.
  struct TFirstStoreWidth {
    const TkmRunStore* Store = nullptr;
    int FontIndex = -1;
    double Size = 0;
    double Width = 0;
  } FFirstStoreWidth;
  // The line's ascent and descent (thousandths of the em): every store of a
  // line stands on the baseline of the item's own font.
  double FLineAscent = 0;
  double FLineDescent = 0;
  std::vector<std::pair<std::tuple<std::u16string, bool, bool>, std::pair<double, double>>> FLineMetrics;
  // Installed family names, as the font catalogue spells them.
  std::vector<std::u16string> FSysFonts;
  bool FSysFontsCollected = false;
  // Background picture placement of the last page (points).
  double FBGLeft = 0, FBGTop = 0, FBGTileWidth = 0, FBGTileHeight = 0;

 private:
  std::string PageContentHead() const;
  std::string PageContentTail() const;
  void WritePageContents();
  std::string GetPageTree();
  std::string GetResourceDictionary();
  std::string GetProcSet();
  std::string GetInfoDictionary();
  [[noreturn]] void FailStart(const std::string& message);
  // Document features (kmCstPDFEngOutline.cpp, kmCstPDFEngAttach.cpp,
  // kmCstPDFEngThumbs.cpp, kmCstPDFEngPDFA.cpp).
  void WriteOutlines();
  int BuildOutline(int ACurOutlineIndex, int AParentObjNo, int& AOpenCount, int& ALastObjNo);
  void LinkOutlineEntries();
  const TkmPageInfo* PageInfoOf(int ANumber) const;
  // Per table-of-contents entry: its next sibling and first child (-1: none).
  std::vector<int> FOutlineNext, FOutlineChild;
  void WriteThumbnails();
  // The attachments whose files can be read, with their bytes; the others
  // are reported (OnErrorMessage) and left out.
  std::vector<std::pair<const TkmPDFAttachment*, std::string>> ReadAttachments();
  std::string GetAttachmentNamesEntry(std::vector<std::pair<const TkmPDFAttachment*, std::string>>& AFiles);
  int WriteEmbeddedFile(const std::string& ABytes);
  int WriteFileDictionary(const TkmPDFAttachment& AAttachment, int AObjNo, int AFileObjNo);
  int WriteMetadataStream();
  int WriteICCProfile();
  std::string GetOutputIntentEntries();
  // Hands a note to OnErrorMessage when one is assigned (what was left out
  // and why); nothing otherwise.
  void NoteLeftOut(const std::string& AMessage);
  // Start: the security handler when Encryption.Enabled (refused for PDF/A
  // and for passwords the level cannot take).
  void MakeSecurityHandler();

  // The encryption hooks as the object writer calls them.
  class THookCipher final : public TkmPDFCipher {
   public:
    explicit THookCipher(TkmCustomPDFEngine& engine) : FEngine(engine) {}
    void EncryptString(std::string& bytes, int objNo) override;
    void EncryptStream(TMemoryStream& data, int objNo) override;
    std::string TextStringBytes(std::u16string_view text) override;

   private:
    TkmCustomPDFEngine& FEngine;
  };

  std::vector<std::u16string> FFontEmbedExcludeList;
  std::unique_ptr<TkmCompression> FCompression;
  std::unique_ptr<TkmViewerPreferences> FViewerPreferences;
  std::unique_ptr<TkmPDFEncryptionSettings> FEncryption;
  std::unique_ptr<TkmPDFEncryption> FPDFEncrypt;  // the current document's handler
  THookCipher FHookCipher{*this};
  TkmPDFFontEncoding FFontEncoding = TkmPDFFontEncoding::feWinAnsiEncoding;
  TkmLineJoinStyle FLineJoinStyle = TkmLineJoinStyle::ljsMiter;
  TkmLineCapStyle FLineCapStyle = TkmLineCapStyle::lcsFlat;
  TkmClock FClock;
  std::unique_ptr<TkmMapFont> FMapFont;
};

}  // namespace km
