// Writes the seed corpus of fuzz_loadscr: small savers made by the show
// writer, one per kind of block (photographs stored as JPEG among them), into the directory given as argument.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <cmath>

#include "import.h"
#include "platform/win32.h"
#include "showfile/extension.h"
#include "showfile/writer.h"
#include "support/jpeg_sample.h"

namespace {

// A packed DIB with a simple gradient (rows of 'bits' per pixel).
std::vector<BYTE> Dib(LONG width, LONG height, UINT bits) {
  uint64_t table = DibColourTableSize(bits), stride = DibStride(uint64_t(width), bits);
  std::vector<BYTE> dib(size_t(40 + table + stride * uint64_t(height)));
  BITMAPINFOHEADER h = {40, width, height, 1, WORD(bits), 0, DWORD(stride * uint64_t(height)), 0, 0, 0, 0};
  std::memcpy(dib.data(), &h, sizeof h);
  for (size_t i = 40; i < dib.size(); ++i) dib[i] = BYTE(i * 5);
  return dib;
}

// Begins a writer with fixed names and time, so the seeds are reproducible.
void Begin(SHOWWRITER *w, const char *title) {
  ShowWriterBegin(w);
  std::memset(w->head.ownerName, 0, sizeof w->head.ownerName);
  std::memset(w->head.organisationName, 0, sizeof w->head.organisationName);
  w->head.created = 0;
  w->head.designWidth = 640;
  w->head.designHeight = 480;
  ShowWriterSetTitle(w, title, "seed");
}

int Finish(SHOWWRITER *w, const std::string &dir, const char *name) {
  static const BYTE image[64] = {'M', 'Z'};
  int ok = ShowWriterFinish(w, image, sizeof image, (dir + "/" + name).c_str());
  ShowWriterEnd(w);
  if (!ok) std::fprintf(stderr, "make_seeds_loadscr: cannot write %s\n", name);
  return ok;
}

// A signed saver: a PE32 image with its headers, the show, zero bytes to an
// 8-byte boundary and a certificate table that its directory entry names.
int WriteSigned(SHOWWRITER *w, const std::string &dir) {
  BYTE image[512] = {'M', 'Z'};
  const DWORD pe = 0x80, optional = pe + 24, entry = optional + 128;
  std::memcpy(image + 0x3C, &pe, 4);
  std::memcpy(image + pe, "PE\0\0", 4);
  image[pe + 20] = 0xE0;                           // SizeOfOptionalHeader
  image[optional] = 0x0B, image[optional + 1] = 1;  // PE32
  image[optional + 92] = 16;                       // NumberOfRvaAndSizes
  BYTE *saver = nullptr;
  size_t size = 0;
  if (!ShowWriterBuild(w, image, sizeof image, &saver, &size)) return 0;
  std::vector<BYTE> file(saver, saver + size);
  std::free(saver);
  file.resize((file.size() + 7) / 8 * 8, 0);
  DWORD table[2] = {DWORD(file.size()), 24};
  std::memcpy(file.data() + entry, table, sizeof table);
  file.resize(file.size() + table[1], 0x30);
  FILE *f = std::fopen((dir + "/signed.scr").c_str(), "wb");
  int ok = f && std::fwrite(file.data(), 1, file.size(), f) == file.size();
  if (f && std::fclose(f) != 0) ok = 0;
  return ok;
}

// A compressed sound as kvamake stores it: two seconds of a stereo tone at
// 22050 Hz, encoded by kvamake's own encoder; its VORB record in '*records'
// (number 'number') and its classic stand-in in '*standIn'.
void MakeSong(DWORD number, kvamake::Bytes *records, kvamake::Bytes *standIn) {
  kvamake::Sound s;
  std::memcpy(s.kind, "wave", 5);
  s.rate = 22050;
  s.channels = 2;
  s.frames = 2 * 22050;
  PCMWAVEFORMAT f = {{WAVE_FORMAT_PCM, 2, 22050, 22050 * 4, 4}, 16};
  s.data.resize(16 + size_t(s.frames) * 4);
  std::memcpy(s.data.data(), &f, sizeof f);
  for (size_t i = 0; i < s.frames * 2; ++i) {
    auto v = int16_t(8000 * std::sin(double(i / 2) * (i % 2 ? 0.09 : 0.05)));
    std::memcpy(s.data.data() + 16 + 2 * i, &v, 2);
  }
  *records = kvamake::SoundStreamRecord(s, number, kvamake::EncodeVorbis(s, {"seed", 0}));
  *standIn = kvamake::SilentStandIn(s);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds_loadscr DIRECTORY\n");
    return 2;
  }
  std::string dir = argv[1];
  int ok = 1;
  SHOWWRITER w;
  IMAGEHEADER ih;
  ShowWriterDefaultImageHeader(&ih);

  Begin(&w, "header only");
  ok &= Finish(&w, dir, "header.scr");

  Begin(&w, "preview");
  std::vector<BYTE> preview = Dib(6, 4, 8);
  ShowWriterSetPreview(&w, preview.data(), preview.size());
  ok &= Finish(&w, dir, "preview.scr");

  Begin(&w, "pictures");
  for (UINT bits : {1u, 4u, 8u, 24u}) {
    std::vector<BYTE> dib = Dib(7, 3, bits);
    ShowWriterAddPicture(&w, &ih, dib.data(), dib.size(), bits == 24 ? kStoreUncompressed : 9);
  }
  ok &= Finish(&w, dir, "pictures.scr");

  Begin(&w, "text and sound");
  SCRTEXT th = {};
  std::strcpy(th.fontName, "Arial");
  ShowWriterAddText(&w, &th, "Hello", 6);
  SOUNDHEADER sh = {};
  const BYTE midi[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
  ShowWriterAddSound(&w, &sh, TAG_MIDI, midi, sizeof midi);
  ok &= Finish(&w, dir, "text_sound.scr");

  Begin(&w, "applet");
  APPLETHEADER ah = {};
  ah.stackSize = 32;
  std::vector<BYTE> pict = Dib(5, 5, 4);
  const BYTE wave[] = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  SHOWOBJECT pictures[] = {{TAG_PICT, 1, pict.data(), pict.size()}};
  SHOWOBJECT sounds[] = {{TAG_WAVE, 2, wave, sizeof wave}};
  const char script[] = "a=1\nend\n";
  ShowWriterAddApplet(&w, &ah, pictures, 1, sounds, 1, script, sizeof script, 9);
  ok &= Finish(&w, dir, "applet.scr");

  Begin(&w, "extensions");
  {
    // Records of every kind: for the show, a picture and a text.
    BYTE *records = nullptr;
    size_t size = 0, capacity = 0;
    const char title[] = "\xCE\x9A\xCF\x81\xCE\xAE\xCF\x84\xCE\xB7";
    const DWORD shuffle = 1;
    AppendExtensionRecord(&records, &size, &capacity, EXT_TITLE, title, sizeof title - 1);
    AppendExtensionRecord(&records, &size, &capacity, EXT_SHUFFLE, &shuffle, sizeof shuffle);
    ShowWriterAddExtension(&w, EXTENSION_SCOPE_SHOW, records, size);
    size = 0;
    const DWORD transition[2] = {1500, 2000}, effects[2] = {EXTEFFECT_CROSSFADE, 0};
    const EXTFIT fit = {EXTFIT_COVER, 5000, 2500};
    const EXTMOTION motion = {EXTMOTION_ZOOM_IN, 1250, {0, 0, 10000, 10000}, {1000, 1000, 8000, 8000}};
    AppendExtensionRecord(&records, &size, &capacity, EXT_TRANSITION, transition, sizeof transition);
    AppendExtensionRecord(&records, &size, &capacity, EXT_FIT, &fit, sizeof fit);
    AppendExtensionRecord(&records, &size, &capacity, EXT_EFFECTS, effects, sizeof effects);
    AppendExtensionRecord(&records, &size, &capacity, EXT_MOTION, &motion, sizeof motion);
    ShowWriterAddExtension(&w, EXTENSION_SCOPE_NEXT, records, size);
    std::vector<BYTE> dib = Dib(9, 5, 24);
    ShowWriterAddPicture(&w, &ih, dib.data(), dib.size(), 9);
    size = 0;
    const DWORD crossing = 4000;
    AppendExtensionRecord(&records, &size, &capacity, EXT_TEXT, title, sizeof title - 1);
    AppendExtensionRecord(&records, &size, &capacity, EXT_SCROLL, &crossing, sizeof crossing);
    ShowWriterAddExtension(&w, EXTENSION_SCOPE_NEXT, records, size);
    SCRTEXT xt = {};
    xt.kind = 3;
    ShowWriterAddText(&w, &xt, "?????", 6);
    std::free(records);
  }
  ok &= Finish(&w, dir, "extensions.scr");

  Begin(&w, "compressed sounds");
  {
    kvamake::Bytes records, standIn;
    MakeSong(0, &records, &standIn);
    ShowWriterAddExtension(&w, EXTENSION_SCOPE_NEXT, records.data(), records.size());
    SOUNDHEADER song = {};
    ShowWriterAddSound(&w, &song, TAG_WAVE, standIn.data(), standIn.size());
    MakeSong(3, &records, &standIn);
    ShowWriterAddExtension(&w, EXTENSION_SCOPE_NEXT, records.data(), records.size());
    SHOWOBJECT objects[] = {{TAG_WAVE, 3, standIn.data(), standIn.size()}};
    const char play[] = "playsound(3)\nend\n";
    ShowWriterAddApplet(&w, &ah, nullptr, 0, objects, 1, play, sizeof play, 9);
  }
  ok &= Finish(&w, dir, "music.scr");

  // Photographs stored as JPEG: a whole stream, and one whose frame header
  // declares another size than its stand-in.
  Begin(&w, "jpeg");
  IMAGEHEADER jh;
  ShowWriterDefaultImageHeader(&jh);
  AddJpegPicture(&w, &jh, kSampleJpeg, kSampleJpegSize, kSampleJpegWidth, kSampleJpegHeight, RGB(90, 120, 60));
  AddJpegPicture(&w, &jh, kSampleJpeg, kSampleJpegSize, kSampleJpegWidth + 8, kSampleJpegHeight, RGB(90, 120, 60));
  ok &= Finish(&w, dir, "jpeg.scr");

  Begin(&w, "signed");
  ShowWriterAddText(&w, &th, "Signed", 7);
  ok &= WriteSigned(&w, dir);
  ShowWriterEnd(&w);
  return ok ? 0 : 1;
}
