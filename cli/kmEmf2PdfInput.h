#pragma once
// Reading and checking one input of emf2pdf: a file, or standard input for
// "-". A metafile is accepted only when every record reads: the header, a
// record structure that ends with the end-of-file record, fields consistent
// with their record sizes, and a picture frame of positive size. Anything
// else is refused with a short reason for the user.

#include <string>

#include "kmMetafile.h"

namespace km {

// A metafile that can become a page.
struct TEmf2PdfPicture {
  TMetafile Metafile;
  double WidthPt = 0;   // the header's frame, in points
  double HeightPt = 0;
  // The union of the frame and the bounds of what was drawn, in points from
  // the frame's top-left corner (the frame itself when the bounds lie in it).
  double DrawingLeftPt = 0, DrawingTopPt = 0, DrawingRightPt = 0, DrawingBottomPt = 0;
  // The share of the drawing's bounds (by area) that lies outside the frame.
  double OutsideFrame = 0;
};

// Loads and checks the input; on failure returns false with the reason in
// `reason` ("not an enhanced metafile (WMF is not supported)", "cannot read:
// No such file or directory", ...).
bool LoadEmf2PdfPicture(const std::string& input, TEmf2PdfPicture& picture, std::string& reason);

// The checks of LoadEmf2PdfPicture on bytes already read.
bool CheckEmf2PdfPicture(const TBytes& bytes, TEmf2PdfPicture& picture, std::string& reason);

// How the input is named in messages: its path as given, "standard input" for "-".
std::string Emf2PdfInputLabel(const std::string& input);

}  // namespace km
