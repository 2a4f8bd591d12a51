// Shuffled shows (the header's SHUF record): each pass of the sequencer plays
// the picture groups (a picture and the texts after it, up to the next
// picture) in a new random order, while every other block keeps its place.
#pragma once
#include <cstdint>

#include "platform/win32.h"
#include "showfile/blocks.h"

// Reads the show's order from 'blockIndex' ('count' items, the header block
// 'header' first). Without a shuffle record in the header, or with fewer than
// two picture groups to shuffle, every pass keeps the stored order. A
// shuffled show seeds the shuffle's own generator with one number of the
// shared one (so the player's seed decides the orders); a show without a
// shuffle draws none.
void BeginShuffle(HWND blockIndex, LONG count, const BLOCK *header);

// A new order for the pass that begins now. Its first picture differs from
// the last picture of the pass before.
void NewShufflePass();

// The item of the block index that plays at 'position' in this pass (the
// position itself when the show is not shuffled).
LONG ShuffledItem(LONG position);
