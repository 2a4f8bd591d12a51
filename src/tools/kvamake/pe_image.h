// The Windows player's image as kvamake changes it: the saver's own name
// (the show's title in string 1 and the version's FileDescription, in the
// room the player's resources keep), the PE checksum of a finished saver,
// and whether a bare player is signed.
#pragma once
#include <string>

#include "kvamake.h"

namespace kvamake {

// True when 'image' starts with PE headers (a Windows player).
bool IsPeImage(const Bytes &image);

// Writes 'title' (UTF-8; empty keeps "KVA Screen Saver") as the name of a
// Windows player copy: string 1 of its string table and the FileDescription
// of its version resource, each in the room that follows it (string 15, the
// version's KvaNameRoom value), which takes up what the title leaves. An
// image that is no PE image is left as it is. Throws a Failure naming
// 'player' when a PE image lacks that room; returns a warning when the
// title had to be cut to fit, else "".
std::string NamePlayerCopy(Bytes &image, const std::string &title, const std::string &player);

// The PE checksum of a file given piece by piece from its start (the sum
// the system's image checker computes: 16-bit words with end-around carry,
// the checksum field counted as zero, plus the file's length).
struct PeSum {
  size_t checksumAt = 0;  // the field's offset
  size_t size = 0;        // the bytes added so far
  uint64_t words = 0;     // their 16-bit words, the carries folded at the end
};

// Begins the sum of a file whose first bytes (its headers at least) are
// 'head'; false when they are no PE image.
bool BeginPeSum(PeSum *sum, const uint8_t *head, size_t size);

// Adds the file's next 'size' bytes.
void AddToPeSum(PeSum *sum, const uint8_t *bytes, size_t size);

// The checksum of the bytes added.
uint32_t PeSumValue(const PeSum &sum);

}  // namespace kvamake
