// The ROP3 evaluators: the general truth-table evaluator, fast paths for the
// common codes, the solid-pattern reduction to and/xor, the slow reference,
// and the mapping of binary (ROP2) operations onto ROP3 codes.
#include "platform/posix/gdi/rop.h"

#include "platform/posix/gdi/gdi_internal.h"

// The result is the OR of the minterms whose truth-table bit is set; minterm
// i is (P or not P) and (S or not S) and (D or not D) by the bits of i.
uint32_t GdiRopEval(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t result = 0;
  for (int i = 0; i < 8; ++i) {
    if (!((code >> i) & 1)) continue;
    uint32_t term = (i & 4) ? p : ~p;
    term &= (i & 2) ? s : ~s;
    term &= (i & 1) ? d : ~d;
    result |= term;
  }
  return result;
}

uint32_t GdiRopEvalSlow(uint8_t code, uint32_t p, uint32_t s, uint32_t d, uint32_t mask) {
  uint32_t result = 0;
  for (int bit = 0; bit < 32; ++bit) {
    if (!((mask >> bit) & 1)) continue;
    int index = int(((p >> bit) & 1) << 2 | ((s >> bit) & 1) << 1 | ((d >> bit) & 1));
    result |= uint32_t((code >> index) & 1) << bit;
  }
  return result;
}

void GdiRopRow(uint8_t code, uint32_t *d, const uint32_t *s, const uint32_t *p, int n, uint32_t mask) {
  switch (code) {
    case 0xCC:  // SRCCOPY: S
      for (int i = 0; i < n; ++i) d[i] = s[i] & mask;
      return;
    case 0x88:  // SRCAND: S & D
      for (int i = 0; i < n; ++i) d[i] &= s[i];
      return;
    case 0xEE:  // SRCPAINT: S | D
      for (int i = 0; i < n; ++i) d[i] = (d[i] | s[i]) & mask;
      return;
    case 0x66:  // SRCINVERT: S ^ D
      for (int i = 0; i < n; ++i) d[i] = (d[i] ^ s[i]) & mask;
      return;
    case 0x33:  // NOTSRCCOPY: ~S
      for (int i = 0; i < n; ++i) d[i] = ~s[i] & mask;
      return;
    case 0xC0:  // MERGECOPY: P & S
      for (int i = 0; i < n; ++i) d[i] = p[i] & s[i] & mask;
      return;
    case 0xF0:  // PATCOPY: P
      for (int i = 0; i < n; ++i) d[i] = p[i] & mask;
      return;
    case 0x5A:  // PATINVERT: P ^ D
      for (int i = 0; i < n; ++i) d[i] = (d[i] ^ p[i]) & mask;
      return;
    case 0x55:  // DSTINVERT: ~D
      for (int i = 0; i < n; ++i) d[i] = ~d[i] & mask;
      return;
    case 0xAA:  // D: nothing changes
      return;
    default: {
      for (int i = 0; i < n; ++i) d[i] = GdiRopEval(code, p ? p[i] : 0, s ? s[i] : 0, d[i]) & mask;
    }
  }
}

// With S absent the code reduces to f(P, D) (the bits where S = 0). Where a
// pattern bit is 1 the result is (d & (f(1,0) ^ f(1,1))) ^ f(1,0), where it is
// 0 likewise with f(0, .); the two cases are merged bit by bit through p.
void GdiRopSolid(uint8_t code, uint32_t p, uint32_t mask, uint32_t *andBits, uint32_t *xorBits) {
  auto all = [](int bit) { return bit ? 0xFFFFFFFFu : 0u; };
  int f00 = code & 1, f01 = (code >> 1) & 1, f10 = (code >> 4) & 1, f11 = (code >> 5) & 1;
  uint32_t and1 = all(f10 ^ f11), xor1 = all(f10);
  uint32_t and0 = all(f00 ^ f01), xor0 = all(f00);
  *andBits = ((p & and1) | (~p & and0)) & mask;
  *xorBits = ((p & xor1) | (~p & xor0)) & mask;
}

// ROP2 code r (1..16) is the truth table r - 1 over (P << 1 | D); spread it
// over the ROP3 table with S ignored.
uint8_t GdiRop2ToRop3(int rop2) {
  int table = (rop2 - 1) & 15;
  uint8_t code = 0;
  for (int i = 0; i < 8; ++i) {
    int pen = (i >> 2) & 1, dst = i & 1;
    if ((table >> (pen << 1 | dst)) & 1) code = uint8_t(code | (1 << i));
  }
  return code;
}

void GdiSolidRects(const GdiTarget *t, const RECT *rects, int count, uint32_t pixel, uint8_t rop3) {
  uint32_t andBits, xorBits;
  GdiRopSolid(rop3, pixel, t->surface.pixelMask, &andBits, &xorBits);
  GdiSurface s = t->surface;
  for (int i = 0; i < count; ++i) {
    if (GdiRectEmpty(rects[i])) continue;
    s.prims->solid_rect(&s, &rects[i], andBits, xorBits);
    GdiMarkDirty(t, rects[i]);
  }
}

void GdiFillDeviceRect(const GdiTarget *t, const RECT &device, uint32_t pixel, uint8_t rop3) {
  RECT r{device.left + t->offsetX, device.top + t->offsetY, device.right + t->offsetX,
         device.bottom + t->offsetY};
  for (const RECT &c : t->clip) {
    RECT piece;
    if (GdiIntersect(&piece, r, c)) GdiSolidRects(t, &piece, 1, pixel, rop3);
  }
}
