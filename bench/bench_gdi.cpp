// GDI speed: a full-screen 1920x1080 SRCCOPY and solid fill beside memcpy
// and memset of the same bytes, transfers of the size one animation tick
// does (a 640x480 picture, a one-pixel screen-to-screen shift, the
// transparent-mask pass, small copies, 1024 single pixels), and making a
// screen-format bitmap from a full-screen DIB.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/posix/user/testing_user.h"
#include "platform/win32.h"

namespace {

struct Blit {
  HDC screen = nullptr;
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
};

Blit Open(int width, int height, int depth, int bw, int bh, bool mono) {
  KvaTestSetDisplay(width, height, depth, "headless");
  Blit b;
  b.screen = GetDC(nullptr);
  b.memory = CreateCompatibleDC(b.screen);
  b.bitmap = mono ? CreateBitmap(bw, bh, 1, 1, nullptr) : CreateCompatibleBitmap(b.screen, bw, bh);
  b.old = SelectObject(b.memory, b.bitmap);
  PatBlt(b.memory, 0, 0, bw, bh, WHITENESS);
  return b;
}

void Close(Blit &b) {
  SelectObject(b.memory, b.old);
  DeleteObject(b.bitmap);
  DeleteDC(b.memory);
  ReleaseDC(nullptr, b.screen);
}

void BM_FullScreenSrcCopy(benchmark::State &state) {
  int depth = int(state.range(0));
  Blit b = Open(1920, 1080, depth, 1920, 1080, false);
  for (auto _ : state) benchmark::DoNotOptimize(BitBlt(b.screen, 0, 0, 1920, 1080, b.memory, 0, 0, SRCCOPY));
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
  Close(b);
}
BENCHMARK(BM_FullScreenSrcCopy)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);

// The yardstick of the full-screen copy: memcpy of its bytes (4 per pixel
// at depth 24, 1 at depth 8).
void BM_FullScreenMemcpy(benchmark::State &state) {
  size_t bytes = size_t(1920) * 1080 * (state.range(0) == 24 ? 4 : 1);
  std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_FullScreenMemcpy)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_FullScreenFill(benchmark::State &state) {
  Blit b = Open(1920, 1080, int(state.range(0)), 1, 1, false);
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 80));
  RECT all{0, 0, 1920, 1080};
  for (auto _ : state) benchmark::DoNotOptimize(FillRect(b.screen, &all, brush));
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
  DeleteObject(brush);
  Close(b);
}
BENCHMARK(BM_FullScreenFill)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_FullScreenMemset(benchmark::State &state) {
  size_t bytes = size_t(1920) * 1080 * (state.range(0) == 24 ? 4 : 1);
  std::vector<uint8_t> to(bytes, 0);
  int v = 0;
  for (auto _ : state) {
    std::memset(to.data(), ++v, bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_FullScreenMemset)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);

// The per-call cost of a small SRCCOPY (a piece of a scrambled picture:
// 16x16, and a single pixel), memory bitmap to the screen, through a DC
// with a window origin as the effects set one. Spread over 600x460 pixels
// (as the effects do: the time includes cache misses on the pixels) or
// within 48x48 (the calls' own cost).
void BM_SmallSrcCopy(benchmark::State &state) {
  int side = int(state.range(0));
  bool spread = state.range(1) != 0;
  Blit b = Open(1920, 1080, 24, 640, 480, false);
  SetWindowOrgEx(b.screen, -100, -80, nullptr);
  int i = 0;
  for (auto _ : state) {
    int x = spread ? (i * 37) % 600 : (i * 5) & 31, y = spread ? (i * 11) % 460 : (i * 3) & 31;
    ++i;
    benchmark::DoNotOptimize(BitBlt(b.screen, x, y, side, side, b.memory, x, y, SRCCOPY));
  }
  Close(b);
}
BENCHMARK(BM_SmallSrcCopy)->Args({16, 1})->Args({1, 1})->Args({16, 0})->Args({1, 0})->Unit(benchmark::kNanosecond);

// The same between two memory bitmaps: no screen to mark dirty.
void BM_SmallSrcCopyMemory(benchmark::State &state) {
  int side = int(state.range(0));
  Blit b = Open(1920, 1080, 24, 640, 480, false);
  Blit to = Open(1920, 1080, 24, 640, 480, false);
  int i = 0;
  for (auto _ : state) {
    int x = (i * 5) & 31, y = (i * 3) & 31;
    ++i;
    benchmark::DoNotOptimize(BitBlt(to.memory, x, y, side, side, b.memory, x, y, SRCCOPY));
  }
  Close(to);
  Close(b);
}
BENCHMARK(BM_SmallSrcCopyMemory)->Arg(16)->Arg(1)->Unit(benchmark::kNanosecond);

// A 1920x1080 DIB of many colours (24-bit) or of a 256-entry table
// (8-bit) made into a bitmap of the screen's format (depth 24 or 8).
void BM_CreateDIBitmap(benchmark::State &state) {
  int depth = int(state.range(0)), dibBits = int(state.range(1));
  KvaTestSetDisplay(1920, 1080, depth, "headless");
  HDC screen = GetDC(nullptr);
  const int w = 1920, h = 1080;
  size_t stride = ((size_t(w) * size_t(dibBits) + 31) / 32) * 4;
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
  auto *bmi = reinterpret_cast<BITMAPINFO *>(info.data());
  bmi->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, h, 1, WORD(dibBits), BI_RGB, 0, 0, 0, 0, 0};
  for (int i = 0; i < 256; ++i) bmi->bmiColors[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i * 7), 0};
  std::vector<uint8_t> bits(stride * size_t(h));
  for (int y = 0; y < h; ++y) {
    uint8_t *row = bits.data() + size_t(y) * stride;
    for (int x = 0; x < w; ++x) {
      if (dibBits == 8) {
        row[x] = uint8_t(x ^ y);
      } else {
        row[3 * x] = uint8_t(x ^ y), row[3 * x + 1] = uint8_t(y), row[3 * x + 2] = uint8_t(x);
      }
    }
  }
  for (auto _ : state) {
    HBITMAP bitmap = CreateDIBitmap(screen, &bmi->bmiHeader, CBM_INIT, bits.data(), bmi, DIB_RGB_COLORS);
    benchmark::DoNotOptimize(bitmap);
    DeleteObject(bitmap);
  }
  state.SetItemsProcessed(state.iterations() * w * h);
  ReleaseDC(nullptr, screen);
}
BENCHMARK(BM_CreateDIBitmap)->Args({24, 24})->Args({24, 8})->Args({8, 24})->Args({8, 8})->Unit(benchmark::kMillisecond);

void BM_TickPictureSrcCopy(benchmark::State &state) {
  Blit b = Open(1920, 1080, 24, 640, 480, false);
  for (auto _ : state) benchmark::DoNotOptimize(BitBlt(b.screen, 100, 80, 640, 480, b.memory, 0, 0, SRCCOPY));
  Close(b);
}
BENCHMARK(BM_TickPictureSrcCopy)->Unit(benchmark::kMicrosecond);

// A wipe step: what is shown moves one pixel on the screen itself.
void BM_TickScreenShift(benchmark::State &state) {
  Blit b = Open(1920, 1080, 24, 1, 480, false);
  for (auto _ : state) benchmark::DoNotOptimize(BitBlt(b.screen, 101, 80, 639, 480, b.screen, 100, 80, SRCCOPY));
  Close(b);
}
BENCHMARK(BM_TickScreenShift)->Unit(benchmark::kMicrosecond);

// The mask pass of transparent drawing: monochrome source onto colour.
void BM_TickMaskSrcAnd(benchmark::State &state) {
  Blit b = Open(1920, 1080, 24, 640, 480, true);
  for (auto _ : state) benchmark::DoNotOptimize(BitBlt(b.screen, 100, 80, 640, 480, b.memory, 0, 0, SRCAND));
  Close(b);
}
BENCHMARK(BM_TickMaskSrcAnd)->Unit(benchmark::kMicrosecond);

// A sand-blast step: 1024 single pixels set through the screen's DC.
void BM_TickSetPixels(benchmark::State &state) {
  Blit b = Open(1920, 1080, 24, 1, 1, false);
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) SetPixel(b.screen, (i * 37) % 640, (i * 11) % 480, RGB(i, 0, 0));
  }
  Close(b);
}
BENCHMARK(BM_TickSetPixels)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
