// The stored form of a show: block tags, the stored headers of every block
// type and the trailer, the trailer masks and the limits the reader enforces.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// Four letters in file order, read as a little-endian 32-bit number.
constexpr DWORD MakeTag(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | (DWORD(BYTE(b)) << 8) | (DWORD(BYTE(c)) << 16) | (DWORD(BYTE(d)) << 24);
}

constexpr DWORD TAG_HEAD = MakeTag('H', 'E', 'A', 'D');
constexpr DWORD TAG_IMAG = MakeTag('I', 'M', 'A', 'G');
constexpr DWORD TAG_TEXT = MakeTag('T', 'E', 'X', 'T');
constexpr DWORD TAG_APPL = MakeTag('A', 'P', 'P', 'L');
constexpr DWORD TAG_SOND = MakeTag('S', 'O', 'N', 'D');
constexpr DWORD TAG_ENDB = MakeTag('E', 'N', 'D', 'B');
constexpr DWORD TAG_PICT = MakeTag('p', 'i', 'c', 't');
constexpr DWORD TAG_WAVE = MakeTag('w', 'a', 'v', 'e');
constexpr DWORD TAG_MIDI = MakeTag('m', 'i', 'd', 'i');

// Stored header sizes.
constexpr DWORD kHeadHeaderSize = 2148;
constexpr DWORD kImageHeaderSize = 84;
constexpr DWORD kTextHeaderSize = 362;
constexpr DWORD kAppletHeaderSize = 56;
constexpr DWORD kSoundHeaderSize = 314;
constexpr DWORD kTrailerSize = 52;

// Flag bits of the stored headers.
constexpr DWORD BLOCK_HAS_PAYLOAD = 0x0001;   // every type; HEAD: a preview is stored
constexpr DWORD IMAGE_REMAP = 0x0004;         // remap instead of dithering on palette displays
constexpr DWORD BLOCK_COMPRESSED = 0x8000;    // IMAG payload / APPL picture objects compressed
constexpr DWORD TEXT_SHOW_BACKGROUND = 0x0020;
constexpr DWORD TEXT_BOLD = 0x0040;
constexpr DWORD TEXT_ITALIC = 0x0080;
constexpr DWORD TEXT_UNDERLINE = 0x0100;
constexpr DWORD TEXT_RESTORE = 0x0200;
constexpr DWORD SOUND_HOLD = 0x4000;          // the show waits after starting the sound

constexpr DWORD kHeadVersion = 0x00020061;

// The trailer words are stored XOR-ed with these masks; the tool that writes a
// saver and the player that reads it share them.
constexpr DWORD kShowOffsetMask = 0x4B56411Du;
constexpr DWORD kHeaderCrcMask = 0x9E3779B9u;
constexpr DWORD kImageCheckMask = 0x5A17C3E6u;

// Limits of the reader: the largest packed DIB side, and the most bytes one
// payload may expand to (a compressed stream asking for more is refused).
constexpr LONG kMaxDibSide = 32767;
constexpr uint64_t kMaxExpandedSize = 256u * 1024u * 1024u;

#pragma pack(push, 1)

// The header block (HEAD): show settings, names, title and description.
struct HEADHEADER {
  DWORD tag;
  DWORD length;            // header and preview picture
  DWORD flags;             // bit 0: a preview picture is stored
  DWORD version;
  LONG designWidth;
  LONG designHeight;
  COLORREF backgroundColour;
  DWORD created;           // seconds since 1970-01-01 UTC
  DWORD reserved32;
  DWORD reserved36;
  WORD hasPreview;         // 1: the preview follows (with flags bit 0)
  char ownerName[262];
  char organisationName[262];
  char reservedText[262];
  char title[262];
  char description[1058];
};

// A picture block (IMAG).
struct IMAGEHEADER {
  DWORD tag;
  DWORD length;
  DWORD flags;             // BLOCK_HAS_PAYLOAD, IMAGE_REMAP, BLOCK_COMPRESSED
  LONG offsetX;
  LONG offsetY;
  LONG placement;          // 1 TL, 2 TR, 3 BL, 4 BR, else centred
  LONG appearEffect;
  LONG disappearEffect;
  LONG speed;              // 1 .. 80
  DWORD reserved36;
  LONG waitTime;           // seconds
  DWORD reserved44;
  DWORD duration;          // 0 stay, 1 move on at the cell's end, n seconds
  BYTE reserved52[32];
};

// A text block (TEXT).
struct SCRTEXT {
  DWORD tag;
  DWORD length;
  DWORD flags;             // BLOCK_HAS_PAYLOAD and the TEXT_ bits
  LONG offsetX;
  LONG offsetY;
  LONG boxWidth;
  LONG boxHeight;
  LONG placement;
  LONG fontHeight;
  COLORREF textColour;
  COLORREF backColour;
  LONG speed;
  DWORD duration;
  DWORD reserved52;
  DWORD kind;              // 0 .. 5
  DWORD alignment;         // 0 left, 1 centred, 2 right
  LONG margin;
  char fontName[294];      // NUL-terminated face name
};

// An applet block (APPL).
struct APPLETHEADER {
  DWORD tag;
  DWORD length;
  DWORD flags;             // BLOCK_HAS_PAYLOAD, BLOCK_COMPRESSED (picture objects)
  DWORD stackSize;
  DWORD pictureCount;
  DWORD soundCount;
  BYTE reserved24[32];
};

// A sound block (SOND).
struct SOUNDHEADER {
  DWORD tag;
  DWORD length;
  DWORD flags;             // BLOCK_HAS_PAYLOAD, SOUND_HOLD
  DWORD soundKind;         // TAG_WAVE or TAG_MIDI
  DWORD dataSize;
  BYTE reserved20[294];
};

// The trailer (ENDB), the last 52 bytes of a saver.
struct TRAILER {
  DWORD tag;
  DWORD length;            // 52
  DWORD reserved8;
  DWORD showOffset;        // XOR kShowOffsetMask
  DWORD headerCrc;         // XOR kHeaderCrcMask
  DWORD imageCheck;        // XOR kImageCheckMask
  BYTE reserved24[28];
};

#pragma pack(pop)

static_assert(sizeof(HEADHEADER) == kHeadHeaderSize, "HEAD header is 2148 bytes");
static_assert(offsetof(HEADHEADER, hasPreview) == 40 && offsetof(HEADHEADER, title) == 828 &&
                  offsetof(HEADHEADER, description) == 1090,
              "HEAD header layout");
static_assert(sizeof(IMAGEHEADER) == kImageHeaderSize, "IMAG header is 84 bytes");
static_assert(offsetof(IMAGEHEADER, duration) == 48, "IMAG header layout");
static_assert(sizeof(SCRTEXT) == kTextHeaderSize, "TEXT header is 362 bytes");
static_assert(offsetof(SCRTEXT, fontName) == 68, "TEXT header layout");
static_assert(sizeof(APPLETHEADER) == kAppletHeaderSize, "APPL header is 56 bytes");
static_assert(sizeof(SOUNDHEADER) == kSoundHeaderSize, "SOND header is 314 bytes");
static_assert(sizeof(TRAILER) == kTrailerSize, "ENDB trailer is 52 bytes");

// Size of a packed DIB's colour table for a bit count: 4 x 2^bits up to 8
// bits, none above.
constexpr uint64_t DibColourTableSize(UINT bits) { return bits <= 8 ? 4ull << bits : 0; }

// Bytes of one pixel row, padded to 4 bytes, computed in 64 bits.
constexpr uint64_t DibStride(uint64_t width, UINT bits) { return ((bits * width + 31) / 32) * 4; }

// The bytes a packed DIB with this header needs (header, colour table, rows),
// or 0 when the header is not one the player can show: biSize other than 40,
// a side outside 1 .. kMaxDibSide, a bit count other than 1, 4, 8 or 24, a
// compressed pixel format, or more than kMaxExpandedSize bytes in all.
uint64_t PackedDibSize(const BITMAPINFOHEADER *header);

// 1 when 'size' bytes at 'dib' hold a whole packed DIB the player can show
// (PackedDibSize is not 0 and not above 'size'), else 0.
int CheckPackedDib(const BYTE *dib, uint64_t size);

// The integrity value of a player image: the CRC-32 of its bytes.
DWORD ComputeImageCheck(const BYTE *image, size_t size);
