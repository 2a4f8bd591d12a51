// The streamed build: the saver written block by block is byte for byte the
// one the whole-buffer writer lays out, the window of blocks in flight holds,
// and a build that fails after blocks were written leaves nothing, in a
// file or a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "fixtures.h"
#include "saver.h"
#include "showfile/writer.h"
#include "support/savers.h"

using namespace kvamake;
using fixtures::TempDir;

namespace {

// Pictures of their own sizes and colours, so that no two blocks are alike.
Bytes Picture(int w, int h, int seed) {
  Bytes rgba;
  for (int i = 0; i < w * h; i++)
    rgba.insert(rgba.end(), {uint8_t(i * seed), uint8_t(i / w * 9 + seed), uint8_t(seed * 40), uint8_t(i % 3 ? 255 : 90)});
  return fixtures::Png(w, h, rgba);
}

// A folder of media and the manifests that use them.
struct Media {
  TempDir dir;
  Bytes player = Bytes{'p', 'l', 'a', 'y', 'e', 'r', 0x7f, 'E', 'L', 'F'};
  Media() {
    setenv("SOURCE_DATE_EPOCH", "946684800", 1);
    for (int i = 1; i <= 9; i++) fixtures::Write(dir / fixtures::Numbered("p", i, ".png"), Picture(10 + i * 7, 8 + i, i));
    fixtures::Write(dir / "ping.wav", fixtures::Wav(1, 1, 11025, 16, {1, 2, 3, 4, 5, 6}));
    fixtures::Write(dir / "tune.mid", fixtures::Midi());
    fixtures::WriteText(dir / "clock.kva", "@a = 1\nend()\n");
  }
  Manifest Parse(const std::string &text) const {
    fixtures::WriteText(dir / "show.toml", text);
    return ParseManifest(dir / "show.toml");
  }
};

std::string Pictures(int count, const std::string &keys = "") {
  std::string text;
  for (int i = 1; i <= count; i++)
    text += "[[block]]\nkind = \"picture\"\nfile = \"" + fixtures::Numbered("p", i, ".png") + "\"\n" + keys;
  return text;
}

const char *const kEveryKind = R"(title = "Caf\u00e9 \u6771"
description = "every kind of block"
background = "#102030"
preview = "p9.png"
shuffle = true
screen = [64, 48]

[[block]]
kind = "picture"
file = "p1.png"
colours = 8
compress = false
transition = [0.5, 1.5]

[[block]]
kind = "text"
text = "Hello \u263A"
layout = "scroll"

[[block]]
kind = "sound"
file = "ping.wav"

[[block]]
kind = "applet"
script = "clock.kva"
pictures = { 1 = "p2.png" }
sounds = { 1 = "ping.wav", 2 = "tune.mid" }

[[block]]
kind = "picture"
file = "p3.png"
fit = "cover"
)";

// The saver the whole-buffer writer lays out for the show built in memory.
Bytes WholeBufferSaver(const Manifest &m, const Bytes &player) {
  BuiltShow show = BuildShow(m);
  SHOWWRITER w;
  BeginShowWriter(&w, show);
  ShowWriterAddExtension(&w, EXTENSION_SCOPE_SHOW, show.extension.data(), show.extension.size());
  for (const StoredBlock &b : show.blocks) {
    ShowWriterAddExtension(&w, EXTENSION_SCOPE_NEXT, b.extension.data(), b.extension.size());
    ShowWriterAddBlock(&w, b.header.data(), DWORD(b.header.size()), b.payload.data(), b.payload.size());
  }
  return FinishSaver(&w, player);
}

TEST(StreamedBuild, SaverIsTheWholeBufferWritersByteForByte) {
  Media media;
  struct Case {
    const char *name;
    std::string manifest;
  } cases[] = {
      {"every kind of block, preview, show records", kEveryKind},
      {"nine pictures, no preview", "title = \"Nine\"\n" + Pictures(9)},
      {"pictures fitted and compressed fast", "compression = \"fast\"\nscreen = [32, 16]\n" + Pictures(5, "fit = \"cover\"\n")},
      {"one text", "title = \"T\"\n[[block]]\nkind = \"text\"\ntext = \"only this\"\n"},
  };
  for (const Case &c : cases) {
    Manifest m = media.Parse(c.manifest);
    Bytes reference = WholeBufferSaver(m, media.player);
    ASSERT_FALSE(reference.empty()) << c.name;
    for (size_t window : {size_t(1), size_t(2), size_t(0)}) {
      SCOPED_TRACE(std::string(c.name) + ", window " + std::to_string(window));
      fs::path out = media.dir / "out.kvasaver";
      BuiltShow built = BuildSaver(out, media.player, m, nullptr, {}, window);
      EXPECT_EQ(built.blocks.size(), m.blocks.size());
      EXPECT_TRUE(fixtures::Read(out) == reference);
      fs::remove(out);
    }
  }
}

// However fast the workers are, no block is done or begun more than the
// window ahead of the one the sink is given, and the sink gets them in
// order.
TEST(StreamedBuild, NoMoreThanTheWindowIsInFlight) {
  Media media;
  Manifest m = media.Parse("title = \"Nine\"\n" + Pictures(9));
  for (size_t window : {size_t(1), size_t(3)}) {
    SCOPED_TRACE("window " + std::to_string(window));
    std::atomic<size_t> done{0};
    std::vector<size_t> order;
    ShowSink sink;
    sink.block = [&](size_t i, StoredBlock &b) {
      order.push_back(i);
      EXPECT_FALSE(b.payload.empty());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the workers get ahead if they may
      EXPECT_LE(done.load(), i + 1 + window) << "jobs done when block " << i << " is written";
    };
    StreamShow(m, sink, [&](size_t d, size_t total) {
      EXPECT_EQ(total, m.blocks.size() + 1);
      done = std::max(done.load(), d);
    }, window);
    EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  }
}

// A picture that cannot be read, or a filter that refuses a block, after
// blocks were already written: the failure is the one thrown, the saver that
// was at the target stays, and no temporary is left.
TEST(StreamedBuild, AFailureAfterWrittenBlocksLeavesNothing) {
  Media media;
  fixtures::WriteText(media.dir / "broken.png", "\x89PNG\r\n\x1a\n and then nothing");
  Manifest broken = media.Parse("title = \"T\"\n" + Pictures(5) +
                                "[[block]]\nkind = \"picture\"\nfile = \"broken.png\"\n" + Pictures(2));
  Manifest good = media.Parse("title = \"T\"\n" + Pictures(6));
  ShowSink refuseFifth;
  refuseFifth.block = [](size_t i, StoredBlock &) {
    if (i == 4) throw Failure("show.toml", 20, "refused");
  };
  struct Case {
    const char *name;
    const Manifest &manifest;
    ShowSink filter;
    const char *error;
  } cases[] = {
      {"unreadable picture", broken, {}, "broken.png"},
      {"refused block", good, refuseFifth, "refused"},
  };
  fs::path out = media.dir / "saver";
  fixtures::WriteText(out, "the old saver");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      BuildSaver(out, media.player, c.manifest, nullptr, c.filter, 1);
      ADD_FAILURE() << "the build succeeded";
    } catch (const Failure &f) {
      EXPECT_NE(std::string(f.what()).find(c.error), std::string::npos) << f.what();
    }
    EXPECT_EQ(fixtures::Read(out), Bytes({'t', 'h', 'e', ' ', 'o', 'l', 'd', ' ', 's', 'a', 'v', 'e', 'r'}));
    size_t entries = 0;
    for (const auto &e : fs::directory_iterator(media.dir.path)) entries += e.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0u) << "temporaries left";
  }
}

// A FIFO is written into, never replaced: its reader gets the whole saver
// of a build that succeeds and nothing of one that fails after blocks were
// made.
TEST(StreamedBuild, AFifoGetsTheWholeSaverOrNothing) {
  Media media;
  fixtures::WriteText(media.dir / "broken.png", "\x89PNG\r\n\x1a\n and then nothing");
  Manifest good = media.Parse("title = \"T\"\n" + Pictures(4));
  Manifest broken = media.Parse("title = \"T\"\n" + Pictures(4) + "[[block]]\nkind = \"picture\"\nfile = \"broken.png\"\n");
  fs::path file = media.dir / "saver", fifo = media.dir / "fifo";
  BuildSaver(file, media.player, good);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const Manifest *m : {&good, &broken}) {
    SCOPED_TRACE(m == &good ? "good" : "broken");
    fixtures::FifoReader reader(fifo);
    bool built = true;
    try {
      BuildSaver(fifo, media.player, *m, nullptr, {}, 1);
    } catch (const Failure &) {
      built = false;
    }
    Bytes read = reader.Finish();
    EXPECT_EQ(built, m == &good);
    EXPECT_TRUE(read == (built ? fixtures::Read(file) : Bytes())) << read.size() << " bytes read";
    struct stat st {};
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

}  // namespace
