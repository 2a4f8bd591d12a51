// kvamake render --sheet: one PNG with a thumbnail of every block of a show
// at its first still moment (a picture in its wait phase, a text once drawn,
// a moving text with its middle in the middle of its view, an applet a second
// in), labelled with the block's index,
// kind and effects; labels drawn with the platform's own text output.
extern "C" {
#include <libswscale/swscale.h>
}
#include <png.h>

#include <algorithm>
#include <cstring>

#include "host/host.h"
#include "host/shuffle.h"
#include "platform/posix/display/display.h"
#include "platform/win32.h"
#include "output.h"
#include "render.h"
#include "saver.h"
#include "showfile/blocks.h"
#include "showfile/format.h"

namespace kvamake {

namespace {

constexpr uint64_t kSampleMs = 20;      // how often the run looks at the show
constexpr uint64_t kSettleMs = 1000;    // an applet's picture: this far in
constexpr int kThumbWidth = 200;
constexpr int kPad = 8, kLineHeight = 16, kLabelLines = 3, kColumns = 4;
constexpr uint32_t kSheetColour = 0x202020, kEmptyColour = 0x505050, kLabelColour = 0xF0F0F0;

const char *const kLayoutNames[6] = {"line", "band", "scroll", "ticker", "box", "wrap"};

template <typename T>
T HeaderOf(const WalkedBlock &b) {
  T h;
  std::memset(&h, 0, sizeof h);
  std::memcpy(&h, b.header.data(), std::min(sizeof h, b.header.size()));
  return h;
}

std::string EffectName(LONG i) { return i >= 0 && i < 12 ? kEffectNames[i] : "effect " + std::to_string(i); }

// The cell of each stored block after the header, with its kind and label.
std::vector<SheetCell> CellsOf(const Walk &walk) {
  std::vector<SheetCell> cells;
  for (size_t i = 1; i < walk.blocks.size(); i++) {
    const WalkedBlock &b = walk.blocks[i];
    if (b.tag == TAG_ENDB) break;
    SheetCell c{cells.size() + 1, "block", "", std::nullopt, false};
    std::string detail;
    if (b.tag == TAG_IMAG) {
      auto h = HeaderOf<IMAGEHEADER>(b);
      c.kind = "picture";
      detail = EffectName(h.appearEffect) + " / " + EffectName(h.disappearEffect);
    } else if (b.tag == TAG_TEXT) {
      auto h = HeaderOf<SCRTEXT>(b);
      c.kind = "text";
      detail = h.kind < 6 ? kLayoutNames[h.kind] : "layout " + std::to_string(h.kind);
    } else if (b.tag == TAG_SOND) {
      auto h = HeaderOf<SOUNDHEADER>(b);
      c.kind = "sound";
      detail = h.soundKind == TAG_MIDI ? "MIDI" : "wave";
    } else if (b.tag == TAG_APPL) {
      c.kind = "applet";
    }
    c.label = std::to_string(c.index) + " " + c.kind + (detail.empty() ? "" : ": " + detail);
    cells.push_back(c);
  }
  return cells;
}

struct Thumb {
  std::vector<uint32_t> pixels;  // the whole screen at that moment
};

// What the run has seen of the show so far.
struct Watch {
  std::vector<SheetCell> &cells;
  std::vector<Thumb> thumbs;
  LONG current = -1;       // the block current at the last look (0: the header)
  uint64_t enteredAt = 0;  // when it became current
  int width = 0, height = 0;

  void Take(size_t cell, uint64_t at, bool still) {
    if (cells[cell].still) return;
    GrabScreen(thumbs[cell].pixels, &width, &height);
    cells[cell].at = at;
    cells[cell].still = still;
  }

  bool Done() const {
    return std::all_of(cells.begin(), cells.end(), [](const SheetCell &c) { return c.still; });
  }

  // One look at the sequencer; false once every block has its still moment
  // or the show has come round again.
  bool Look(uint64_t at) {
    BLOCKSET *set = hMainWindow ? LockBlockSet(hMainWindow) : nullptr;
    if (!set) return true;
    const LONG now = set->currentBlock;
    const DWORD type = set->block.blockType;
    const bool textMoves = set->block.textHeader.kind == 2 || set->block.textHeader.kind == 3;
    const bool pictureStill = set->cell.phase == 2 && set->cell.activeEffect != CELL_NOT_ACTIVE;
    const bool textStill = set->cell.textDrawn != 0;
    // A moving text's best moment: its middle has reached the middle of its view.
    const LONG textWidth = set->cell.textRect.right - set->cell.textRect.left;
    const bool textCentred = set->cell.text && set->cell.width > 0 &&
                             2 * static_cast<int64_t>(set->cell.scrollOffset) + textWidth <= set->cell.width;
    UnlockBlockSet(hMainWindow);
    if (now != current) {
      // Blocks passed over between two looks (a sound moves on at once) get
      // the screen as it stood when they played.
      const bool wrapped = now <= current && current > 0;
      for (LONG k = current + 1; !wrapped && k < now; k++) {
        const LONG item = ShuffledItem(k);  // a shuffled show plays its blocks in another order
        if (item >= 1 && static_cast<size_t>(item) <= cells.size() && !cells[static_cast<size_t>(item - 1)].at)
          Take(static_cast<size_t>(item - 1), at, false);
      }
      if (wrapped) return false;
      current = now;
      enteredAt = at;
    }
    const LONG item = ShuffledItem(now);
    if (item < 1 || static_cast<size_t>(item) > cells.size()) return !Done();
    const size_t cell = static_cast<size_t>(item - 1);
    const bool settled = at >= enteredAt + kSettleMs;
    bool still = (type == TAG_IMAG && pictureStill) || (type == TAG_TEXT && (textMoves ? textCentred : textStill)) ||
                 (type == TAG_APPL && settled) || type == TAG_SOND;
    Take(cell, at, still);  // not still: the latest screen stands in until one is
    return !Done();
  }
};

// A thumbnail of `screen` (0x00RRGGBB words, w x h) into the sheet at x, y.
void PlaceThumb(const std::vector<uint32_t> &screen, int w, int h, std::vector<uint32_t> &sheet, int sheetWidth, int x,
                int y, int tw, int th) {
  SwsContext *sws = sws_getContext(w, h, AV_PIX_FMT_BGR0, tw, th, AV_PIX_FMT_BGR0, SWS_AREA, nullptr, nullptr, nullptr);
  if (!sws) throw Failure("", 0, "cannot scale a thumbnail");
  const uint8_t *src[1] = {reinterpret_cast<const uint8_t *>(screen.data())};
  const int srcStride[1] = {w * 4};
  uint8_t *dst[1] = {reinterpret_cast<uint8_t *>(sheet.data() + static_cast<size_t>(y) * sheetWidth + x)};
  const int dstStride[1] = {sheetWidth * 4};
  sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
  sws_freeContext(sws);
}

// Draws the labels with the platform's GDI onto the sheet's pixels.
void DrawLabels(std::vector<uint32_t> &sheet, int width, int height, const std::vector<SheetCell> &cells, int tw,
                int th) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(width, height, 1, 32, sheet.data());
  HFONT font = CreateFontA(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  if (!dc || !bitmap || !font) {
    if (font) DeleteObject(font);
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    throw Failure("", 0, "cannot draw the labels");
  }
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  const COLORREF text = RGB(kLabelColour >> 16, (kLabelColour >> 8) & 255, kLabelColour & 255);
  SetTextColor(dc, text);
  for (size_t i = 0; i < cells.size(); i++) {
    const int col = static_cast<int>(i) % kColumns, row = static_cast<int>(i) / kColumns;
    const int x = kPad + col * (tw + kPad), y = kPad + row * (th + kLabelLines * kLineHeight + 2 * kPad) + th + 4;
    std::string first = cells[i].label, second;
    size_t colon = first.find(": ");
    if (colon != std::string::npos) {
      second = first.substr(colon + 2);
      first = first.substr(0, colon);
    }
    if (!cells[i].at) second = "not reached";
    RECT r{x, y, x + tw, y + kLineHeight};
    DrawTextA(dc, first.c_str(), -1, &r, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    // The effects or layout, wrapped at spaces onto the lines left.
    r = RECT{x, y + kLineHeight, x + tw, y + kLabelLines * kLineHeight};
    DrawTextA(dc, second.c_str(), -1, &r, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  GetBitmapBits(bitmap, static_cast<LONG>(sheet.size() * 4), sheet.data());
  DeleteObject(font);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

void WriteRgbPng(const fs::path &path, const std::vector<uint32_t> &pixels, int width, int height) {
  std::vector<uint8_t> rgb(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); i++) {
    rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr))
    throw Failure(path.string(), 0, std::string("cannot write the sheet: ") + image.message);
}

}  // namespace

RenderResult RenderSheet(const RenderOptions &o) {
  std::error_code ec;
  if (!fs::is_regular_file(o.saver, ec)) throw Failure(o.saver.string(), 0, "no such saver file");
  CheckOutputDirectory(o.sheet);
  RefuseOutputOverInputs(o.sheet, {o.saver});
  std::vector<SheetCell> cells = CellsOf(WalkSaver(o.saver));
  Watch watch{cells, std::vector<Thumb>(cells.size())};
  RenderResult result = RunRender(o, [&](uint64_t at, uint64_t &next) {
    next = at + kSampleMs;
    return watch.Look(at);
  });
  if (!result.problem.empty()) return result;
  // Layout: rows of kColumns cells, each a thumbnail with its label lines.
  const int tw = kThumbWidth, th = std::max(1, kThumbWidth * o.height / o.width);
  const int columns = std::max(1, std::min<int>(kColumns, static_cast<int>(cells.size())));
  const int rows = std::max(1, static_cast<int>((cells.size() + kColumns - 1) / kColumns));
  const int width = kPad + columns * (tw + kPad), height = kPad + rows * (th + kLabelLines * kLineHeight + 2 * kPad);
  std::vector<uint32_t> sheet(static_cast<size_t>(width) * static_cast<size_t>(height), kSheetColour);
  for (size_t i = 0; i < cells.size(); i++) {
    const int x = kPad + static_cast<int>(i) % kColumns * (tw + kPad);
    const int y = kPad + static_cast<int>(i) / kColumns * (th + kLabelLines * kLineHeight + 2 * kPad);
    if (cells[i].at) {
      PlaceThumb(watch.thumbs[i].pixels, watch.width, watch.height, sheet, width, x, y, tw, th);
    } else {
      for (int r = 0; r < th; r++)
        std::fill_n(sheet.begin() + static_cast<ptrdiff_t>(y + r) * width + x, tw, kEmptyColour);
    }
  }
  // The labels are drawn on a 24-bit screen's bitmaps, whatever depth the run had.
  KvaDisplayConfigure(o.width, o.height, 24, "headless");
  DrawLabels(sheet, width, height, cells, tw, th);
  WriteAtomically(o.sheet, [&](const fs::path &temporary) { WriteRgbPng(temporary, sheet, width, height); });
  result.written = o.sheet;
  result.cells = std::move(cells);
  return result;
}

}  // namespace kvamake
