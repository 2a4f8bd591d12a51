// A picture's crossfade and motion when the saver is built: the fit it is
// stored by (with the room a motion needs) and its EFCT and MOTN records.
#pragma once
#include "kvamake.h"
#include "showfile/extension.h"

namespace kvamake {

// The margin a moving picture is imported with: fitted to 1.25 times the
// screen (the record holds the margin the stored picture really has).
constexpr double kMotionMargin = 1.25;

// The fit the picture is imported by: the manifest's, to a screen
// `motion_margin` (1.25) times as large when the picture moves.
Fit StoredFit(const PictureEntry &p, const Manifest &m);

// The motion record of a picture stored at width x height: "auto" resolved
// by the picture's shape against the screen's (wider: a pan across, taller: a
// pan down) and its focus (a zoom towards it; a centred one zooms in or out by
// the file's name), the rectangles kvamake chooses unless the manifest gives
// them. The kind is EXTMOTION_NONE when the picture stands still.
EXTMOTION PictureMotion(const PictureEntry &p, const Manifest &m, int width, int height);

// The picture block's records (EFCT, MOTN) for a stored DIB; empty for a
// classic picture.
Bytes PictureRecords(const PictureEntry &p, const Manifest &m, const Bytes &dib);

}  // namespace kvamake
