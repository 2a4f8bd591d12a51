// Drawing scenarios that run unchanged on the system's GDI (Windows, Wine) and
// on ours, each leaving a digest of its result, so the two can be compared.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/win32.h"

// What one scenario leaves: pixel rows of its canvas (0x00RRGGBB values,
// top-down) and named integer results, exact or compared with a tolerance.
struct GDIDIGEST {
  std::vector<std::string> lines;  // "row Y ...", "val NAME ...", "approx NAME ..."
};

// Canvases: colour in the display's format, monochrome, or colour whose
// pixels are not compared (text: faces differ between systems; or a scenario
// that digests counts of its pixels instead).
enum { GDI_COLOUR, GDI_MONO, GDI_TEXT };

// One scenario: a canvas of width x height pixels of the given kind, white
// at the start, handed to 'draw' as a memory DC. 'known' describes a known
// difference between Wine and us in this scenario and why it is not a fault
// of ours (0 when there is none): a departure of Wine from documented
// behaviour, or a detail that the documentation leaves open.
struct GDISCENARIO {
  const char *name;
  int width;
  int height;
  int kind;
  void (*draw)(HDC dc, GDIDIGEST *out);
  const char *known;
};

extern const GDISCENARIO gdiScenarios[];
extern const int gdiScenarioCount;

// Runs one scenario and returns its digest text: a header line
// "== NAME WxH" followed by the digest lines.
std::string RunGdiScenario(const GDISCENARIO &s);

// Adds "val NAME v..." (exact) or "approx NAME v..." (within 2 pixels or
// 10 %) to a digest.
void DigestValues(GDIDIGEST *out, const char *name, std::initializer_list<long> values, bool approx = false);
