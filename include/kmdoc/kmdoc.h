#pragma once
// The kmdoc library in one include: the PDF engine component with its
// settings, the pictures it draws (bitmaps, JPEG, PNG, enhanced metafiles and
// the canvas that records them), colours, fonts, streams and the UTF-8 and
// UTF-16 conversions.
//
//   #include <kmdoc/kmdoc.h>
//
// Every header of the library is also installed beside this one
// (<kmdoc/kmPDFEng.h>, <kmdoc/kmMetafile.h>, ...).

#include "kmBitmap.h"
#include "kmCodePage.h"
#include "kmColors.h"
#include "kmException.h"
#include "kmFileBytes.h"
#include "kmJpegImage.h"
#include "kmMetafile.h"
#include "kmMetafileCanvas.h"
#include "kmPDFEng.h"
#include "kmPngImage.h"
#include "kmStreams.h"
