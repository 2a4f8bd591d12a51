// How kvamake stores a picture block's picture: photographs as a JPEG
// stream (an EXT_JPEG record) behind a small stand-in DIB for classic
// readers, everything else as the packed DIB itself.
#pragma once
#include "kvamake.h"

namespace kvamake {

// The JPEG stream of a 24-bit packed DIB at `quality` (1..100), with full
// chroma resolution (4:4:4) and optimised Huffman tables.
Bytes EncodeJpeg(const Bytes &dib, int quality);

// The classic reader's stand-in for a picture stored as JPEG: a 1-bit DIB of
// the same size whose two colours are both the picture's mean colour.
Bytes JpegStandIn(const Bytes &dib);

// True when a picture of this format (PictureFormatName, and the start of
// the file) is a lossy photograph format: JPEG, HEIC, AVIF, lossy WebP.
bool IsPhotographFormat(const Bytes &fileStart);

// True when the packed DIB has more than 256 colours (24 bits only).
bool HasManyColours(const Bytes &dib);

// What picture `p` stores of its imported `dib`: when it is stored as JPEG
// (forced by `store = "jpeg"`, or by default a photograph, see
// IsPhotographFormat, of more than 256 colours in a build that is not
// classic), the stand-in, with the EXT_JPEG record appended to `records`;
// otherwise `dib` itself. A JPEG stream too large for a record keeps the DIB.
Bytes StoredPicture(const PictureEntry &p, const Manifest &m, Bytes dib, Bytes &records);

}  // namespace kvamake
