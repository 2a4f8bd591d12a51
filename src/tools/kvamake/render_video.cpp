// kvamake render --video: the headless run encoded with FFmpeg's libraries,
// H.264 and AAC in MP4, VP9 and Opus (or Vorbis) in WebM, or an animated GIF
// with a palette of its own per frame; the sounds the show played are taken
// from the audio capture, mixed and laid under the pictures.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include <libimagequant.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/posix/display/screen.h"
#include "platform/posix/winmm/audio.h"
#include "output.h"
#include "render.h"

namespace kvamake {

// The buffer is resized in place, so a caller that hands the same vector back, as VideoEncoder
// does with its spare ones, normally avoids a new allocation per frame.
void GrabScreen(std::vector<uint32_t> &pixels, int *width, int *height) {
  const KvaScreen *s = KvaScreenGet();
  size_t n = static_cast<size_t>(s->width) * static_cast<size_t>(s->height);
  pixels.resize(n);
  // At depth 24 the screen already holds one 32-bit word per pixel and is copied whole. At other
  // depths each pixel is an index looked up in the system palette, and the mask clears the top
  // byte so that both paths give the same layout.
  if (s->depth == 24) {
    std::memcpy(pixels.data(), s->rgb, n * 4);
  } else {
    for (size_t i = 0; i < n; i++) pixels[i] = s->systemPalette[s->index[i]] & 0xFFFFFF;
  }
  *width = s->width;
  *height = s->height;
}

void CheckOutputDirectory(const fs::path &target) {
  // A bare file name such as "show.mp4" has an empty parent path, which means the current
  // directory.
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::error_code ec;
  // The error_code overload does not throw, so a path that cannot be examined counts as missing
  // and ends in the same Failure.
  if (!fs::is_directory(dir, ec)) throw Failure(target.string(), 0, "no such directory: " + dir.string());
}

void WriteAtomically(const fs::path &target, const std::function<void(const fs::path &)> &write) {
  OutputFile out(target);
  try {
    write(out.path());
  } catch (const Failure &f) {
    // The callback only knows the temporary path. Its Failure is thrown again under the target's
    // name, so the user reads about the file that was asked for, with line and text kept.
    throw Failure(target.string(), f.line, f.what());
  }
  // Reached only when the callback returned normally. The callback must therefore have closed the
  // file and reported late write errors itself, as Mux does.
  out.Commit();
}

namespace {

enum class Container { Mp4, WebM, Gif };

constexpr int kAudioRate = 48000;
// Bounds the memory between the two threads: at 640x480 a frame is 1,228,800 bytes, so a full
// queue holds a little under 10 MB.
constexpr size_t kQueuedFrames = 8;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

Container ContainerOf(const fs::path &p) {
  const std::string ext = LowerExtension(p);
  if (ext == ".mp4") return Container::Mp4;
  if (ext == ".webm") return Container::WebM;
  // Everything but .mp4 and .webm ends up here, a path without an extension included.
  return Container::Gif;
}

const char *FormatName(Container c) { return c == Container::Mp4 ? "mp4" : c == Container::WebM ? "webm" : "gif"; }

// The first encoder of `names` this FFmpeg has, else the default one for `id`.
const AVCodec *FindEncoder(std::initializer_list<const char *> names, AVCodecID id) {
  for (const char *n : names)
    if (const AVCodec *c = avcodec_find_encoder_by_name(n)) return c;
  // AV_CODEC_ID_NONE means that there is no fallback. The WebM sound uses it, because its two
  // candidates are different codecs and no single id covers both.
  return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
}

// Owns its packets until it is destroyed. Mux takes the data out of them but leaves the AVPacket
// structures in the list, so they are still freed here.
struct Packets {
  std::vector<AVPacket *> list;
  ~Packets() {
    for (AVPacket *p : list) av_packet_free(&p);
  }
};

// Takes every packet the encoder has ready into `out`.
void Drain(AVCodecContext *ctx, Packets &out, const std::string &where) {
  for (;;) {
    AVPacket *p = av_packet_alloc();
    int r = avcodec_receive_packet(ctx, p);
    // EAGAIN means that the encoder wants another frame first, and EOF that it is flushed and
    // empty. Both are normal ends of the loop, and the packet just allocated was not filled.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
      av_packet_free(&p);
      return;
    }
    if (r < 0) {
      av_packet_free(&p);
      throw Failure(where, 0, "encoding failed: " + AvError(r));
    }
    out.list.push_back(p);
  }
}

// A null frame starts the flush, after which the encoder gives out what it held back for
// reordering or lookahead. Draining after every send keeps the encoder's output from filling up,
// which would make the next send fail with EAGAIN.
void Send(AVCodecContext *ctx, const AVFrame *frame, Packets &out, const std::string &where) {
  int r = avcodec_send_frame(ctx, frame);
  if (r < 0) throw Failure(where, 0, "encoding failed: " + AvError(r));
  Drain(ctx, out, where);
}

// Owns the encoder context. It stays alive past encoding because Mux reads the stream parameters
// and the time base from it.
struct CodecContext {
  AVCodecContext *ctx = nullptr;
  ~CodecContext() { avcodec_free_context(&ctx); }
};

struct Frame {
  AVFrame *f = av_frame_alloc();
  ~Frame() { av_frame_free(&f); }
};

// The picture side: frames in, packets out, on a thread of its own so that
// the player goes on while a frame is encoded.
struct VideoEncoder {
  Container container;
  std::string where;
  int width = 0, height = 0;  // of the screen; H.264 and VP9 take the even part
  CodecContext codec;
  Frame frame;
  SwsContext *scale = nullptr;
  // Filled by the encoder thread without the lock, so other threads may read it only after Close
  // has joined that thread.
  Packets packets;
  int64_t count = 0;
  // GIF: the last frame's pixels and its palette and indices, reused while
  // the screen does not change.
  std::vector<uint32_t> lastPixels;
  std::vector<uint8_t> lastIndices;
  uint32_t lastPalette[256] = {};

  // The queue between the player and the encoder.
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::vector<uint32_t>> queue;
  std::vector<std::vector<uint32_t>> spare;
  bool closed = false;
  std::string error;
  std::thread thread;

  // The thread uses the scaler, the frame and the codec, so it must be joined before any of them
  // is freed. This also covers a run that leaves by an exception before Close was called.
  ~VideoEncoder() {
    Close();
    sws_freeContext(scale);
  }

  void Open(Container c, const fs::path &file, int w, int h, int fps, bool globalHeader) {
    container = c;
    where = file.string();
    width = w;
    height = h;
    const AVCodec *enc = c == Container::Mp4    ? FindEncoder({"libx264"}, AV_CODEC_ID_H264)
                         : c == Container::WebM ? FindEncoder({"libvpx-vp9"}, AV_CODEC_ID_VP9)
                                                : FindEncoder({"gif"}, AV_CODEC_ID_GIF);
    if (!enc)
      throw Failure(where, 0, std::string("this FFmpeg has no ") + (c == Container::Mp4 ? "H.264" : c == Container::WebM ? "VP9" : "GIF") +
                                  " encoder (Debian: libavcodec59 with libx264 and libvpx)");
    codec.ctx = avcodec_alloc_context3(enc);
    AVCodecContext *x = codec.ctx;
    // YUV 4:2:0 stores colour at half resolution both ways, so the size is rounded down to even:
    // 641 becomes 640 and the last column is dropped. GIF keeps the exact size.
    x->width = c == Container::Gif ? w : std::max(2, w & ~1);
    x->height = c == Container::Gif ? h : std::max(2, h & ~1);
    // One tick is one frame, so a frame's number serves directly as its timestamp.
    x->time_base = AVRational{1, fps};
    x->framerate = AVRational{fps, 1};
    x->pix_fmt = c == Container::Gif ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_YUV420P;
    // At most ten seconds between key frames, 250 frames at 25 fps, which bounds how far a player
    // has to decode after a seek.
    x->gop_size = 10 * fps;
    // Some containers keep the codec's headers once in the file header instead of in the stream.
    // The encoder has to know this before it is opened.
    if (globalHeader) x->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (c != Container::Gif) {
      // These tags match what swscale does by default when it turns RGB into YUV: limited range
      // and the BT.601 matrix. Without them a player could guess another matrix and show shifted
      // colours.
      x->color_range = AVCOL_RANGE_MPEG;
      x->colorspace = AVCOL_SPC_SMPTE170M;
    }
    AVDictionary *options = nullptr;
    if (c == Container::Mp4) {
      av_dict_set(&options, "preset", "veryfast", 0);
      av_dict_set(&options, "crf", "20", 0);
    } else if (c == Container::WebM) {
      // For VP9 a zero bit rate together with crf selects constant quality; with a nonzero rate,
      // crf would only act as a limit on quality.
      x->bit_rate = 0;
      av_dict_set(&options, "deadline", "realtime", 0);
      av_dict_set(&options, "cpu-used", "8", 0);
      av_dict_set(&options, "row-mt", "1", 0);
      av_dict_set(&options, "crf", "30", 0);
    }
    x->thread_count = 0;
    int r = avcodec_open2(x, enc, &options);
    // avcodec_open2 leaves the options it did not recognise in the dictionary, so a fallback
    // encoder without "preset" or "crf" still opens. What remains is freed here on success and on
    // failure.
    av_dict_free(&options);
    if (r < 0) throw Failure(where, 0, std::string("cannot open the ") + enc->name + " encoder: " + AvError(r));
    frame.f->format = x->pix_fmt;
    frame.f->width = x->width;
    frame.f->height = x->height;
    if (av_frame_get_buffer(frame.f, 0) < 0) throw Failure(where, 0, "out of memory");
    if (c != Container::Gif) {
      // Both sizes are equal, so this only converts colours. On a little-endian machine a
      // 0x00RRGGBB word lies in memory as B, G, R, 0, which is BGR0.
      scale = sws_getContext(x->width, x->height, AV_PIX_FMT_BGR0, x->width, x->height, AV_PIX_FMT_YUV420P,
                             SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (!scale) throw Failure(where, 0, "cannot convert the screen's pixels");
    }
    // Started last: the thread finds every field set, and a Failure thrown above leaves no thread
    // to join.
    thread = std::thread([this] { Work(); });
  }

  // From the player's thread: a copy of the screen to encode next.
  void Push() {
    std::unique_lock<std::mutex> guard(lock);
    // Blocks the player while the queue is full. The test for an error is needed too, since a
    // failed encoder takes no more frames and the wait would otherwise never end.
    changed.wait(guard, [&] { return queue.size() < kQueuedFrames || !error.empty(); });
    // The frame is dropped silently here; the error reaches the caller through Close.
    if (!error.empty()) return;
    std::vector<uint32_t> pixels;
    if (!spare.empty()) {
      pixels = std::move(spare.back());
      spare.pop_back();
    }
    // The lock is not held during the copy, so the encoder can fetch and return buffers meanwhile.
    // The queue cannot outgrow its limit in that gap, because only the player's thread adds to it.
    guard.unlock();
    int w = 0, h = 0;
    GrabScreen(pixels, &w, &h);
    guard.lock();
    queue.push_back(std::move(pixels));
    changed.notify_all();
  }

  // Ends the queue and waits for the encoder; the error it met, if any.
  std::string Close() {
    // A second call finds nothing to join and just returns the error again, so the destructor may
    // call Close after RenderVideo already has. After the join the error can be read without the
    // lock.
    if (thread.joinable()) {
      {
        std::lock_guard<std::mutex> guard(lock);
        closed = true;
      }
      changed.notify_all();
      thread.join();
    }
    return error;
  }

  void Work() {
    try {
      for (;;) {
        std::vector<uint32_t> pixels;
        {
          std::unique_lock<std::mutex> guard(lock);
          changed.wait(guard, [&] { return !queue.empty() || closed; });
          // An empty queue at this point means that it was closed. Frames still waiting at Close
          // are encoded first, so none is lost at the end.
          if (queue.empty()) break;
          pixels = std::move(queue.front());
          queue.pop_front();
          changed.notify_all();
        }
        Encode(pixels);
        std::lock_guard<std::mutex> guard(lock);
        spare.push_back(std::move(pixels));
      }
      // Flushes the encoder; without it the last frames it still holds would be missing from the
      // packets.
      Send(codec.ctx, nullptr, packets, where);
    } catch (const Failure &f) {
      // A Failure must not leave the thread function, as that would end the process. It is kept as
      // text, and the wake-up below releases a Push waiting for room.
      std::lock_guard<std::mutex> guard(lock);
      error = f.what();
      queue.clear();
      changed.notify_all();
    }
  }

  void Encode(const std::vector<uint32_t> &pixels) {
    // The encoder may still hold a reference to the previous frame's buffer. This gives the frame
    // a new buffer in that case, so that the picture being encoded is not overwritten.
    if (av_frame_make_writable(frame.f) < 0) throw Failure(where, 0, "out of memory");
    if (container == Container::Gif) {
      Quantise(pixels);
    } else {
      const uint8_t *src[1] = {reinterpret_cast<const uint8_t *>(pixels.data())};
      // The stride is that of the full screen row, while the scaler reads only the even part of
      // it. With an odd width the two differ, and using the codec's width would skew the picture.
      const int stride[1] = {width * 4};
      sws_scale(scale, src, stride, 0, codec.ctx->height, frame.f->data, frame.f->linesize);
    }
    frame.f->pts = count++;
    Send(codec.ctx, frame.f, packets, where);
  }

  // A palette made for this frame alone (libimagequant) and its indices.
  void Quantise(const std::vector<uint32_t> &pixels) {
    // Quantising is the costly step, so an unchanged screen reuses the stored indices and palette.
    // On the first frame lastPixels is empty and differs from any real screen.
    if (pixels != lastPixels) {
      std::vector<uint8_t> rgba(pixels.size() * 4);
      for (size_t i = 0; i < pixels.size(); i++) {
        rgba[4 * i] = static_cast<uint8_t>(pixels[i] >> 16);
        rgba[4 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgba[4 * i + 2] = static_cast<uint8_t>(pixels[i]);
        rgba[4 * i + 3] = 255;
      }
      liq_attr *attr = liq_attr_create();
      liq_image *image = attr ? liq_image_create_rgba(attr, rgba.data(), width, height, 0) : nullptr;
      liq_result *result = nullptr;
      lastIndices.resize(pixels.size());
      bool ok = image && liq_set_speed(attr, 10) == LIQ_OK && liq_image_quantize(image, attr, &result) == LIQ_OK &&
                liq_set_dithering_level(result, 0.5f) == LIQ_OK &&
                liq_write_remapped_image(result, image, lastIndices.data(), lastIndices.size()) == LIQ_OK;
      if (ok) {
        const liq_palette *p = liq_get_palette(result);
        // PAL8 carries 256 words of the form 0xAARRGGBB. A palette may have fewer entries, and the
        // rest become opaque black.
        std::fill(std::begin(lastPalette), std::end(lastPalette), 0xFF000000u);
        for (unsigned i = 0; i < p->count; i++)
          lastPalette[i] = 0xFF000000u | static_cast<uint32_t>(p->entries[i].r) << 16 |
                           static_cast<uint32_t>(p->entries[i].g) << 8 | p->entries[i].b;
      }
      if (result) liq_result_destroy(result);
      if (image) liq_image_destroy(image);
      if (attr) liq_attr_destroy(attr);
      if (!ok) throw Failure(where, 0, "cannot make a palette for a frame");
      // Stored only after success, so that the pixels, indices and palette kept for reuse belong
      // together.
      lastPixels = pixels;
    }
    // Copied row by row because FFmpeg may pad its rows: linesize can be larger than the width.
    for (int y = 0; y < height; y++)
      std::memcpy(frame.f->data[0] + static_cast<ptrdiff_t>(y) * frame.f->linesize[0],
                  lastIndices.data() + static_cast<size_t>(y) * static_cast<size_t>(width), static_cast<size_t>(width));
    std::memcpy(frame.f->data[1], lastPalette, sizeof lastPalette);
  }
};

// Every capture take of the run mixed into one stereo stream at kAudioRate,
// `samples` long; empty when nothing was played.
std::vector<float> MixTakes(size_t samples, const std::string &where) {
  std::vector<float> mix;
  for (size_t i = 0; i < AudioTakeCount(); i++) {
    AudioFormat format{};
    const uint8_t *data = nullptr;
    size_t size = 0;
    uint64_t start = 0;
    if (!AudioTake(i, &format, &data, &size) || !AudioTakeStart(i, &start) || size == 0) continue;
    // Allocated at the first take that holds data. A run without sound thus returns an empty mix,
    // and RenderVideo then leaves out the sound track instead of writing silence.
    if (mix.empty()) mix.assign(2 * samples, 0.0f);
    AVChannelLayout in{}, out{};
    av_channel_layout_default(&in, format.channels);
    av_channel_layout_default(&out, 2);
    SwrContext *swr = nullptr;
    // 8-bit sound is unsigned and 16-bit sound is signed, as in WAVE files. The resampler brings
    // rate, channels and format to interleaved stereo floats in one go.
    int r = swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLT, kAudioRate, &in,
                                format.bits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16, static_cast<int>(format.rate), 0,
                                nullptr);
    if (r < 0 || swr_init(swr) < 0) {
      swr_free(&swr);
      throw Failure(where, 0, "cannot convert the sound for the video");
    }
    // Counts samples per channel: 16-bit stereo has 2 * 16 / 8 = 4 bytes for each, so 88,200 bytes
    // give 22,050.
    const int inSamples = static_cast<int>(size / (format.channels * format.bits / 8u));
    std::vector<float> converted(2 * (static_cast<size_t>(swr_get_out_samples(swr, inSamples)) + 256));
    uint8_t *outPlanes[1] = {reinterpret_cast<uint8_t *>(converted.data())};
    const uint8_t *inPlanes[1] = {data};
    const int capacity = static_cast<int>(converted.size() / 2);
    int got = swr_convert(swr, outPlanes, capacity, inPlanes, inSamples);
    if (got >= 0) {
      outPlanes[0] = reinterpret_cast<uint8_t *>(converted.data() + 2 * got);
      // The resampler holds back some samples as filter history. A call without input brings out
      // that tail, which goes right behind what has been converted so far.
      int more = swr_convert(swr, outPlanes, capacity - got, nullptr, 0);
      if (more > 0) got += more;
    }
    swr_free(&swr);
    // The start is in milliseconds of the run: 1500 gives position 72,000. Samples that would fall
    // past the end of the video are cut off by the loop below.
    const size_t offset = static_cast<size_t>(start) * kAudioRate / 1000;
    for (size_t k = 0; got > 0 && k < static_cast<size_t>(got) && offset + k < samples; k++) {
      // Takes that overlap are added up, so values may go beyond -1 to 1 here; EncodeAudio clamps
      // them.
      mix[2 * (offset + k)] += converted[2 * k];
      mix[2 * (offset + k) + 1] += converted[2 * k + 1];
    }
  }
  return mix;
}

// Encodes the mixed sound (interleaved stereo floats) with the container's
// sound encoder into `packets`; the encoder is left in `codec`.
void EncodeAudio(Container c, const std::vector<float> &mix, bool globalHeader, CodecContext &codec, Packets &packets,
                 const std::string &where) {
  const AVCodec *enc = c == Container::Mp4 ? FindEncoder({"aac"}, AV_CODEC_ID_AAC)
                                           : FindEncoder({"libopus", "libvorbis"}, AV_CODEC_ID_NONE);
  if (!enc) throw Failure(where, 0, "this FFmpeg has no sound encoder for the video");
  codec.ctx = avcodec_alloc_context3(enc);
  AVCodecContext *x = codec.ctx;
  x->sample_rate = kAudioRate;
  av_channel_layout_default(&x->ch_layout, 2);
  x->time_base = AVRational{1, kAudioRate};
  x->bit_rate = 160000;
  x->sample_fmt = AV_SAMPLE_FMT_NONE;
  // The outer loop sets the order of preference, planar float first. Once a format is chosen the
  // inner condition fails, so later candidates cannot replace it.
  for (AVSampleFormat want : {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S16})
    for (const AVSampleFormat *f = enc->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE && x->sample_fmt == AV_SAMPLE_FMT_NONE; f++)
      if (*f == want) x->sample_fmt = want;
  if (x->sample_fmt == AV_SAMPLE_FMT_NONE) throw Failure(where, 0, std::string("no usable sample format in ") + enc->name);
  if (globalHeader) x->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int r = avcodec_open2(x, enc, nullptr);
  if (r < 0) throw Failure(where, 0, std::string("cannot open the ") + enc->name + " encoder: " + AvError(r));
  // A frame size of zero means that the encoder accepts any length, so 1024 is used.
  const int frameSize = x->frame_size > 0 ? x->frame_size : 1024;
  Frame frame;
  frame.f->format = x->sample_fmt;
  frame.f->nb_samples = frameSize;
  frame.f->sample_rate = kAudioRate;
  av_channel_layout_copy(&frame.f->ch_layout, &x->ch_layout);
  if (av_frame_get_buffer(frame.f, 0) < 0) throw Failure(where, 0, "out of memory");
  const size_t total = mix.size() / 2;
  for (size_t at = 0; at < total; at += static_cast<size_t>(frameSize)) {
    if (av_frame_make_writable(frame.f) < 0) throw Failure(where, 0, "out of memory");
    // Every frame is sent full, the last one padded with silence. With 2500 samples and frames of
    // 1024 the third starts at 2048 and holds 452 samples and 572 zeros.
    for (int i = 0; i < frameSize; i++) {
      size_t k = at + static_cast<size_t>(i);
      float l = k < total ? std::clamp(mix[2 * k], -1.0f, 1.0f) : 0.0f;
      float rr = k < total ? std::clamp(mix[2 * k + 1], -1.0f, 1.0f) : 0.0f;
      switch (x->sample_fmt) {
        case AV_SAMPLE_FMT_FLTP:
          reinterpret_cast<float *>(frame.f->data[0])[i] = l;
          reinterpret_cast<float *>(frame.f->data[1])[i] = rr;
          break;
        case AV_SAMPLE_FMT_FLT:
          reinterpret_cast<float *>(frame.f->data[0])[2 * i] = l;
          reinterpret_cast<float *>(frame.f->data[0])[2 * i + 1] = rr;
          break;
        default:
          reinterpret_cast<int16_t *>(frame.f->data[0])[2 * i] = static_cast<int16_t>(l * 32767);
          reinterpret_cast<int16_t *>(frame.f->data[0])[2 * i + 1] = static_cast<int16_t>(rr * 32767);
      }
    }
    // The time base is one sample, so the position in the mix is the timestamp.
    frame.f->pts = static_cast<int64_t>(at);
    Send(x, frame.f, packets, where);
  }
  Send(x, nullptr, packets, where);
}

// The muxer's context and the file it writes, closed when it goes.
struct MuxOutput {
  AVFormatContext *ctx = nullptr;
  ~MuxOutput() {
    // The file must be closed before the context that points to it is freed. After a successful
    // Mux pb is already null, and only failures close it here.
    if (ctx && ctx->pb) avio_closep(&ctx->pb);
    avformat_free_context(ctx);
  }
};

// Writes the encoded streams, interleaved by time, as `path`.
void Mux(Container c, const fs::path &path, CodecContext &video, Packets &videoPackets, CodecContext &audio,
         Packets &audioPackets) {
  const std::string where = path.string();
  MuxOutput out;
  int r = avformat_alloc_output_context2(&out.ctx, nullptr, FormatName(c), path.c_str());
  if (r < 0) throw Failure(where, 0, "cannot make the container: " + AvError(r));
  struct Track {
    AVCodecContext *codec;
    Packets *packets;
    AVStream *stream;
    size_t next;
  };
  std::vector<Track> tracks;
  for (auto [codec, packets] : {std::pair{video.ctx, &videoPackets}, std::pair{audio.ctx, &audioPackets}}) {
    if (!codec) continue;
    AVStream *s = avformat_new_stream(out.ctx, nullptr);
    if (!s || avcodec_parameters_from_context(s->codecpar, codec) < 0) throw Failure(where, 0, "cannot add a stream");
    s->time_base = codec->time_base;
    tracks.push_back(Track{codec, packets, s, 0});
  }
  r = avio_open(&out.ctx->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) throw Failure(where, 0, "cannot write the file: " + AvError(r));
  // An MP4 keeps its index in front of the media, so that it plays while it
  // downloads (in a browser, on a phone).
  AVDictionary *options = nullptr;
  if (c == Container::Mp4) av_dict_set(&options, "movflags", "+faststart", 0);
  r = avformat_write_header(out.ctx, &options);
  av_dict_free(&options);
  if (r < 0) throw Failure(where, 0, "cannot write the file: " + AvError(r));
  for (;;) {
    Track *first = nullptr;
    for (Track &t : tracks) {
      if (t.next >= t.packets->list.size()) continue;
      const AVPacket *p = t.packets->list[t.next];
      if (!first || av_compare_ts(p->dts, t.codec->time_base, first->packets->list[first->next]->dts,
                                  first->codec->time_base) < 0)
        first = &t;
    }
    if (!first) break;
    AVPacket *p = first->packets->list[first->next++];
    if (p->duration == 0 && first->codec->codec_type == AVMEDIA_TYPE_VIDEO) p->duration = 1;  // one frame
    av_packet_rescale_ts(p, first->codec->time_base, first->stream->time_base);
    p->stream_index = first->stream->index;
    r = av_interleaved_write_frame(out.ctx, p);
    if (r < 0) throw Failure(where, 0, "cannot write the file: " + AvError(r));
  }
  r = av_write_trailer(out.ctx);
  if (r < 0 || avio_closep(&out.ctx->pb) < 0) throw Failure(where, 0, "cannot write the file");
}

}  // namespace

RenderResult RenderVideo(const RenderOptions &o) {
  av_log_set_level(AV_LOG_ERROR);
  CheckOutputDirectory(o.video);
  RefuseOutputOverInputs(o.video, {o.saver});
  const Container c = ContainerOf(o.video);
  const std::string where = o.video.string();
  const AVOutputFormat *format = av_guess_format(FormatName(c), nullptr, nullptr);
  if (!format) throw Failure(where, 0, std::string("this FFmpeg cannot write ") + FormatName(c));
  const bool globalHeader = format->flags & AVFMT_GLOBALHEADER;
  VideoEncoder video;
  video.Open(c, o.video, o.width, o.height, o.fps, globalHeader);

  // Frame k shows the screen at k / fps seconds.
  const uint64_t frames = o.until * static_cast<uint64_t>(o.fps) / 1000 + 1;
  uint64_t pushed = 0;
  AudioClearTakes();
  AudioSetCapture(c != Container::Gif);
  RenderResult result = RunRender(o, [&](uint64_t, uint64_t &next) {
    video.Push();
    pushed++;
    next = pushed * 1000 / static_cast<uint64_t>(o.fps);
    return pushed < frames;
  });
  AudioSetCapture(false);
  std::string error = video.Close();
  if (!error.empty()) throw Failure(where, 0, error);
  if (!result.problem.empty()) {
    AudioClearTakes();
    return result;
  }
  CodecContext audio;
  Packets audioPackets;
  std::vector<float> mix = MixTakes(static_cast<size_t>(pushed * kAudioRate / static_cast<uint64_t>(o.fps)), where);
  AudioClearTakes();
  if (!mix.empty()) EncodeAudio(c, mix, globalHeader, audio, audioPackets, where);
  WriteAtomically(o.video, [&](const fs::path &temporary) {
    Mux(c, temporary, video.codec, video.packets, audio, audioPackets);
  });
  result.written = o.video;
  result.videoFrames = pushed;
  result.videoSound = !mix.empty();
  return result;
}

}  // namespace kvamake
