// kvamake's importers: pictures to packed DIBs, sounds to the stored sound
// forms, UTF-8 texts to cp1252.
#pragma once
#include "kvamake.h"

namespace kvamake {

// A decoded picture: RGBA, 8 bits a channel, rows top-down. When the source
// was paletted (at most 256 entries), `palette` (RGBA per entry) and
// `indices` (one per pixel) describe it as well.
struct Rgba {
  int width = 0, height = 0;
  Bytes pixels;
  Bytes palette;
  Bytes indices;
};

// The stored size of a picture of width x height fitted as `fit` says:
// scaled to scaledWidth x scaledHeight, then the width x height at (left,
// top) of that kept.
struct FittedSize {
  int width, height, left, top, scaledWidth, scaledHeight;
};
FittedSize FitPicture(int width, int height, const Fit &fit);
// True when `s` keeps a width x height picture as it is (no scaling, no crop).
inline bool KeepsSize(const FittedSize &s, int width, int height) {
  return s.scaledWidth == width && s.scaledHeight == height && s.width == width && s.height == height;
}

// Decodes a picture of any format we read (chosen by content), upright and in
// sRGB, fitted as `fit` says; the source's declared size is checked before
// it is decoded; how it was fitted goes to '*fitted' when given. Throws
// Failure(at).
Rgba LoadPicture(const Bytes &file, const Fit &fit, const Origin &at, FittedSize *fitted = nullptr);
// The same at the picture's own size.
Rgba DecodePicture(const Bytes &file, const Origin &at);
Rgba DecodeBmp(const Bytes &file, const Origin &at);
// The input limits (kMaxInputPixels); throws Failure(at) beyond them.
void CheckPictureSize(int64_t width, int64_t height, const Origin &at);
// "JPEG", "PNG", ... by content; "" for none we read.
std::string PictureFormatName(const Bytes &file);

// What a folder's manifest needs from a picture, read from its header (a cut
// JPEG is found too): the upright size, the EXIF date taken as seconds of its
// own calendar (-1 when absent) and the EXIF description ("" when none).
struct PictureFacts {
  int width = 0, height = 0;
  int64_t taken = -1;
  std::string description;
};
PictureFacts ReadPictureFacts(const Bytes &file, const Origin &at);

// The packed bottom-up DIB of a picture composited over `background`
// (COLORREF): 24 bits, or 8 bits with a palette made here (kept from a
// paletted source, the picture's own colours when there are at most 256,
// else quantised).
Bytes MakeDib(const Rgba &picture, uint32_t background, int colours, const Origin &at);

// Starts the picture library once for the process. Its start changes the
// environment (setenv), which no other thread may read meanwhile: it is
// called on the main thread before workers that import pictures start.
void StartImporters();

// Reads a file and makes its DIB, fitted as `fit` says (how, in '*fitted'
// when given); failures name the file.
Bytes ImportPicture(const fs::path &file, uint32_t background, int colours, const Fit &fit, const Origin &at,
                    FittedSize *fitted = nullptr);

// Sound data as stored: kind "wave" (16-byte PCM format record, samples) or
// "midi" (the standard MIDI file unchanged). For wave data, the stored rate,
// channels and length in sample frames.
struct Sound {
  char kind[5];
  Bytes data;
  uint32_t rate = 0, channels = 0;
  uint64_t frames = 0;
  bool compressedSource = false;  // decoded from a compressed format (MP3, AAC, Vorbis, Opus, FLAC...)
  Bytes vorbisSource;  // an Ogg Vorbis source taken whole (no cut, a stored rate, 1 or 2 channels)
};

// Whether a sound is stored compressed: a sampled sound from a compressed
// source, 5 s or longer, unless `store = "pcm"` or `--classic` says
// otherwise; with `store = "vorbis"` any sampled sound.
constexpr double kShortestCompressedSound = 5.0;  // seconds
bool StoresCompressed(const Sound &s, SoundStore store, bool classic);

// The stored sound `s` (16-bit PCM) as an Ogg Vorbis stream at quality 5.
Bytes EncodeVorbis(const Sound &s, const Origin &at);
// The compressed form of `s`: its Ogg Vorbis source as it is, when the
// player's decoder plays exactly its frames from it (so that an extracted
// sound builds the same saver again), else EncodeVorbis.
Bytes CompressedStream(const Sound &s, const Origin &at);
// The VORB record (the bytes of an XTND block's records) of sound `number`
// (0 for a sound block) holding `ogg`, the compressed form of `s`.
Bytes SoundStreamRecord(const Sound &s, uint32_t number, const Bytes &ogg);
// The classic form that stands in for a compressed sound: its format record
// and one frame of silence.
Bytes SilentStandIn(const Sound &s);

// The sample rates a sound is stored at: a sound at another rate is
// resampled to 44100 or 48000 Hz.
bool IsStoredWaveRate(uint32_t rate);
uint32_t StoredWaveRate(uint32_t sourceRate);

// Reads a sound chosen by content: a standard MIDI file (kept as it is), or
// sampled sound that libsndfile reads (WAV, AIFF, FLAC, Ogg Vorbis, Opus,
// MP3...) or AAC in MP4/M4A or ADTS, read through FFmpeg. A WAV of 8- or 16-bit PCM, mono or stereo, at a stored rate
// keeps its samples; anything else is decoded to 16-bit PCM, more than two
// channels mixed down to stereo, the rate made a stored one. `cut` keeps a
// part of a sampled sound. Damaged, truncated or unreadable files throw
// Failure(at); ImportSound names the file in the message.
Sound ImportSound(const fs::path &file, const Origin &at, const SoundCut &cut = {});
Sound ImportSoundBytes(const Bytes &file, const Origin &at, const SoundCut &cut = {});

// UTF-8 to cp1252; broken UTF-8 or a NUL fails at at.line plus the newlines
// before it. A character cp1252 cannot hold fails the same way, or, when
// `exact` is given, becomes '?' (one byte per character) and clears *exact.
// Lone LFs become CR LF when `crlf` is set.
std::string ToCp1252(const std::string &utf8, const Origin &at, bool crlf, bool *exact = nullptr);
// Lone LFs made CR LF, and CR LF made LF again (UTF-8 kept as it is).
std::string WithCrLf(const std::string &text);
std::string WithoutCrLf(const std::string &text);
// The first `characters` characters of a UTF-8 text (whole characters only).
std::string Utf8Prefix(const std::string &utf8, size_t characters);
// cp1252 to UTF-8; CR LF becomes LF when `lf` is set.
std::string FromCp1252(const std::string &text, bool lf);

}  // namespace kvamake
