// Chaos and Order: the whole picture is drawn as shuffled square blocks, and
// every tick one sorting pass brings the blocks closer to their places. The
// permutation of block numbers is a work list in the cell's workBuffer2.
#include "effects/common.h"

#include <cstdlib>
#include <cstring>

#include "effects/pacing.h"

namespace {

// Picture size, block size B, the sizes rounded up to whole blocks, and the
// direction of the next sorting pass (kept from one cell to the next).
struct SCRAMBLESTATE {
  LONG width;
  LONG height;
  uint64_t area;
  LONG block;
  LONG roundedWidth;
  LONG roundedHeight;
  bool forward;
  uint64_t exchanges;  // exchanges of every pass so far (for the pacing layer)
};

SCRAMBLESTATE scramble;

LONG RoundUp(LONG v, LONG b) { return (v + b - 1) / b * b; }

LONG Smaller(LONG a, LONG b) { return a < b ? a : b; }

// A random permutation of 0 .. count-1: the numbers are taken at random, with
// removal, from an ordered list. Null when memory cannot be had.
WORKLIST *MakePermutation(DWORD count) {
  WORKLIST *ordered = AllocateWorkList(EFFECT_SCRAMBLE, count, sizeof(DWORD));
  if (!ordered) return nullptr;
  DWORD *numbers = ListNumbers(ordered);
  for (DWORD i = 0; i < count; i++) numbers[i] = i;
  ReseedRandom();
  WORKLIST *permutation = AllocateWorkList(EFFECT_SCRAMBLE, count, sizeof(DWORD));
  if (permutation) {
    DWORD *entries = ListNumbers(permutation);
    for (DWORD j = 0; j < count; j++) {
      DWORD r = RandomBelow(count - j);
      entries[j] = numbers[r];
      numbers[r] = numbers[count - j - 1];
    }
  }
  FreeWorkBuffer(reinterpret_cast<void **>(&ordered));
  return permutation;
}

// Draws picture blocks i .. i+run-1 at the place of block p and the run-1
// places after it, p reflected through the centre of the block grid. The
// copy is cut to the picture at its target, so the blocks of the last,
// partial column and row end at the picture's edges and every block in its
// own place is drawn whole.
void DrawBlocks(const FRAME *frame, DWORD i, DWORD p, DWORD run, LONG columns) {
  const LONG b = scramble.block;
  const LONG srcX = LONG(i % DWORD(columns)) * b, srcY = LONG(i / DWORD(columns)) * b;
  const LONG x = scramble.roundedWidth - LONG(p % DWORD(columns)) * b - b;
  const LONG y = scramble.roundedHeight - LONG(p / DWORD(columns)) * b - b;
  CopyPicture(frame, x, y, srcX, srcY, Smaller(LONG(run) * b, scramble.width - x),
              Smaller(b, scramble.height - y));
}

// Draws every block where the permutation puts it. Neighbours in a source
// row whose places are neighbours in a target row go in one copy, so the
// more the blocks are in order, the fewer copies a tick takes.
void DrawAllBlocks(const FRAME *frame, const DWORD *entries, DWORD count, LONG columns) {
  for (DWORD i = 0; i < count;) {
    const DWORD p = entries[i];
    DWORD run = 1;
    while (i + run < count && (i + run) % DWORD(columns) != 0 && p % DWORD(columns) >= run &&
           entries[i + run] == p - run) {
      run++;
    }
    DrawBlocks(frame, i, p, run, columns);
    i += run;
  }
}

// One bubble pass towards descending order, alternating its direction from
// tick to tick. The number of exchanges it made (0: in order).
DWORD SortingPass(DWORD *e, DWORD count) {
  DWORD exchanged = 0;
  if (scramble.forward) {
    for (DWORD j = 0; j + 1 < count; j++) {
      if (e[j] < e[j + 1]) {
        DWORD t = e[j];
        e[j] = e[j + 1];
        e[j + 1] = t;
        exchanged++;
      }
    }
  } else {
    for (DWORD j = count; j-- > 1;) {
      if (e[j - 1] < e[j]) {
        DWORD t = e[j - 1];
        e[j - 1] = e[j];
        e[j] = t;
        exchanged++;
      }
    }
  }
  scramble.forward = !scramble.forward;
  scramble.exchanges += exchanged;
  return exchanged;
}

}  // namespace

// A picture whose width or height is at most one block is not shown by this
// effect: its cell ends at once.
WORD SetupScramble(STATUS *status) {
  FreeWorkBuffer(&status->workBuffer);
  FreeWorkBuffer(&status->workBuffer2);
  WORD result = CommonSetup(status, &scramble.width, &scramble.height);
  if (result != PHASE_DONE) return result;
  scramble.area = uint64_t(scramble.width) * uint64_t(scramble.height);
  scramble.block = scramble.area < 65535 ? 8 : 16;
  if (scramble.block >= scramble.width || scramble.block >= scramble.height) {
    DeleteCellBitmap(status);
    return CELL_DONE;
  }
  scramble.roundedWidth = RoundUp(scramble.width, scramble.block);
  scramble.roundedHeight = RoundUp(scramble.height, scramble.block);
  uint64_t count = uint64_t(scramble.roundedWidth / scramble.block) *
                   uint64_t(scramble.roundedHeight / scramble.block);
  WORKLIST *permutation = count <= 0xffffffffu ? MakePermutation(DWORD(count)) : nullptr;
  if (!permutation) {
    DeleteCellBitmap(status);
    return CELL_DONE;
  }
  status->workBuffer2 = permutation;
  return PHASE_DONE;
}

// Every tick draws all blocks as the permutation places them, then sorts one
// pass; the tick whose pass exchanges nothing has drawn the finished picture.
WORD AppearScramble(STATUS *status) {
  FRAME frame;
  if (!BeginAppear(status, &frame)) return CELL_DONE;
  WORKLIST *permutation = OwnWorkList(status->workBuffer2, EFFECT_SCRAMBLE);
  WORD result = PHASE_DONE;
  if (permutation) {
    DWORD *entries = ListNumbers(permutation);
    const LONG columns = scramble.roundedWidth / scramble.block;
    DrawAllBlocks(&frame, entries, permutation->count, columns);
    if (SortingPass(entries, permutation->count) != 0) result = 0;
  } else {
    CopyPicture(&frame, 0, 0, 0, 0, scramble.width, scramble.height);
  }
  if (result == PHASE_DONE) FreeWorkBuffer(&status->workBuffer2);
  EndAppear(&frame);
  return result;
}

WORD WaitScramble(STATUS *status) { return CommonWait(status, nullptr); }
WORD DisappearScramble(STATUS *status) { return ClearCellArea(status); }
WORD CloseScramble(STATUS *status) { return CommonClose(status, nullptr); }

// Pairs (i < j) with entry i below entry j, counted by merging runs (an
// exchange of neighbours out of order removes exactly one such pair).
uint64_t ScrambleDisorder(const STATUS *status) {
  WORKLIST *permutation = OwnWorkList(status->workBuffer2, EFFECT_SCRAMBLE);
  if (!permutation || permutation->count < 2) return 0;
  const DWORD n = permutation->count;
  DWORD *a = static_cast<DWORD *>(malloc(size_t(n) * 2 * sizeof(DWORD)));
  if (!a) return 0;
  DWORD *b = a + n;
  memcpy(a, ListNumbers(permutation), size_t(n) * sizeof(DWORD));
  uint64_t pairs = 0;
  // Bottom-up merge sort into descending order; taking a right element
  // above the left run's head counts every element left in that run.
  for (DWORD width = 1; width < n; width *= 2) {
    for (DWORD lo = 0; lo < n; lo += 2 * width) {
      DWORD mid = lo + width < n ? lo + width : n, hi = lo + 2 * width < n ? lo + 2 * width : n;
      DWORD i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (a[j] > a[i]) {
          pairs += mid - i;
          b[k++] = a[j++];
        } else {
          b[k++] = a[i++];
        }
      }
      while (i < mid) b[k++] = a[i++];
      while (j < hi) b[k++] = a[j++];
    }
    memcpy(a, b, size_t(n) * sizeof(DWORD));
  }
  free(a);
  return pairs;
}

uint64_t ScrambleExchanges() { return scramble.exchanges; }

// The sorting pass of one arrival tick, without its drawing.
DWORD SkipScramblePass(STATUS *status) {
  WORKLIST *permutation = OwnWorkList(status->workBuffer2, EFFECT_SCRAMBLE);
  return permutation ? SortingPass(ListNumbers(permutation), permutation->count) : 0;
}
