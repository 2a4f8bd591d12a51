// Every numeric field of every stored block header turned to the ends of its
// range, one at a time, and the show played headless in virtual time for a
// short while: whatever the field says, the player must neither crash nor
// misbehave (the sanitizer build checks every step), and the run must end
// when it is closed.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "host/player_run.h"
#include "host/show_fixture.h"
#include "showfile/format.h"
#include "showfile/objects.h"

namespace {

struct Field {
  const char *name;
  size_t offset;  // in the stored header
  size_t size;    // 2 or 4 bytes
};

#define KVA_FIELD(type, member) {#member, offsetof(type, member), sizeof(type::member)}

const Field kHeadFields[] = {
    KVA_FIELD(HEADHEADER, length),     KVA_FIELD(HEADHEADER, flags),           KVA_FIELD(HEADHEADER, version),
    KVA_FIELD(HEADHEADER, designWidth), KVA_FIELD(HEADHEADER, designHeight),
    KVA_FIELD(HEADHEADER, backgroundColour), KVA_FIELD(HEADHEADER, created),   KVA_FIELD(HEADHEADER, reserved32),
    KVA_FIELD(HEADHEADER, reserved36), KVA_FIELD(HEADHEADER, hasPreview),
};
const Field kImageFields[] = {
    KVA_FIELD(IMAGEHEADER, length),        KVA_FIELD(IMAGEHEADER, flags),       KVA_FIELD(IMAGEHEADER, offsetX),
    KVA_FIELD(IMAGEHEADER, offsetY),       KVA_FIELD(IMAGEHEADER, placement),   KVA_FIELD(IMAGEHEADER, appearEffect),
    KVA_FIELD(IMAGEHEADER, disappearEffect), KVA_FIELD(IMAGEHEADER, speed),     KVA_FIELD(IMAGEHEADER, reserved36),
    KVA_FIELD(IMAGEHEADER, waitTime),      KVA_FIELD(IMAGEHEADER, reserved44),  KVA_FIELD(IMAGEHEADER, duration),
};
const Field kTextFields[] = {
    KVA_FIELD(SCRTEXT, length),     KVA_FIELD(SCRTEXT, flags),      KVA_FIELD(SCRTEXT, offsetX),
    KVA_FIELD(SCRTEXT, offsetY),    KVA_FIELD(SCRTEXT, boxWidth),   KVA_FIELD(SCRTEXT, boxHeight),
    KVA_FIELD(SCRTEXT, placement),  KVA_FIELD(SCRTEXT, fontHeight), KVA_FIELD(SCRTEXT, textColour),
    KVA_FIELD(SCRTEXT, backColour), KVA_FIELD(SCRTEXT, speed),      KVA_FIELD(SCRTEXT, duration),
    KVA_FIELD(SCRTEXT, reserved52), KVA_FIELD(SCRTEXT, kind),       KVA_FIELD(SCRTEXT, alignment),
    KVA_FIELD(SCRTEXT, margin),
};
const Field kAppletFields[] = {
    KVA_FIELD(APPLETHEADER, length),       KVA_FIELD(APPLETHEADER, flags),      KVA_FIELD(APPLETHEADER, stackSize),
    KVA_FIELD(APPLETHEADER, pictureCount), KVA_FIELD(APPLETHEADER, soundCount),
};
const Field kSoundFields[] = {
    KVA_FIELD(SOUNDHEADER, length), KVA_FIELD(SOUNDHEADER, flags), KVA_FIELD(SOUNDHEADER, soundKind),
    KVA_FIELD(SOUNDHEADER, dataSize),
};

#undef KVA_FIELD

const int64_t kExtremes[] = {0, 1, -1, INT32_MIN, INT32_MAX, 0x7FFF, 0xFFFF, 0x8000};

// The one block of each kind that the fields are turned on, between two
// small marker pictures: a show that moves on has more to do, and one cut
// short at the block still has a picture to show.
Bytes ShowOf(DWORD tag) {
  return BuildSaver([tag](SHOWWRITER *w) {
    ShowWriterSetTitle(w, "Extremes", "every field at its ends");
    AddMarker(w, 1);
    if (tag == TAG_IMAG || tag == TAG_HEAD) {
      IMAGEHEADER h = PictureHeader(1, 1, 3, 5);
      Bytes dib = MakeSolidDib(12, 9, RGB(200, 40, 90));
      ShowWriterAddPicture(w, &h, dib.data(), dib.size(), kStoreUncompressed);
    } else if (tag == TAG_TEXT) {
      SCRTEXT t = {};
      t.fontHeight = 12;
      t.speed = 80;
      t.duration = 1;
      t.kind = 2;
      t.textColour = RGB(255, 255, 0);
      std::strcpy(t.fontName, "Arial");
      ShowWriterAddText(w, &t, "Far\r\nand wide", 14);
    } else if (tag == TAG_APPL) {
      APPLETHEADER a = {};
      a.stackSize = 8192;
      Bytes picture = MakeTestDib(6, 5, 8, 3);
      std::string wave = std::string(16, '\0') + std::string(64, '\x80');
      SHOWOBJECT pictures[] = {{TAG_PICT, 1, picture.data(), picture.size()}};
      SHOWOBJECT sounds[] = {{TAG_WAVE, 2, reinterpret_cast<const BYTE *>(wave.data()), wave.size()}};
      const char script[] = "drawpicture(1,3,4)\nplaysound(2)\nsetposition(10,10)\nprint(\"hi\")\nsleep(200)\n";
      ShowWriterAddApplet(w, &a, pictures, 1, sounds, 1, script, sizeof script, 9);
    } else if (tag == TAG_SOND) {
      SOUNDHEADER s = {};
      s.flags = SOUND_HOLD;
      Bytes wave = MakeWaveData(800, 0x80);
      ShowWriterAddSound(w, &s, TAG_WAVE, wave.data(), wave.size());
    }
    AddMarker(w, 1);
  });
}

struct TempSaver {
  std::string path;
  explicit TempSaver(const Bytes &bytes) : path(WriteTempFile(bytes, "extremes")) {}
  ~TempSaver() { RemoveTempFile(path); }
};

// Writes 'value' (cut to the field's size) into the first block of 'tag'.
void SetField(Bytes &saver, DWORD tag, const Field &f, int64_t value) {
  // The tested picture comes after the first marker.
  size_t at = tag == TAG_HEAD ? SaverShowStart(saver) : FindSaverBlock(saver, tag, tag == TAG_IMAG ? 1 : 0).offset;
  ASSERT_NE(at, 0u);
  for (size_t i = 0; i < f.size; ++i) saver[at + f.offset + i] = BYTE(uint64_t(value) >> (8 * i));
  if (tag == TAG_HEAD) ResealSaverHeader(saver);
}

template <size_t N>
void PlayEveryExtreme(DWORD tag, const Field (&fields)[N]) {
  const Bytes original = ShowOf(tag);
  ASSERT_FALSE(original.empty());
  for (const Field &f : fields) {
    for (int64_t value : kExtremes) {
      SCOPED_TRACE(std::string(f.name) + " = " + std::to_string(value));
      Bytes saver = original;
      SetField(saver, tag, f, value);
      TempSaver path(saver);
      PLAYERRUN run;
      run.width = 64;
      run.height = 48;
      run.untilMs = 1500;
      PLAYERRESULT r = RunPlayer(path.path, "s", run);
      EXPECT_FALSE(r.watchdog);
      EXPECT_TRUE(r.closedByHarness) << "ended by itself at " << r.endedAt;
    }
  }
}

// The harness plays what it changes: unchanged, the show's picture and
// its text reach the screen.
TEST(FieldExtremes, UnchangedShowsPlay) {
  for (DWORD tag : {TAG_IMAG, TAG_TEXT}) {
    TempSaver path(ShowOf(tag));
    bool seen = false;
    PLAYERRUN run;
    run.width = 64;
    run.height = 48;
    run.untilMs = 3000;
    uint32_t colour = tag == TAG_IMAG ? 0xC8285A : 0xFFFF00;
    run.Every(0, 2990, 10, [&](uint64_t) {
      for (int y = 0; y < run.height && !seen; ++y)
        for (int x = 0; x < run.width && !seen; ++x) seen = Pixel(x, y) == colour;
    });
    PLAYERRESULT r = RunPlayer(path.path, "s", run);
    EXPECT_TRUE(r.closedByHarness);
    EXPECT_TRUE(seen) << std::hex << colour;
  }
}

TEST(FieldExtremes, Header) { PlayEveryExtreme(TAG_HEAD, kHeadFields); }
TEST(FieldExtremes, Picture) { PlayEveryExtreme(TAG_IMAG, kImageFields); }
TEST(FieldExtremes, Text) { PlayEveryExtreme(TAG_TEXT, kTextFields); }
TEST(FieldExtremes, Applet) { PlayEveryExtreme(TAG_APPL, kAppletFields); }
TEST(FieldExtremes, Sound) { PlayEveryExtreme(TAG_SOND, kSoundFields); }

}  // namespace
