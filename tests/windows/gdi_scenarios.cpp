// Drawing scenarios on memory DCs with a digest of each result, for comparing
// our GDI with the system's: run it as a native program and as a Windows .exe
// under Wine, then "gdi_scenarios --compare WINE_OUTPUT" reports the first
// differing pixel or value of each scenario.
#include "windows/gdi_scenarios.h"

#include <cstdio>

namespace {

// Colours with mixed bits, so that every raster operation gives a colour of
// its own.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 160, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kBlack = RGB(0, 0, 0);
// A COLORREF has red in its low byte, so this is 0x0050A0C0 as a value, while the digest rows
// print it as C0A050.
constexpr COLORREF kOlive = RGB(0xC0, 0xA0, 0x50);
constexpr COLORREF kTeal = RGB(0x30, 0x90, 0xC6);

// Draws with a new pen and brush selected; both are released after.
void WithPenBrush(HDC dc, HPEN pen, HBRUSH brush, void (*shape)(HDC)) {
  // Takes over both objects. 'shape' is a plain function pointer, so the lambdas passed here
  // cannot capture and work only through their DC argument.
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  shape(dc);
  // The old objects go back first, because GDI does not delete a pen or brush that is selected.
  // Callers may pass stock objects: deleting those does nothing.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

// ---- rectangles and fills ----

void DrawFillRect(HDC dc, GDIDIGEST *out) {
  HBRUSH red = CreateSolidBrush(kRed);
  RECT r{3, 2, 20, 10};
  // Left exceeds right and top exceeds bottom here. The next rectangle hangs over the left and
  // bottom borders, and of it only x 0 to 4 and y 12 to 23 lie on the canvas.
  RECT empty{12, 12, 6, 6};
  RECT edge{-4, 12, 5, 30};
  // A braced list is evaluated from left to right, so the three fills run in this order and their
  // return values are logged in it.
  DigestValues(out, "results", {FillRect(dc, &r, red), FillRect(dc, &empty, red), FillRect(dc, &edge, red)});
  DeleteObject(red);
}

void DrawRectNullPen(HDC dc, GDIDIGEST *) {
  WithPenBrush(dc, static_cast<HPEN>(GetStockObject(NULL_PEN)), CreateSolidBrush(kBlue), [](HDC d) {
    // Without a pen the shape loses a pixel in width and height: this box of 10x8 fills x 2 to 10
    // and y 2 to 8.
    Rectangle(d, 2, 2, 12, 10);
    Rectangle(d, 14, 3, 15, 4);  // one pixel wide: nothing is left of it
    Rectangle(d, 22, 12, 17, 4);  // corners swapped
  });
}

void DrawRectPen1(HDC dc, GDIDIGEST *) {
  WithPenBrush(dc, CreatePen(PS_SOLID, 1, kBlack), CreateSolidBrush(kGreen), [](HDC d) {
    Rectangle(d, 2, 2, 14, 11);
    // A box of 2x2 pixels is all outline, so no green may show. The next one has top and bottom
    // swapped.
    Rectangle(d, 16, 3, 18, 5);
    Rectangle(d, 20, 14, 29, 6);
  });
}

void DrawRectPen3(HDC dc, GDIDIGEST *) {
  WithPenBrush(dc, CreatePen(PS_SOLID, 3, kRed), CreateSolidBrush(kYellow), [](HDC d) {
    // A solid pen is centred on the edge, so 3 pixels of width reach one pixel outside the box,
    // unlike the inside-frame pen in the next scenario.
    Rectangle(d, 4, 4, 20, 16);
  });
}

void DrawRectInsideFrame(HDC dc, GDIDIGEST *) {
  WithPenBrush(dc, CreatePen(PS_INSIDEFRAME, 3, kRed), CreateSolidBrush(kYellow), [](HDC d) {
    Rectangle(d, 4, 4, 20, 16);
    // The box is 4 pixels wide and two sides of 3 pixels would need 6, so the frame leaves no room
    // for the yellow fill.
    Rectangle(d, 22, 2, 26, 6);
  });
}

void DrawFrameInvert(HDC dc, GDIDIGEST *) {
  HBRUSH blue = CreateSolidBrush(kBlue);
  RECT frame{2, 2, 15, 12};
  FrameRect(dc, &frame, blue);
  // Overlaps the lower right corner of the frame, so that the inversion meets both colours: white
  // turns black and blue turns yellow.
  RECT inv{8, 6, 24, 18};
  InvertRect(dc, &inv);
  DeleteObject(blue);
}

// ---- ellipses and arcs ----

void DrawEllipse(HDC dc, GDIDIGEST *) {
  WithPenBrush(dc, CreatePen(PS_SOLID, 1, kBlack), CreateSolidBrush(kYellow), [](HDC d) {
    Ellipse(d, 2, 2, 25, 17);
  });
}

void DrawEllipseSmall(HDC dc, GDIDIGEST *) {
  WithPenBrush(dc, CreatePen(PS_SOLID, 1, kBlack), CreateSolidBrush(kRed), [](HDC d) {
    // Boxes of 3x3, 4x4, 5x5 and 6x3 pixels: odd and even sizes, where one pixel of rounding
    // changes the whole shape.
    Ellipse(d, 1, 1, 4, 4);
    Ellipse(d, 6, 1, 10, 5);
    Ellipse(d, 12, 1, 17, 6);
    Ellipse(d, 19, 1, 25, 4);
  });
}

void DrawEllipseNullPen(HDC dc, GDIDIGEST *) {
  WithPenBrush(dc, static_cast<HPEN>(GetStockObject(NULL_PEN)), CreateSolidBrush(kBlue), [](HDC d) {
    Ellipse(d, 3, 2, 28, 14);
  });
}

void DrawEllipseInsideFrame(HDC dc, GDIDIGEST *) {
  WithPenBrush(dc, CreatePen(PS_INSIDEFRAME, 3, kRed), CreateSolidBrush(kYellow), [](HDC d) {
    Ellipse(d, 2, 2, 26, 20);
  });
}

void DrawPie(HDC dc, GDIDIGEST *out) {
  HPEN pen = CreatePen(PS_SOLID, 1, kBlack);
  HBRUSH brush = CreateSolidBrush(kGreen);
  HGDIOBJ op = SelectObject(dc, pen);
  HGDIOBJ ob = SelectObject(dc, brush);
  // The box has its centre at (16, 12). The first point lies to the right of it and the second
  // above, and arcs run counterclockwise, so this is the upper right quarter.
  DigestValues(out, "result", {Pie(dc, 2, 2, 30, 22, 30, 12, 16, 0)});
  SelectObject(dc, op);
  SelectObject(dc, ob);
  DeleteObject(pen);
  DeleteObject(brush);
}

// Two pies with wide inside-frame pens, a part (10 to 200 degrees) and a
// full turn: their outlines, straight edges included, stay in their boxes.
const RECT kPieBoxes[2] = {{4, 4, 44, 44}, {50, 4, 90, 44}};

void DrawWidePies(HDC dc) {
  HPEN six = CreatePen(PS_INSIDEFRAME, 6, kRed), nine = CreatePen(PS_INSIDEFRAME, 9, kBlue);
  // Only this first call returns the original pen; selecting the second pen below returns the
  // first, which is why that result is not kept.
  HGDIOBJ op = SelectObject(dc, six);
  HGDIOBJ ob = SelectObject(dc, GetStockObject(NULL_BRUSH));
  const RECT &a = kPieBoxes[0], &b = kPieBoxes[1];
  Pie(dc, a.left, a.top, a.right, a.bottom, a.right, 20, a.left, 44);
  SelectObject(dc, nine);
  // Start and end point are the same, which GDI takes as a full turn with its radial drawn.
  Pie(dc, b.left, b.top, b.right, b.bottom, b.right, 24, b.right, 24);
  SelectObject(dc, op);
  SelectObject(dc, ob);
  DeleteObject(six);
  DeleteObject(nine);
}

void DrawPieInsideFrame(HDC dc, GDIDIGEST *) { DrawWidePies(dc); }

// The same pies as counts: pixels drawn outside the boxes (exactly none on
// both systems) and inside them (close on both).
void DrawPieInsideFrameBounds(HDC dc, GDIDIGEST *out) {
  DrawWidePies(dc);
  long outside = 0, inside = 0;
  // The limits repeat the 96x48 canvas that the table gives both wide pie scenarios; change them
  // together.
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 96; ++x) {
      if (GetPixel(dc, x, y) == RGB(255, 255, 255)) continue;
      POINT p{x, y};
      // PtInRect leaves out the right and bottom edges, just as the drawing functions do with
      // their boxes, so a pixel at x = 44 counts as outside.
      bool in = PtInRect(&kPieBoxes[0], p) || PtInRect(&kPieBoxes[1], p);
      ++(in ? inside : outside);
    }
  }
  // The first count is compared exactly, as one stray pixel is an error; the second is
  // approximate, since curves may differ by some pixels.
  DigestValues(out, "outside", {outside});
  DigestValues(out, "inside", {inside}, true);
}

void DrawArc(HDC dc, GDIDIGEST *) {
  HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
  HGDIOBJ op = SelectObject(dc, pen);
  Arc(dc, 2, 2, 30, 22, 30, 22, 2, 2);  // from lower right counterclockwise to upper left
  // Around the centre (13, 11) this runs from the upper right over the top to the left. An arc has
  // no radials and no fill, so no brush is selected.
  Arc(dc, 6, 6, 20, 16, 20, 6, 6, 11);
  SelectObject(dc, op);
  DeleteObject(pen);
}

void DrawChord(HDC dc, GDIDIGEST *) {
  WithPenBrush(dc, CreatePen(PS_SOLID, 1, kBlack), CreateSolidBrush(kRed), [](HDC d) {
    // Runs counterclockwise from the lower left past the bottom and the right side to the upper
    // right; the straight edge then closes it, with the fill below that line.
    Chord(d, 2, 2, 30, 22, 2, 22, 30, 2);
  });
}

void DrawRoundRect(HDC dc, GDIDIGEST *) {
  WithPenBrush(dc, CreatePen(PS_SOLID, 1, kBlack), CreateSolidBrush(kTeal), [](HDC d) {
    // The last two numbers are the full width and height of the corner ellipse, so the corners
    // have radii of 5 and 4.
    RoundRect(d, 2, 2, 28, 20, 10, 8);
  });
}

// ---- polygons and lines ----

const POINT kStar[] = {{16, 1}, {25, 22}, {2, 8}, {30, 8}, {7, 22}};

void DrawPolygonAlternate(HDC dc, GDIDIGEST *) {
  WithPenBrush(dc, CreatePen(PS_SOLID, 1, kBlack), CreateSolidBrush(kYellow), [](HDC d) {
    // The points visit every second tip, so the edges cross. In this mode the middle pentagon is
    // enclosed twice and stays unfilled.
    SetPolyFillMode(d, ALTERNATE);
    Polygon(d, kStar, 5);
  });
}

void DrawPolygonWinding(HDC dc, GDIDIGEST *) {
  WithPenBrush(dc, static_cast<HPEN>(GetStockObject(NULL_PEN)), CreateSolidBrush(kBlue), [](HDC d) {
    // The outline turns twice around the middle in one direction, a count that is not zero, so
    // here the middle is filled as well.
    SetPolyFillMode(d, WINDING);
    Polygon(d, kStar, 5);
  });
}

void DrawPolygonSmall(HDC dc, GDIDIGEST *) {
  WithPenBrush(dc, static_cast<HPEN>(GetStockObject(NULL_PEN)), CreateSolidBrush(kRed), [](HDC d) {
    // Neither list repeats its first point: Polygon closes the figure itself.
    const POINT tri[] = {{2, 2}, {14, 2}, {2, 14}};
    const POINT box[] = {{18, 3}, {28, 3}, {28, 13}, {18, 13}};
    Polygon(d, tri, 3);
    Polygon(d, box, 4);
  });
}

void DrawLines(HDC dc, GDIDIGEST *out) {
  HPEN pen = CreatePen(PS_SOLID, 1, kBlack);
  HGDIOBJ op = SelectObject(dc, pen);
  // LineTo leaves out its end pixel and moves the current position there, so each line of the
  // chain lights the corner where it starts.
  MoveToEx(dc, 1, 1, nullptr);
  LineTo(dc, 30, 5);    // shallow, right
  LineTo(dc, 27, 22);   // steep, down-left
  LineTo(dc, 2, 20);    // shallow, left
  LineTo(dc, 2, 8);     // vertical, up
  LineTo(dc, 15, 15);   // diagonal-ish
  LineTo(dc, 15, 15);   // zero length
  POINT p{};
  // The zero-length line must leave the position where it was, so 15 15 is expected.
  GetCurrentPositionEx(dc, &p);
  DigestValues(out, "position", {p.x, p.y});
  SelectObject(dc, op);
  DeleteObject(pen);
}

// Lines that pass halfway between two pixels, in all eight directions:
// shallow ones light the upper pixel there, steep ones the left one.
void DrawLinesHalfway(HDC dc, GDIDIGEST *) {
  HPEN pen = CreatePen(PS_SOLID, 1, kBlack);
  HGDIOBJ op = SelectObject(dc, pen);
  // The first line goes down 2 rows over 28 columns, so after 7 steps, at x = 8, it lies at y =
  // 1.5. The steep ones do the same by columns: the first is at x = 18.5 when y = 19.
  const POINT lines[][2] = {{{1, 1}, {29, 3}},     {{29, 5}, {1, 7}},     {{1, 11}, {29, 9}},   {{29, 14}, {1, 12}},
                            {{18, 16}, {19, 22}}, {{21, 22}, {22, 16}}, {{26, 16}, {25, 22}}, {{30, 22}, {29, 16}}};
  for (const auto &l : lines) {
    MoveToEx(dc, l[0].x, l[0].y, nullptr);
    LineTo(dc, l[1].x, l[1].y);
  }
  SelectObject(dc, op);
  DeleteObject(pen);
}

void DrawLinesXor(HDC dc, GDIDIGEST *) {
  HBRUSH teal = CreateSolidBrush(kTeal);
  // Half of the canvas is teal so that the XOR lines cross two backgrounds: olive gives 3F5FAF on
  // white and F03096 on teal.
  RECT half{0, 0, 16, 24};
  FillRect(dc, &half, teal);
  DeleteObject(teal);
  HPEN pen = CreatePen(PS_SOLID, 1, kOlive);
  HGDIOBJ op = SelectObject(dc, pen);
  SetROP2(dc, R2_XORPEN);
  const POINT zig[] = {{0, 3}, {31, 9}, {0, 15}, {31, 21}};
  Polyline(dc, zig, 4);
  // This mode inverts what is there and ignores the pen colour. The vertical line also crosses the
  // XOR lines drawn before it.
  SetROP2(dc, R2_NOT);
  MoveToEx(dc, 8, 0, nullptr);
  LineTo(dc, 8, 24);
  SelectObject(dc, op);
  DeleteObject(pen);
}

void DrawWidePolyline(HDC dc, GDIDIGEST *) {
  HPEN pen = CreatePen(PS_SOLID, 3, kBlue);
  HGDIOBJ op = SelectObject(dc, pen);
  // An open line with one right-angled corner, which shows the round join as well as both round
  // caps.
  const POINT pts[] = {{3, 3}, {28, 3}, {28, 20}};
  Polyline(dc, pts, 3);
  SelectObject(dc, op);
  DeleteObject(pen);
}

// ---- block transfers ----

// A source with four colour quadrants and a destination with stripes.
HBITMAP MakeQuadrants(HDC like, int w, int h) {
  // The bitmap takes the colour format of 'like', so a DC holding a monochrome bitmap would give a
  // monochrome one. The caller deletes the result.
  HBITMAP b = CreateCompatibleBitmap(like, w, h);
  HDC dc = CreateCompatibleDC(like);
  HGDIOBJ old = SelectObject(dc, b);
  const COLORREF c[4] = {kRed, kOlive, kTeal, kBlack};
  for (int i = 0; i < 4; ++i) {
    HBRUSH br = CreateSolidBrush(c[i]);
    // Bit 0 of 'i' picks the column and bit 1 the row: for 20x16, i = 3 gives (10, 8) to (20, 16),
    // the black quadrant. Width and height must be even to be covered fully.
    RECT r{(i & 1) * w / 2, (i >> 1) * h / 2, (i & 1) * w / 2 + w / 2, (i >> 1) * h / 2 + h / 2};
    FillRect(dc, &r, br);
    DeleteObject(br);
  }
  // A bitmap can be selected into one DC at a time, so it has to leave this one before the caller
  // can select it.
  SelectObject(dc, old);
  DeleteDC(dc);
  return b;
}

// A monochrome checkerboard of 3x3-pixel squares.
HBITMAP MakeMonoChecker(int w, int h) {
  // CreateBitmap expects rows padded to 16 bits: 24 pixels fill 3 bytes but take 4.
  std::vector<BYTE> bits(size_t((w + 15) / 16 * 2) * size_t(h), 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The leftmost pixel is the highest bit of its byte: x = 3 in row 0 lies in the second
      // square and sets 0x10 in byte 0.
      if (((x / 3) + (y / 3)) & 1) bits[size_t(y) * size_t((w + 15) / 16 * 2) + size_t(x / 8)] |= BYTE(0x80 >> (x & 7));
    }
  }
  return CreateBitmap(w, h, 1, 1, bits.data());
}

void PaintStripes(HDC dc) {
  // Eight stripes of 4 pixels, yellow first, for the fixed canvas of 32x24.
  for (int x = 0; x < 32; x += 4) {
    HBRUSH br = CreateSolidBrush((x & 4) ? kTeal : kYellow);
    RECT r{x, 0, x + 4, 24};
    FillRect(dc, &r, br);
    DeleteObject(br);
  }
}

// Destination stripes, a quadrant source and a brush (solid, or hatched
// blue on olive) meet in raster operation 'rop'.
void BlitWithBrush(HDC dc, DWORD rop, bool hatched) {
  PaintStripes(dc);
  HBITMAP src = MakeQuadrants(dc, 20, 16);
  HDC sdc = CreateCompatibleDC(dc);
  HGDIOBJ oldSrc = SelectObject(sdc, src);
  // The solid colour has mixed bits like the others, so that operations which confuse pattern,
  // source and destination give different results.
  HBRUSH pat = hatched ? CreateHatchBrush(HS_DIAGCROSS, kBlue) : CreateSolidBrush(RGB(0x5A, 0x33, 0xE1));
  HGDIOBJ oldBrush = SelectObject(dc, pat);
  // Fills the gaps between hatch lines, so it has to be set before the transfer; a solid brush
  // does not use it.
  SetBkColor(dc, kOlive);
  // The 20x16 source is placed at (6, 4), so that a border of stripes stays and shows whether
  // anything was drawn outside.
  BitBlt(dc, 6, 4, 20, 16, sdc, 0, 0, rop);
  SelectObject(dc, oldBrush);
  DeleteObject(pat);
  SelectObject(sdc, oldSrc);
  DeleteDC(sdc);
  DeleteObject(src);
}

void BlitWithRop(HDC dc, DWORD rop) { BlitWithBrush(dc, rop, false); }

// Joining with ## keeps the argument from being expanded, so SRCCOPY gives DrawBlt_SRCCOPY
// although it is a macro itself; the second argument does expand to its number. BLT in the table
// builds the same names.
#define ROP_SCENARIO(NAME, ROP) \
  void DrawBlt_##NAME(HDC dc, GDIDIGEST *) { BlitWithRop(dc, ROP); }
ROP_SCENARIO(SRCCOPY, SRCCOPY)
ROP_SCENARIO(SRCPAINT, SRCPAINT)
ROP_SCENARIO(SRCAND, SRCAND)
ROP_SCENARIO(SRCINVERT, SRCINVERT)
ROP_SCENARIO(SRCERASE, SRCERASE)
ROP_SCENARIO(NOTSRCCOPY, NOTSRCCOPY)
ROP_SCENARIO(NOTSRCERASE, NOTSRCERASE)
ROP_SCENARIO(MERGECOPY, MERGECOPY)
ROP_SCENARIO(MERGEPAINT, MERGEPAINT)
ROP_SCENARIO(PATCOPY, PATCOPY)
ROP_SCENARIO(PATPAINT, PATPAINT)
ROP_SCENARIO(PATINVERT, PATINVERT)
ROP_SCENARIO(DSTINVERT, DSTINVERT)
ROP_SCENARIO(BLACKNESS, BLACKNESS)
ROP_SCENARIO(WHITENESS, WHITENESS)
ROP_SCENARIO(PSDPxax, 0x00B8074A)
ROP_SCENARIO(DSPDxax, 0x00E20746)
ROP_SCENARIO(SDPnoa, 0x00040C85)
ROP_SCENARIO(DPSoon, 0x00010289)

void DrawBltHatchPatcopy(HDC dc, GDIDIGEST *) { BlitWithBrush(dc, PATCOPY, true); }
// The operation is P ^ (S & (D ^ P)): where a source bit is 1 the destination stays, where it is 0
// the hatch shows.
void DrawBltHatchPsdpxax(HDC dc, GDIDIGEST *) { BlitWithBrush(dc, 0x00B8074A, true); }
void DrawBltHatchMergecopy(HDC dc, GDIDIGEST *) { BlitWithBrush(dc, MERGECOPY, true); }

// Monochrome source onto colour: 0 bits take the text colour, 1 bits the
// background colour.
void DrawMonoToColour(HDC dc, GDIDIGEST *) {
  PaintStripes(dc);
  HBITMAP mono = MakeMonoChecker(24, 18);
  HDC sdc = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(sdc, mono);
  // The two colours are read at the moment of the transfer, so they must be set before each BitBlt
  // that is to use them.
  SetTextColor(dc, kRed);
  SetBkColor(dc, kBlue);
  BitBlt(dc, 1, 1, 12, 18, sdc, 0, 0, SRCCOPY);
  // Source column 12 starts a square of the same kind as column 0. With SRCAND, red on a yellow
  // stripe stays red and blue on yellow becomes black.
  BitBlt(dc, 14, 1, 12, 18, sdc, 12, 0, SRCAND);
  // With black and white the XOR below leaves the stripes alone under 0 bits and inverts them
  // under 1 bits.
  SetTextColor(dc, kBlack);
  SetBkColor(dc, RGB(255, 255, 255));
  BitBlt(dc, 26, 4, 6, 18, sdc, 3, 0, SRCINVERT);
  SelectObject(sdc, old);
  DeleteDC(sdc);
  DeleteObject(mono);
}

// Colour source onto monochrome: pixels of the source DC's background colour
// become 1, all others 0.
void DrawColourToMono(HDC dc, GDIDIGEST *) {
  // The source is made from the screen DC because 'dc' holds a monochrome bitmap, and a bitmap
  // compatible with it would have no colours to convert.
  HDC screen = GetDC(nullptr);
  HBITMAP src = MakeQuadrants(screen, 32, 24);
  ReleaseDC(nullptr, screen);
  HDC sdc = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(sdc, src);
  // The colour is set on the source DC. The left half of the source is red and teal, neither of
  // them olive, so this copy gives only 0 bits.
  SetBkColor(sdc, kOlive);
  BitBlt(dc, 0, 0, 16, 24, sdc, 0, 0, SRCCOPY);
  // The right half is olive above black, so now rows 12 to 23 become 1 and the rows above them 0.
  SetBkColor(sdc, kBlack);
  BitBlt(dc, 16, 0, 16, 24, sdc, 16, 0, SRCCOPY);
  SelectObject(sdc, old);
  DeleteDC(sdc);
  DeleteObject(src);
}

void DrawMonoToMono(HDC dc, GDIDIGEST *) {
  HBITMAP mono = MakeMonoChecker(24, 18);
  HDC sdc = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(sdc, mono);
  SetTextColor(dc, kRed);  // ignored between monochrome bitmaps
  SetBkColor(dc, kBlue);
  // Starting at (1, 1) puts source and destination at different bit positions within their bytes.
  // The next transfer overlaps this one, so its XOR meets both bit values.
  BitBlt(dc, 2, 2, 20, 16, sdc, 1, 1, SRCCOPY);
  BitBlt(dc, 14, 8, 16, 14, sdc, 0, 0, SRCINVERT);
  SelectObject(sdc, old);
  DeleteDC(sdc);
  DeleteObject(mono);
}

// Drawing in black and white into a monochrome bitmap.
void DrawShapesOnMono(HDC dc, GDIDIGEST *) {
  // Only the left half turns black, so each rectangle below crosses both backgrounds and every
  // edge shows on one side at least.
  RECT a{0, 0, 16, 24};
  FillRect(dc, &a, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  WithPenBrush(dc, CreatePen(PS_SOLID, 1, RGB(255, 255, 255)), static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)),
               [](HDC d) { Rectangle(d, 4, 4, 28, 20); });
  WithPenBrush(dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 0)), static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)),
               [](HDC d) { Rectangle(d, 8, 8, 24, 16); });
}

// Brushes of grey shades on a monochrome bitmap.
void DrawGreyOnMono(HDC dc, GDIDIGEST *) {
  // One shade is near white and one near black, and neither exists in a bitmap of one bit per
  // pixel, so the fill has to choose or dither.
  HBRUSH grey = CreateSolidBrush(RGB(200, 200, 200));
  HBRUSH dark = CreateSolidBrush(RGB(60, 60, 60));
  RECT a{0, 0, 16, 24}, b{16, 0, 32, 24};
  FillRect(dc, &a, dark);
  FillRect(dc, &b, grey);
  DeleteObject(grey);
  DeleteObject(dark);
}

// Each hatch style, opaque and transparent.
void DrawHatches(HDC dc, GDIDIGEST *) {
  PaintStripes(dc);
  SetBkColor(dc, kYellow);
  // The loop relies on the six styles being the numbers 0 to 5; each gets a column 5 pixels wide,
  // which ends at x = 29.
  for (int style = HS_HORIZONTAL; style <= HS_DIAGCROSS; ++style) {
    HBRUSH br = CreateHatchBrush(style, kBlue);
    HGDIOBJ old = SelectObject(dc, br);
    SetBkMode(dc, OPAQUE);
    // Paints with the selected brush, while FillRect below is handed it. Row 11 stays striped
    // between the opaque and the transparent half.
    PatBlt(dc, style * 5, 0, 5, 11, PATCOPY);
    SetBkMode(dc, TRANSPARENT);
    RECT r{style * 5, 12, style * 5 + 5, 24};
    FillRect(dc, &r, br);
    SelectObject(dc, old);
    DeleteObject(br);
  }
}

void DrawHatchOrigin(HDC dc, GDIDIGEST *) {
  HBRUSH br = CreateHatchBrush(HS_BDIAGONAL, kRed);
  HGDIOBJ old = SelectObject(dc, br);
  SetBkColor(dc, kTeal);
  PatBlt(dc, 0, 0, 16, 12, PATCOPY);
  // Moves the 8x8 pattern 3 pixels right and 1 down for the transfers that follow, while the left
  // block keeps the old origin.
  SetBrushOrgEx(dc, 3, 1, nullptr);
  PatBlt(dc, 16, 0, 16, 12, PATCOPY);
  // Rows 12 to 23 are still white, so this XOR shows the complement of the pattern at the moved
  // origin.
  PatBlt(dc, 0, 12, 32, 12, PATINVERT);
  SelectObject(dc, old);
  DeleteObject(br);
}

void DrawStretch(HDC dc, GDIDIGEST *) {
  HBITMAP src = MakeQuadrants(dc, 4, 4);
  HDC sdc = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(sdc, src);
  // This mode drops or repeats pixels without blending them, so the result holds source colours
  // only and can be compared exactly.
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchBlt(dc, 1, 1, 13, 10, sdc, 0, 0, 4, 4, SRCCOPY);    // enlarge
  // Source columns 1 to 3 are one red and two olive ones, so the colour border does not fall in
  // the middle of the 7 pixels.
  StretchBlt(dc, 16, 1, 7, 5, sdc, 1, 1, 3, 3, SRCCOPY);     // enlarge part
  StretchBlt(dc, 30, 12, -12, 10, sdc, 0, 0, 4, 4, SRCCOPY); // mirrored
  // The source must leave the DC before it can be deleted. 'old' stays valid for the second
  // bitmap, so the result of selecting that one is not kept.
  SelectObject(sdc, old);
  DeleteObject(src);
  HBITMAP big = MakeQuadrants(dc, 16, 16);
  SelectObject(sdc, big);
  StretchBlt(dc, 2, 14, 5, 6, sdc, 0, 0, 16, 16, SRCCOPY);   // shrink
  StretchBlt(dc, 8, 14, 8, 8, sdc, 0, 0, 16, 16, SRCINVERT);
  SelectObject(sdc, old);
  DeleteDC(sdc);
  DeleteObject(big);
}

void DrawPixels(HDC dc, GDIDIGEST *out) {
  // The cast through int makes the failure value 0xFFFFFFFF print as -1 whether long has 32 or 64
  // bits. A colour prints as its COLORREF in decimal, olive as 5284032.
  long set1 = long(int(SetPixel(dc, 3, 3, kOlive)));
  long set2 = long(int(SetPixel(dc, 4, 3, kRed)));
  SetPixelV(dc, 5, 3, kTeal);
  DigestValues(out, "set", {set1, set2});
  // The last two points lie just left and just right of the 32-pixel canvas, where GetPixel fails
  // and -1 is logged.
  DigestValues(out, "get", {long(int(GetPixel(dc, 3, 3))), long(int(GetPixel(dc, 5, 3))), long(int(GetPixel(dc, 0, 0))),
                            long(int(GetPixel(dc, -1, 0))), long(int(GetPixel(dc, 32, 0)))});
}

// A point outside the bitmap (and so outside the clipping region) fails.
void DrawPixelOutside(HDC dc, GDIDIGEST *out) {
  DigestValues(out, "set", {long(int(SetPixel(dc, 40, 3, kRed))), long(int(SetPixel(dc, 3, -1, kRed)))});
}

void DrawMonoPixels(HDC dc, GDIDIGEST *out) {
  SetPixel(dc, 1, 1, kBlack);
  // These two greys lie on either side of the middle, so one should turn black and the other
  // white; the digest rows show both pixels.
  SetPixel(dc, 2, 1, RGB(100, 100, 100));
  SetPixel(dc, 3, 1, RGB(160, 160, 160));
  // The canvas is 8x4, so (5, 5) lies below it and reads as -1, not as white.
  DigestValues(out, "get", {long(int(GetPixel(dc, 1, 1))), long(int(GetPixel(dc, 3, 1))), long(int(GetPixel(dc, 5, 5)))});
}

// ---- clipping and DC state ----

void DrawClipRegion(HDC dc, GDIDIGEST *out) {
  HRGN a = CreateRectRgn(2, 2, 14, 14);
  HRGN b = CreateRectRgn(10, 8, 28, 20);
  // CombineRgn needs an existing region to write into; its first shape does not matter.
  HRGN both = CreateRectRgn(0, 0, 0, 0);
  long kind = CombineRgn(both, a, b, RGN_OR);
  long sel = SelectClipRgn(dc, both);
  // The union is no rectangle, but its box is: 2 2 28 20 is expected after the three region kinds.
  RECT box{};
  long boxKind = GetClipBox(dc, &box);
  DigestValues(out, "region", {kind, sel, boxKind, box.left, box.top, box.right, box.bottom});
  HBRUSH red = CreateSolidBrush(kRed);
  RECT all{0, 0, 32, 24};
  // Fills the whole canvas on purpose: the red area that appears is the clipping region itself.
  FillRect(dc, &all, red);
  // Narrows the region already selected: what is left is x 2 to 13 in rows 2 to 11 and x 10 to 19
  // in rows 8 to 11. The ellipse shows only there.
  long narrowed = IntersectClipRect(dc, 0, 0, 20, 12);
  WithPenBrush(dc, CreatePen(PS_SOLID, 1, kBlack), CreateSolidBrush(kBlue), [](HDC d) { Ellipse(d, 0, 0, 32, 24); });
  DigestValues(out, "narrowed", {narrowed});
  SelectClipRgn(dc, nullptr);
  DeleteObject(red);
  DeleteObject(a);
  DeleteObject(b);
  DeleteObject(both);
}

void DrawClipXor(HDC dc, GDIDIGEST *out) {
  HRGN a = CreateRectRgn(2, 2, 20, 18);
  HRGN b = CreateRectRgn(12, 8, 30, 22);
  HRGN r = CreateRectRgn(0, 0, 0, 0);
  long kinds[3];
  const int modes[3] = {RGN_XOR, RGN_DIFF, RGN_AND};
  // The overlap is one rectangle, so only the last kind is simple; the other two results have
  // notches and are complex.
  for (int i = 0; i < 3; ++i) kinds[i] = CombineRgn(r, a, b, modes[i]);
  // The loop left the overlap in 'r', so the XOR is made again before it is used for clipping.
  CombineRgn(r, a, b, RGN_XOR);
  SelectClipRgn(dc, r);
  PatBlt(dc, 0, 0, 32, 24, BLACKNESS);
  SelectClipRgn(dc, nullptr);
  DigestValues(out, "kinds", {kinds[0], kinds[1], kinds[2]});
  DeleteObject(a);
  DeleteObject(b);
  DeleteObject(r);
}

void DrawSaveRestore(HDC dc, GDIDIGEST *out) {
  HPEN pen = CreatePen(PS_SOLID, 1, kRed);
  HBRUSH brush = CreateSolidBrush(kGreen);
  HGDIOBJ op = SelectObject(dc, pen);
  HGDIOBJ ob = SelectObject(dc, brush);
  // Keeps the red pen, green brush, full clipping area and default modes; all that is changed
  // below has to vanish with RestoreDC.
  long level = SaveDC(dc);
  HPEN pen2 = CreatePen(PS_SOLID, 1, kBlue);
  SelectObject(dc, pen2);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  IntersectClipRect(dc, 0, 0, 10, 10);
  SetBkColor(dc, kOlive);
  SetROP2(dc, R2_XORPEN);
  // Drawn without a fill, in XOR mode and clipped to 10x10, so only its upper left corner shows.
  Rectangle(dc, 2, 2, 20, 20);
  // The -1 means the state saved last. It also takes 'pen2' out of the DC, without which the pen
  // could not be deleted below.
  long restored = RestoreDC(dc, -1);
  Rectangle(dc, 12, 4, 30, 22);
  // Background colour and mode should be the defaults again, 16777215 (white) and 13 (R2_COPYPEN).
  DigestValues(out, "state", {level, restored, long(int(GetBkColor(dc))), GetROP2(dc)});
  SelectObject(dc, op);
  SelectObject(dc, ob);
  DeleteObject(pen);
  DeleteObject(pen2);
  DeleteObject(brush);
}

// ---- text: faces differ, so only boxes and ink amounts are compared ----

// The bounding box and the number of non-white pixels of a canvas.
void DigestInk(HDC dc, int w, int h, GDIDIGEST *out) {
  // The box starts inside out, so the first ink pixel sets all four sides; a blank canvas gives w
  // h 0 0 and an ink count of 0. Right and bottom lie one past the last pixel.
  long left = w, top = h, right = 0, bottom = 0, ink = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if ((GetPixel(dc, x, y) & 0xFFFFFF) == 0xFFFFFF) continue;
      ++ink;
      if (x < left) left = x;
      if (y < top) top = y;
      if (x + 1 > right) right = x + 1;
      if (y + 1 > bottom) bottom = y + 1;
    }
  }
  DigestValues(out, "inkbox", {left, top, right, bottom}, true);
  DigestValues(out, "ink", {ink}, true);
}

// A negative height asks for the size of the characters, a positive one for the whole line cell
// with its internal leading; the scenarios use both. The caller deletes the font.
HFONT MakeArial(int height) {
  return CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
}

void DrawTextOut(HDC dc, GDIDIGEST *out) {
  HFONT font = MakeArial(-16);
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, kBlack);
  SetBkMode(dc, TRANSPARENT);
  SIZE ext{};
  GetTextExtentPoint32A(dc, "Hello, World", 12, &ext);
  TextOutA(dc, 2, 2, "Hello, World", 12);
  DigestValues(out, "extent", {ext.cx, ext.cy}, true);
  // The size repeats the canvas size in the table and has to change with it.
  DigestInk(dc, 120, 24, out);
  SelectObject(dc, old);
  DeleteObject(font);
}

void DrawTextOpaque(HDC dc, GDIDIGEST *out) {
  HFONT font = MakeArial(20);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, kYellow);
  // From here (60, 20) is the middle of the text on its baseline instead of its upper left corner.
  // The alignment belongs to the DC, so it is set back after the output.
  SetTextAlign(dc, TA_CENTER | TA_BASELINE);
  TextOutA(dc, 60, 20, "Mimi", 4);
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  DigestValues(out, "metrics", {tm.tmHeight, tm.tmAscent, tm.tmDescent}, true);
  DigestInk(dc, 120, 24, out);
  SelectObject(dc, old);
  DeleteObject(font);
}

void DrawTextWrapped(HDC dc, GDIDIGEST *out) {
  HFONT font = MakeArial(-12);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  const char *text = "The quick brown fox jumps over the lazy dog";
  // Only the width of 76 pixels is given; measuring moves the bottom down to fit the wrapped lines
  // and draws nothing, so the ink below comes from the later call alone.
  RECT calc{4, 4, 80, 4};
  long h = DrawTextA(dc, text, -1, &calc, DT_CALCRECT | DT_WORDBREAK);
  DigestValues(out, "calcrect", {calc.left, calc.top, calc.right, calc.bottom, h}, true);
  // A single line is not bound by the width, so even an empty rectangle grows to the size of the
  // text.
  RECT single{0, 0, 0, 0};
  DrawTextA(dc, "One line", -1, &single, DT_CALCRECT | DT_SINGLELINE);
  DigestValues(out, "single", {single.left, single.top, single.right, single.bottom}, true);
  RECT box{4, 4, 80, 60};
  long drawn = DrawTextA(dc, text, -1, &box, DT_WORDBREAK | DT_CENTER);
  DigestValues(out, "drawn", {drawn}, true);
  DigestInk(dc, 120, 64, out);
  SelectObject(dc, old);
  DeleteObject(font);
}

// ---- digest ----

// Appends the canvas as rows of colour runs "RRGGBB*N".
void DigestRows(HDC like, HBITMAP bmp, int w, int h, GDIDIGEST *out) {
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
  auto *bmi = reinterpret_cast<BITMAPINFO *>(info.data());
  bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi->bmiHeader.biWidth = w;
  // A negative height asks for the rows from top to bottom, so that index 0 is the top row as in
  // GetPixel.
  bmi->bmiHeader.biHeight = -h;
  bmi->bmiHeader.biPlanes = 1;
  bmi->bmiHeader.biBitCount = 32;
  bmi->bmiHeader.biCompression = BI_RGB;
  std::vector<DWORD> px(size_t(w) * size_t(h), 0);
  int got = GetDIBits(like, bmp, 0, UINT(h), px.data(), bmi, DIB_RGB_COLORS);
  // A failed read gives one value line instead of rows, which the comparison then reports as a
  // difference.
  if (got != h) {
    DigestValues(out, "getdibits", {got});
    return;
  }
  for (int y = 0; y < h; ++y) {
    char head[24];
    std::snprintf(head, sizeof head, "row %d", y);
    std::string line = head;
    for (int x = 0; x < w;) {
      // The fourth byte of a 32-bit pixel has no defined content and would split runs of equal
      // colour. What is left reads as RRGGBB, so a white row of 32 becomes "FFFFFF*32".
      DWORD v = px[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF;
      int n = 1;
      while (x + n < w && (px[size_t(y) * size_t(w) + size_t(x + n)] & 0xFFFFFF) == v) ++n;
      char run[32];
      std::snprintf(run, sizeof run, " %06X*%d", unsigned(v), n);
      line.append(run);
      x += n;
    }
    out->lines.push_back(line);
  }
}

}  // namespace

void DigestValues(GDIDIGEST *out, const char *name, std::initializer_list<long> values, bool approx) {
  // Gives lines such as "val position 15 15". CompareLine splits at spaces and takes the second
  // word as the label, so 'name' must be one word.
  std::string line = approx ? "approx " : "val ";
  line.append(name);
  for (long v : values) {
    char number[24];
    std::snprintf(number, sizeof number, " %ld", v);
    line.append(number);
  }
  out->lines.push_back(line);
}

std::string RunGdiScenario(const GDISCENARIO &s) {
  GDIDIGEST digest;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // The colour bitmap is made from the screen DC, because a new memory DC holds a monochrome
  // bitmap and would pass that format on.
  HBITMAP bmp = s.kind == GDI_MONO ? CreateBitmap(s.width, s.height, 1, 1, nullptr) : CreateCompatibleBitmap(screen, s.width, s.height);
  HGDIOBJ old = SelectObject(dc, bmp);
  // A new bitmap has no defined content; the scenarios and the ink counts rely on white.
  PatBlt(dc, 0, 0, s.width, s.height, WHITENESS);
  s.draw(dc, &digest);
  // GetDIBits requires that the bitmap is not selected into a DC, so this comes before the rows
  // are read.
  SelectObject(dc, old);
  // Text scenarios leave only the values they logged, as their pixels depend on the installed
  // fonts.
  if (s.kind != GDI_TEXT) DigestRows(screen, bmp, s.width, s.height, &digest);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  char header[96];
  std::snprintf(header, sizeof header, "== %s %dx%d\n", s.name, s.width, s.height);
  std::string text = header;
  for (const std::string &line : digest.lines) {
    text.append(line);
    text.push_back('\n');
  }
  return text;
}

// Shared by several entries. Any text in the last field makes Compare count a difference as known,
// so it should go once both systems agree.
const char kWidePen[] =
    "3-pixel pens: Wine leaves the diagonal neighbours of corners and end points out of its round joins and caps, "
    "ours keeps the pixels whose centres lie within 1.5 pixels; the documentation says only \"round\"";
const char kArcs[] =
    "Wine's arcs, pies and chords lie up to a pixel inside the ellipse that its own Ellipse draws for the same box, "
    "and their radials end half a pixel away from ours";

// The common case: a 32x24 colour canvas with no known difference. Entries that need another size,
// kind or note are written out in full.
#define S(NAME, FN) {NAME, 32, 24, GDI_COLOUR, FN, nullptr}
#define BLT(NAME) {"bitblt_" #NAME, 32, 24, GDI_COLOUR, DrawBlt_##NAME, nullptr}
// The order here is the order of the output, and each name must be unique, since results are
// looked up by it.
const GDISCENARIO gdiScenarios[] = {
    {"fillrect", 32, 24, GDI_COLOUR, DrawFillRect,
     "a rectangle with left > right and top > bottom: Wine fills it as PatBlt does negative extents, ours "
     "fills nothing; the documentation does not say"},
    S("rectangle_nullpen", DrawRectNullPen),
    S("rectangle_pen1", DrawRectPen1),
    {"rectangle_pen3", 32, 24, GDI_COLOUR, DrawRectPen3, kWidePen},
    {"rectangle_insideframe3", 32, 24, GDI_COLOUR, DrawRectInsideFrame, kWidePen},
    S("framerect_invertrect", DrawFrameInvert),
    S("ellipse", DrawEllipse),
    {"ellipse_small", 32, 24, GDI_COLOUR, DrawEllipseSmall,
     "ellipses of 3 and 4 pixels: Wine leaves out corner pixels whose centres lie inside the ellipse; ours keeps them"},
    {"ellipse_nullpen", 32, 24, GDI_COLOUR, DrawEllipseNullPen,
     "without a pen Wine fills the whole box of an ellipse, ours one pixel less on the right and bottom as for "
     "Rectangle (the documentation states the rule for Rectangle only)"},
    {"ellipse_insideframe3", 32, 24, GDI_COLOUR, DrawEllipseInsideFrame,
     "Wine's inside-frame ellipse is not symmetric in its box (top and bottom rows one pixel to the right)"},
    {"pie", 32, 24, GDI_COLOUR, DrawPie,
     kArcs},
    {"arc", 32, 24, GDI_COLOUR, DrawArc,
     kArcs},
    {"pie_insideframe_wide", 96, 48, GDI_COLOUR, DrawPieInsideFrame,
     kArcs},
    {"pie_insideframe_wide_bounds", 96, 48, GDI_TEXT, DrawPieInsideFrameBounds, nullptr},
    {"chord", 32, 24, GDI_COLOUR, DrawChord,
     kArcs},
    S("roundrect", DrawRoundRect),
    S("polygon_alternate", DrawPolygonAlternate),
    S("polygon_winding", DrawPolygonWinding),
    S("polygon_small", DrawPolygonSmall),
    S("lineto", DrawLines),
    S("lineto_rop2", DrawLinesXor),
    S("lineto_halfway", DrawLinesHalfway),
    {"polyline_pen3", 32, 24, GDI_COLOUR, DrawWidePolyline, kWidePen},
    BLT(SRCCOPY), BLT(SRCPAINT), BLT(SRCAND), BLT(SRCINVERT), BLT(SRCERASE), BLT(NOTSRCCOPY),
    BLT(NOTSRCERASE), BLT(MERGECOPY), BLT(MERGEPAINT), BLT(PATCOPY), BLT(PATPAINT), BLT(PATINVERT),
    BLT(DSTINVERT), BLT(BLACKNESS), BLT(WHITENESS), BLT(PSDPxax), BLT(DSPDxax), BLT(SDPnoa), BLT(DPSoon),
    S("bitblt_mono_to_colour", DrawMonoToColour),
    {"bitblt_colour_to_mono", 32, 24, GDI_MONO, DrawColourToMono, nullptr},
    {"bitblt_mono_to_mono", 32, 24, GDI_MONO, DrawMonoToMono, nullptr},
    {"shapes_on_mono", 32, 24, GDI_MONO, DrawShapesOnMono, nullptr},
    {"grey_brush_on_mono", 32, 24, GDI_MONO, DrawGreyOnMono,
     "Wine dithers solid brushes that a monochrome bitmap cannot show; ours takes the nearer of black and white"},
    {"patblt_hatches", 32, 24, GDI_COLOUR, DrawHatches,
     "the place of the hatch lines in the 8x8 cell is not documented (Wine's lie 4 pixels from ours); Wine "
     "also leaves the background of hatched FillRect alone in TRANSPARENT mode, ours paints it"},
    S("patblt_hatch_origin", DrawHatchOrigin),
    S("bitblt_hatch_PATCOPY", DrawBltHatchPatcopy),
    S("bitblt_hatch_PSDPxax", DrawBltHatchPsdpxax),
    {"bitblt_hatch_MERGECOPY", 32, 24, GDI_COLOUR, DrawBltHatchMergecopy,
     "Wine shifts the pattern by 4 rows for some raster operations with a source (MERGECOPY, PATPAINT, DPSoon) "
     "against its own PATCOPY; the brush origin places the pattern for every operation"},
    {"stretchblt", 32, 24, GDI_COLOUR, DrawStretch,
     "Wine maps destination pixel centres to the source, ours left edges, and a mirrored destination covers "
     "x + w + 1 .. x with Wine, x + w .. x - 1 with ours; the documentation does not say"},
    S("setpixel_getpixel", DrawPixels),
    {"setpixel_outside", 32, 24, GDI_COLOUR, DrawPixelOutside,
     "Wine's SetPixel returns the colour for a point outside the clipping region; Windows fails with -1"},
    {"setpixel_mono", 8, 4, GDI_MONO, DrawMonoPixels, nullptr},
    S("clip_region", DrawClipRegion),
    S("clip_xor_region", DrawClipXor),
    S("savedc_restoredc", DrawSaveRestore),
    {"textout", 120, 24, GDI_TEXT, DrawTextOut, nullptr},
    {"textout_opaque_centred", 120, 24, GDI_TEXT, DrawTextOpaque, nullptr},
    {"drawtext_wordbreak", 120, 64, GDI_TEXT, DrawTextWrapped,
     "DT_CALCRECT with DT_WORDBREAK: Wine narrows the rectangle to the widest line, ours keeps its width "
     "unless a word is wider, which the text cells rely on"},
};
#undef S
#undef BLT
// Computed from the array, so a new entry is counted by itself.
const int gdiScenarioCount = int(sizeof gdiScenarios / sizeof gdiScenarios[0]);
