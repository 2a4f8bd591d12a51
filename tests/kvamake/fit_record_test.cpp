// The FIT records kvamake build writes: the rule of each picture's fit, and
// its focus as the point of the stored picture where the author's one landed.
#include <gtest/gtest.h>

#include <cstring>

#include "extension.h"
#include "fixtures.h"
#include "saver.h"
#include "showfile/extension.h"

using namespace kvamake;

namespace {

// build writes the rule of every picture whose fit is not "none" as its FIT
// record, with the focus where the author's focus landed in the stored
// picture: a 400x100 picture covering 100x100 around x = 0.2 is stored as
// the part from 30 to 130 of its scaled 400 (0.2 x 400 - 50), where 80 lies
// at 0.5; kept inside the picture at 0.05 (the part from 0), it lies at 0.2.
TEST(FitRecord, BuildWritesTheRuleAndTheFocusInTheStoredPicture) {
  fixtures::TempDir dir;
  Bytes rgba(400 * 100 * 4, 200);
  fixtures::Write(dir.path / "wide.png", fixtures::Png(400, 100, rgba));
  struct Case {
    const char *keys;
    bool record;
    uint32_t fit;
    int32_t focusX, focusY;
  };
  for (Case c : {Case{"fit = \"cover\"\nfocus = [0.2, 0.5]\n", true, EXTFIT_COVER, 5000, 5000},
                 Case{"fit = \"cover\"\nfocus = [0.05, 0.9]\n", true, EXTFIT_COVER, 2000, 9000},
                 Case{"", true, EXTFIT_CONTAIN, 5000, 5000}, Case{"fit = \"width\"\n", true, EXTFIT_WIDTH, 5000, 5000},
                 Case{"fit = \"height\"\n", true, EXTFIT_HEIGHT, 5000, 5000}, Case{"fit = \"none\"\n", false, 0, 0, 0}}) {
    SCOPED_TRACE(c.keys);
    fixtures::WriteText(dir.path / "show.toml", std::string("screen = [100, 100]\n[[block]]\nkind = \"picture\"\n"
                                                            "file = \"wide.png\"\n") + c.keys);
    BuiltShow show = BuildShow(ParseManifest(dir.path / "show.toml"));
    ASSERT_EQ(show.blocks.size(), 1u);
    std::vector<ExtensionRecord> records = ExtensionRecords(show.blocks[0].extension);
    const Bytes *record = FindExtensionRecord(records, EXT_FIT);
    ASSERT_EQ(record != nullptr, c.record);
    if (!record) continue;
    EXTFIT f;
    ASSERT_EQ(record->size(), sizeof f);
    std::memcpy(&f, record->data(), sizeof f);
    EXPECT_EQ(f.fit, c.fit);
    EXPECT_EQ(f.focusX, c.focusX);
    EXPECT_EQ(f.focusY, c.focusY);
  }
}

}  // namespace
