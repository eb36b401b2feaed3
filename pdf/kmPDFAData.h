#pragma once
// Fixed data of PDF/A documents: the sRGB display profile (ICC version 2, made
// by pdf/data/make_srgb_profile.sh) that the output intent and the /CS0 colour
// space carry, and the namespaces of the XMP packets.

#include <cstdint>
#include <span>

namespace km {

// The bytes of pdf/data/sRGB-v2.icc, compiled into the library.
std::span<const std::uint8_t> SRGBProfileBytes();

inline constexpr const char* kRDFNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr const char* kXMPBasicNamespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr const char* kXMPMediaNamespace = "http://ns.adobe.com/xap/1.0/mm/";
inline constexpr const char* kDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr const char* kAdobePDFNamespace = "http://ns.adobe.com/pdf/1.3/";
inline constexpr const char* kPDFAIdNamespace = "http://www.aiim.org/pdfa/ns/id/";
inline constexpr const char* kPDFAExtensionNamespace = "http://www.aiim.org/pdfa/ns/extension/";
inline constexpr const char* kPDFASchemaNamespace = "http://www.aiim.org/pdfa/ns/schema#";
inline constexpr const char* kPDFAPropertyNamespace = "http://www.aiim.org/pdfa/ns/property#";
// The registry that defines the output condition "sRGB IEC61966-2.1".
inline constexpr const char* kColorRegistry = "http://www.color.org";

}  // namespace km
