// TkmCustomPDFEngine: what the PDF/A versions add to a document -- the sRGB
// profile behind the /CS0 colour space of the shared resources, the output
// intent and the XMP metadata packet, whose values agree with the
// information dictionary.

#include "kmCstPDFEng.h"

#include <cstdio>

#include "kmCodePage.h"
#include "kmPDFAData.h"

namespace km {

namespace {

// A pair of UTF-16 code units that forms one character beyond the basic plane.
bool IsSurrogatePair(const std::u16string& text, std::size_t i) {
  // The i + 1 < size test comes first, so a high surrogate (D800–DBFF) as the last unit gives
  // false without reading past the end; otherwise the next unit must be a low surrogate
  // (DC00–DFFF).
  return i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 &&
         text[i + 1] <= 0xDFFF;
}

// "yyyy-mm-ddThh:nn:ss+05:30": the packet's dates carry that fixed suffix
// whatever the computer's time zone.
std::string XmpDate(const TkmLocalTime& t) {
  // The pattern is 25 characters for a four-digit year, so 40 bytes hold it with its terminating
  // zero; snprintf truncates rather than overruns if a field is unexpectedly wide.
  char buf[40];
  // %02d pads each field to two digits, so month 3 prints as 03 and second 5 as 05.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d+05:30", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                t.Second);
  return buf;
}

// The document packet; Creator, Keywords, Title, Author and Subject enter it
// escaped (XmlText).
std::string DocumentPacket(const TkmDocInfo& info, const std::string& date, int part) {
  // Every line of the packet ends in CR LF except the closing xpacket instruction.
  const std::string nl = "\r\n";
  // This xpacket opening, with its begin bytes and id, is identical in InvoicePacket.
  std::string p = std::string("<?xpacket begin=\"") + "\xEF\xBB\xBF" + "\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" + nl;
  p += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" "
       "x:xmptk=\"Adobe XMP Core 5.2-c001 63.139439, 2010/09/27-13:37:26        \">" + nl;
  p += std::string("\t<rdf:RDF xmlns:rdf=\"") + kRDFNamespace + "\">" + nl;
  // The rdf:Description start tag spans five lines; its namespace declarations end with the '>'
  // after the pdf namespace.
  p += "\t\t<rdf:Description rdf:about=\"\" " + nl;
  p += std::string("\t\t\txmlns:xmp=\"") + kXMPBasicNamespace + "\" " + nl;
  p += std::string("\t\t\txmlns:dc=\"") + kDublinCoreNamespace + "\"" + nl;
  p += std::string("\t\t\txmlns:pdfaid=\"") + kPDFAIdNamespace + "\"" + nl;
  p += std::string("\t\t\txmlns:pdf=\"") + kAdobePDFNamespace + "\">" + nl;
  // One date string fills CreateDate, ModifyDate and MetadataDate, so the three always agree.
  p += "\t\t\t\t<xmp:CreateDate>" + date + "</xmp:CreateDate>" + nl;
  // An unset value still produces its element, just empty; only the description below is
  // conditional.
  p += "\t\t\t\t<xmp:CreatorTool>" + XmlText(info.GetCreator()) + "</xmp:CreatorTool>" + nl;
  p += "\t\t\t\t<xmp:ModifyDate>" + date + "</xmp:ModifyDate>" + nl;
  p += "\t\t\t\t<xmp:MetadataDate>" + date + "</xmp:MetadataDate>" + nl;
  // The producer constant goes through WideToUtf8 alone, without the filtering and escaping of
  // XmlText.
  p += "\t\t\t\t<pdf:Producer>" + WideToUtf8(kPDFProducer) + "</pdf:Producer>" + nl;
  p += "\t\t\t\t<pdf:Keywords>" + XmlText(info.GetKeywords()) + "</pdf:Keywords>" + nl;
  p += "\t\t\t\t<dc:title>" + nl;
  // The title element closes and dc:creator opens on the same output line.
  p += "\t\t\t\t\t<rdf:Alt><rdf:li xml:lang=\"x-default\">" + XmlText(info.GetTitle()) +
       "</rdf:li></rdf:Alt></dc:title><dc:creator>" + nl;
  p += "\t\t\t\t\t<rdf:Seq><rdf:li>" + XmlText(info.GetAuthor()) + "</rdf:li></rdf:Seq>" + nl;
  p += "\t\t\t\t</dc:creator>" + nl;
  // Only a document with a subject has a description, so that the packet of
  // one without keeps its bytes.
  if (HasNonBlankText(XmlAllowedText(info.GetSubject())))
    p += "\t\t\t\t<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + XmlText(info.GetSubject()) +
         "</rdf:li></rdf:Alt></dc:description>" + nl;
  // part is 1, 2 or 3 as chosen in WriteMetadataStream; the conformance level is always B.
  p += "\t\t\t\t<pdfaid:part>" + std::to_string(part) + "</pdfaid:part>" + nl;
  p += "\t\t\t\t<pdfaid:conformance>B</pdfaid:conformance>" + nl;
  p += "\t\t</rdf:Description>" + nl;
  p += "\t</rdf:RDF>" + nl;
  p += "</x:xmpmeta>" + nl;
  // No CR LF follows the trailer, so the packet ends at the closing '?>'.
  p += "<?xpacket end=\"w\"?>";
  return p;
}

// The document values the information dictionary carries, for the invoice
// packet: one description with those that are set (none: nothing, and the
// packet keeps its fixed bytes).
std::string InvoiceDocumentValues(const TkmDocInfo& info) {
  const std::string nl = "\r\n";
  // A value counts as set only if something above a space survives XmlAllowedText, so a title of
  // blanks or control characters is treated as absent.
  auto set = [](const std::u16string& v) { return HasNonBlankText(XmlAllowedText(v)); };
  std::string d;
  if (set(info.GetTitle()))
    d += "\t<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + XmlText(info.GetTitle()) +
         "</rdf:li></rdf:Alt></dc:title>" + nl;
  if (set(info.GetAuthor()))
    d += "\t<dc:creator><rdf:Seq><rdf:li>" + XmlText(info.GetAuthor()) + "</rdf:li></rdf:Seq></dc:creator>" + nl;
  if (set(info.GetSubject()))
    d += "\t<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + XmlText(info.GetSubject()) +
         "</rdf:li></rdf:Alt></dc:description>" + nl;
  if (set(info.GetKeywords())) d += "\t<pdf:Keywords>" + XmlText(info.GetKeywords()) + "</pdf:Keywords>" + nl;
  if (d.empty()) return d;
  // All set values share one Description that declares only the dc and pdf namespaces.
  return std::string("<rdf:Description rdf:about=\"\" xmlns:dc=\"") + kDublinCoreNamespace + "\" xmlns:pdf=\"" +
         kAdobePDFNamespace + "\">" + nl + d + "</rdf:Description>" + nl;
}

// The fixed packet of a PDF/A-3 electronic invoice: no current date enters
// it, and document values only where the information dictionary has them
// (readers check that both agree).
std::string InvoicePacket(const TkmDocInfo& info) {
  const std::string nl = "\r\n";
  // lines appends CR LF to each string, the empty one included, which yields a blank line between
  // descriptions.
  auto lines = [&](std::initializer_list<std::string> ls) {
    std::string s;
    for (const std::string& l : ls) s += l + nl;
    return s;
  };
  // ns yields one declaration with its leading space: ns("dc", uri) gives ` xmlns:dc="uri"`.
  auto ns = [](const char* prefix, const char* uri) { return std::string(" xmlns:") + prefix + "=\"" + uri + "\""; };
  std::string p = std::string("<?xpacket begin=\"") + "\xEF\xBB\xBF" + "\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" + nl;
  // Apart from CreatorTool, everything up to the opened rdf:Seq of schema properties is constant
  // text.
  p += lines({"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">", "<rdf:RDF" + ns("rdf", kRDFNamespace) + ">",
              "<rdf:Description rdf:about=\"\"" + ns("pdfaid", kPDFAIdNamespace) + ">",
              "\t<pdfaid:part>3</pdfaid:part>", "\t<pdfaid:conformance>B</pdfaid:conformance>", "</rdf:Description>",
              "", "<rdf:Description rdf:about=\"\"" + ns("dc", kDublinCoreNamespace) + ">",
              "\t<dc:format>application/pdf</dc:format>", "</rdf:Description>",
              "<rdf:Description rdf:about=\"\"" + ns("xap", kXMPBasicNamespace) + ">",
              "\t<xap:ModifyDate>2018-12-10T10:15:58+01:00</xap:ModifyDate>",
              "\t<xap:CreateDate>2018-12-10T10:15:57+01:00</xap:CreateDate>",
              "\t<xap:CreatorTool>" + XmlText(info.GetCreator()) + "</xap:CreatorTool>",
              "</rdf:Description>", "<rdf:Description rdf:about=\"\"" + ns("xapMM", kXMPMediaNamespace) + ">",
              "\t<xapMM:DocumentID>uuid:16276be8-d451-4be0-52af-0f07822bbaaf</xapMM:DocumentID>",
              "\t<xapMM:InstanceID>uuid:123e8b1c-aae0-bbff-a188-37071dc513e3</xapMM:InstanceID>",
              "</rdf:Description>", "<rdf:Description rdf:about=\"\"" + ns("pdf", kAdobePDFNamespace) + ">",
              "\t<pdf:Producer>Scrivane VCL 5.0.0.484</pdf:Producer>", "</rdf:Description>",
              "<rdf:Description rdf:about=\"\"", "\t\txmlns:zf=\"urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#\">",
              "\t<zf:ConformanceLevel>BASIC</zf:ConformanceLevel>",
              "\t<zf:DocumentFileName>ZUGFeRD-invoice.xml</zf:DocumentFileName>",
              "\t<zf:DocumentType>INVOICE</zf:DocumentType>", "\t<zf:Version>1.0</zf:Version>", "</rdf:Description>",
              "<rdf:Description rdf:about=\"\"",
              std::string("\t\txmlns:pdfaExtension=\"") + kPDFAExtensionNamespace + "\"",
              std::string("\t\txmlns:pdfaSchema=\"") + kPDFASchemaNamespace + "\"",
              std::string("\t\txmlns:pdfaProperty=\"") + kPDFAPropertyNamespace + "\">", "\t\t<pdfaExtension:schemas>",
              "\t<rdf:Bag>", "\t<rdf:li rdf:parseType=\"Resource\">",
              "\t<pdfaSchema:schema>ZUGFeRD PDFA Extension Schema</pdfaSchema:schema>",
              "\t<pdfaSchema:namespaceURI>urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#</pdfaSchema:namespaceURI>",
              "\t<pdfaSchema:prefix>zf</pdfaSchema:prefix>", "\t<pdfaSchema:property>", "\t\t<rdf:Seq>"});
  // The four properties of the extension schema, each name with its description text, emitted in
  // this order.
  const std::pair<const char*, const char*> properties[] = {
      {"DocumentFileName", "name of the embedded XML invoice file"},
      {"DocumentType", "INVOICE"},
      {"Version", "The actual version of the ZUGFeRD data"},
      {"ConformanceLevel", "The conformance level of the ZUGFeRD data"},
  };
  // Each property becomes a six-line rdf:li resource with value type Text and category external.
  for (const auto& [name, text] : properties)
    p += lines({"\t\t\t<rdf:li rdf:parseType=\"Resource\">",
                std::string("\t\t\t\t<pdfaProperty:name>") + name + "</pdfaProperty:name>",
                "\t\t\t\t<pdfaProperty:valueType>Text</pdfaProperty:valueType>",
                "\t\t\t\t<pdfaProperty:category>external</pdfaProperty:category>",
                std::string("\t\t\t\t<pdfaProperty:description>") + text + "</pdfaProperty:description>",
                "\t\t\t</rdf:li>"});
  // Closes Seq, property, li, Bag, schemas and the extension Description in the reverse of their
  // opening order.
  p += lines({"\t\t</rdf:Seq>", "\t</pdfaSchema:property>", "\t</rdf:li>", "\t</rdf:Bag>",
              "\t</pdfaExtension:schemas>", "</rdf:Description>"});
  // The document values come last inside rdf:RDF, after all fixed descriptions.
  p += InvoiceDocumentValues(info);
  p += lines({"</rdf:RDF>", "</x:xmpmeta>"});
  return p + "<?xpacket end=\"w\"?>";
}

}  // namespace

std::u16string XmlAllowedText(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  // Keeps valid surrogate pairs whole and drops C0 controls other than tab, LF and CR, unpaired
  // surrogates, and U+FFFE and U+FFFF; for example "a", U+0001, "b" becomes "ab".
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsSurrogatePair(text, i)) {
      out += c;
      // Advancing i here consumes the low half, so the next iteration does not see it as a lone
      // surrogate.
      out += text[++i];
      continue;
    }
    const bool control = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
    // Reached only when no pair starts at i, so any surrogate here is unpaired: a lone low half,
    // or a high half not followed by a low one.
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    if (control || surrogate || c == 0xFFFE || c == 0xFFFF) continue;
    out += c;
  }
  return out;
}

std::string XmlText(const std::u16string& text) {
  std::string out;
  // Filtering happens before UTF-8 conversion; escaping then works byte by byte, and multibyte
  // sequences pass unchanged because none of their bytes equal the ASCII characters switched on.
  for (char c : WideToUtf8(XmlAllowedText(text))) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // A reader would turn a raw CR into LF.
      case '\r': out += "&#xD;"; break;
      default: out += c;
    }
  }
  return out;
}

bool HasNonBlankText(const std::u16string& text) {
  // Tab, CR, LF and other controls are all at or below the space, so they count as blank; an empty
  // string gives false.
  for (char16_t c : text)
    if (c > u' ') return true;
  return false;
}

void TkmCustomPDFEngine::NoteLeftOut(const std::string& AMessage) {
  // Without a handler the message is dropped and writing simply continues.
  if (OnErrorMessage) OnErrorMessage(*this, EkmError(AMessage));
}

// "<</Range[ 0 1 0 1 0 1]/Alternate/DeviceRGB/Length n/N 3>>" and the profile,
// unfiltered.
int TkmCustomPDFEngine::WriteICCProfile() {
  // Each call writes a new copy of the profile and returns its object number; WritePDFAColorSpace
  // and GetOutputIntentEntries each call it.
  const int n = GetNewObjNo();
  const std::span<const std::uint8_t> bytes = SRGBProfileBytes();
  TMemoryStream data;
  data.Write(bytes.data(), bytes.size());
  // The writer passes the stream's byte count to the lambda, which writes it inline as /Length.
  FWriter.WriteStreamObj(n, data, {}, [](TkmPDFValues& dict, std::int64_t length) {
    dict.BeginDict().Key("Range").BeginArray().Space().Int(0).Int(1).Int(0).Int(1).Int(0).Int(1).EndArray();
    dict.Key("Alternate").Name("DeviceRGB").Key("Length").Int(length).Key("N").Int(3).EndDict();
  });
  return n;
}

int TkmCustomPDFEngine::WritePDFAColorSpace() {
  // The profile is written first so that its number is known when the array refers to it.
  const int profile = WriteICCProfile();
  const int array = GetNewObjNo();
  std::string s;
  TkmPDFValues v = FWriter.Values(s, array);
  // The result is an array object [/ICCBased n], where n is the profile stream.
  v.BeginArray().Name("ICCBased").Ref(profile).EndArray();
  WriteObj(s, array, true);
  return array;
}

// The output intent names its own copy of the profile.
std::string TkmCustomPDFEngine::GetOutputIntentEntries() {
  // The metadata stream is written, setting FMetadataObject, before this catalog fragment refers
  // to it.
  const int metadata = WriteMetadataStream();
  const int profile = WriteICCProfile();
  std::string s;
  TkmPDFValues v = FWriter.Values(s, 1);
  v.Key("Metadata").Ref(metadata).Key("OutputIntents").BeginArray().BeginDict();
  v.Key("OutputCondition").Literal("").Key("DestOutputProfile").Ref(profile);
  // The intent subtype is GTS_PDFA1 for every PDF/A part.
  v.Key("Type").Name("OutputIntent").Key("S").Name("GTS_PDFA1");
  v.Key("OutputConditionIdentifier").Literal("Custom").Key("Info").Literal("sRGB IEC61966-2.1");
  v.Key("RegistryName").Literal(kColorRegistry).EndDict().EndArray();
  return s;
}

int TkmCustomPDFEngine::WriteMetadataStream() {
  // The invoice packet is used only for PDF/A-3b when an attachment has exactly that name and a
  // non-empty path; every other case gets the document packet.
  const bool invoice = FVersion == TkmPDFVersion::PDFA_VER3B &&
                       std::any_of(FAttachments.begin(), FAttachments.end(), [](const TkmPDFAttachment& a) {
                         return a.Name == u"ZUGFeRD-invoice.xml" && !a.Path.empty();
                       });
  // Maps VER1B to 1, VER2B to 2 and every other version to 3.
  const int part = FVersion == TkmPDFVersion::PDFA_VER1B ? 1 : FVersion == TkmPDFVersion::PDFA_VER2B ? 2 : 3;
  const std::string packet =
      invoice ? InvoicePacket(GetDocInfo()) : DocumentPacket(GetDocInfo(), XmpDate(ReadClock(FClock).Local), part);
  // The length object's number is taken before the metadata object's, so it is always the smaller
  // of the two.
  const int length = GetNewObjNo();
  FMetadataObject = GetNewObjNo();
  TMemoryStream data;
  data.WriteString(packet);
  TkmPDFStreamOptions options;
  // The dictionary below refers to the length object by reference and ignores the computed length
  // argument; LengthObjNo passes that same number to the writer.
  options.LengthObjNo = length;
  FWriter.WriteStreamObj(FMetadataObject, data, options, [&](TkmPDFValues& dict, std::int64_t) {
    dict.Key("Subtype").Name("XML").Key("Type").Name("Metadata").Key("Length").Ref(length).NewLine();
  });
  return FMetadataObject;
}

}  // namespace km
