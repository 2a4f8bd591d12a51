// Crossfade and motion records of picture blocks, and the choice "auto".
#include "motion.h"

#include <algorithm>
#include <cmath>

#include "extension.h"
#include "import.h"

namespace kvamake {

namespace {

constexpr double kLargestPart = 0.8;  // a zoom's or pan's part of the picture, at most
constexpr double kShapeSlack = 1.15;  // this much wider or taller than the screen: a pan

bool Moves(const PictureEntry &p) { return p.motion != kMotionNone && p.motion >= 0; }

// The margin the picture is imported with.
double ImportMargin(const PictureEntry &p) { return p.motionMargin > 0 ? p.motionMargin : kMotionMargin; }

// The margin a picture stored at width x height has: its size against the
// size the plain fit gives it (a picture smaller than the screen keeps its
// size and so has none); as the manifest says for one stored as it is.
double StoredMargin(const PictureEntry &p, const Manifest &m, int width, int height) {
  if (p.fit == FitMode::None) return p.motionMargin > 0 ? p.motionMargin : 1.0;
  FittedSize plain = FitPicture(width, height, Fit{p.fit, m.screenWidth, m.screenHeight, p.focusX, p.focusY});
  return std::clamp(double(width) / plain.scaledWidth, 1.0, 4.0);
}

LONG Unit(double v) { return static_cast<LONG>(std::lround(v * kExtensionUnit)); }

EXTRECT Rect(double x, double y, double w, double h) { return {Unit(x), Unit(y), Unit(w), Unit(h)}; }

EXTRECT Rect(const std::vector<double> &v) { return Rect(v[0], v[1], v[2], v[3]); }

// A stable number of the file's name (FNV-1a), for choices made per picture.
uint32_t NameNumber(const fs::path &file) {
  uint32_t h = 2166136261u;
  for (unsigned char c : file.filename().string()) h = (h ^ c) * 16777619u;
  return h;
}

int AutoKind(const PictureEntry &p, const Manifest &m, int width, int height) {
  double shape = double(width) / height, screen = double(m.screenWidth) / m.screenHeight;
  if (shape > screen * kShapeSlack || shape < screen / kShapeSlack) return kMotionPan;
  bool centred = std::fabs(p.focusX - 0.5) <= 0.1 && std::fabs(p.focusY - 0.5) <= 0.1;
  if (!centred) return kMotionZoomIn;
  return (NameNumber(p.file) & 1) ? kMotionZoomOut : kMotionZoomIn;
}

}  // namespace

Fit StoredFit(const PictureEntry &p, const Manifest &m) {
  Fit fit{p.fit, m.screenWidth, m.screenHeight, p.focusX, p.focusY};
  if (Moves(p) && p.fit != FitMode::None) {
    fit.screenWidth = static_cast<int>(std::lround(m.screenWidth * ImportMargin(p)));
    fit.screenHeight = static_cast<int>(std::lround(m.screenHeight * ImportMargin(p)));
  }
  return fit;
}

EXTMOTION PictureMotion(const PictureEntry &p, const Manifest &m, int width, int height) {
  EXTMOTION r{};
  if (!Moves(p) || width < 1 || height < 1) return r;
  int kind = p.motion == kMotionAuto ? AutoKind(p, m, width, height) : p.motion;
  double margin = StoredMargin(p, m, width, height);
  double k = std::min(1.0 / margin, kLargestPart);
  double cx = std::clamp(p.focusX - k / 2, 0.0, 1 - k), cy = std::clamp(p.focusY - k / 2, 0.0, 1 - k);
  EXTRECT whole = Rect(0, 0, 1, 1), near = Rect(cx, cy, k, k);
  r.motion = static_cast<DWORD>(kind);
  r.margin = static_cast<DWORD>(std::lround(margin * 1000));
  if (kind == kMotionZoomIn) {
    r.from = whole, r.to = near;
  } else if (kind == kMotionZoomOut) {
    r.from = near, r.to = whole;
  } else if (double(width) / height >= double(m.screenWidth) / m.screenHeight) {
    r.from = Rect(0, cy, k, k), r.to = Rect(1 - k, cy, k, k);  // across, left to right
  } else {
    r.from = Rect(cx, 0, k, k), r.to = Rect(cx, 1 - k, k, k);  // down, top to bottom
  }
  if (p.motionFrom) r.from = Rect(*p.motionFrom);
  if (p.motionTo) r.to = Rect(*p.motionTo);
  return r;
}

Bytes PictureRecords(const PictureEntry &p, const Manifest &m, const Bytes &dib) {
  Bytes records;
  if (p.appearNewer || p.disappearNewer) {
    uint32_t effects[2] = {p.appearNewer, p.disappearNewer};
    AddExtensionRecord(records, EXT_EFFECTS, effects);
  }
  if (Moves(p) && dib.size() >= 12) {
    int width = static_cast<int32_t>(Get32(dib.data() + 4)), height = static_cast<int32_t>(Get32(dib.data() + 8));
    EXTMOTION motion = PictureMotion(p, m, width, std::abs(height));
    if (motion.motion != EXTMOTION_NONE) AddExtensionRecord(records, EXT_MOTION, motion);
  }
  return records;
}

}  // namespace kvamake
