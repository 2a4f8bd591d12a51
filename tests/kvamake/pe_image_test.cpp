// The saver's own name in a Windows player copy, on a small PE image laid
// out as the player's resource script lays it out (string 1 with string 15
// as room; FileDescription with the KvaNameRoom value after it): the name
// read back from both places, cut where it must be, rewritten again and
// again in the same room; images without the room are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures.h"
#include "kvamake.h"
#include "pe_image.h"
#include "saver.h"

namespace kvamake {
namespace {

constexpr size_t kRsrcAt = 0x200, kRsrcRva = 0x1000, kOptionalAt = 0x40 + 24;

void Put16At(Bytes &b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  Put16(b, at, v);
}

void PutUnits(Bytes &b, const std::u16string &s) {
  for (char16_t c : s) {
    b.push_back(uint8_t(c));
    b.push_back(uint8_t(c >> 8));
  }
}

void Align(Bytes &b) {
  while (b.size() % 4) b.push_back(0);
}

// A version resource node: key, a text value (or none), children.
Bytes Node(const std::u16string &key, const std::u16string *value, const std::vector<Bytes> &children) {
  Bytes n(6, 0);
  PutUnits(n, key + u'\0');
  Align(n);
  if (value) {
    PutUnits(n, *value + u'\0');
    Put16(n, 2, uint32_t(value->size() + 1));
    Put16(n, 4, 1);
  }
  for (const Bytes &c : children) {
    Align(n);
    n.insert(n.end(), c.begin(), c.end());
  }
  Put16(n, 0, uint32_t(n.size()));
  return n;
}

Bytes StringNode(const std::u16string &key, const std::u16string &value) { return Node(key, &value, {}); }

// The string block of IDs 0..15 and the version resource as the player's
// script makes them, with 'room' spaces of room each (and, for an image
// that is not laid out so, another string in the block or no room value).
Bytes StringBlock(size_t room, int otherString = -1) {
  Bytes b;
  std::u16string name = u"KVA Screen Saver";
  for (int k = 0; k < 16; ++k) {
    std::u16string s = k == 1 ? name : k == 15 ? std::u16string(room, u' ') : k == otherString ? u"other" : u"";
    Put16At(b, b.size(), uint32_t(s.size()));
    PutUnits(b, s);
  }
  return b;
}

Bytes VersionBlock(size_t room, bool withRoom = true) {
  std::vector<Bytes> strings = {StringNode(u"FileDescription", u"KVA Screen Saver")};
  if (withRoom) strings.push_back(StringNode(u"KvaNameRoom", std::u16string(room, u' ')));
  strings.push_back(StringNode(u"ProductName", u"KVA Screen Saver"));
  return Node(u"VS_VERSION_INFO", nullptr, {Node(u"StringFileInfo", nullptr, {Node(u"040904B0", nullptr, strings)})});
}

// A PE32 image with one section holding the resource directory (types 6
// and 16, name 1, language 0x409) and the two resources.
Bytes PeImage(const Bytes &strings, const Bytes &version) {
  Bytes rsrc(16 + 2 * 8, 0);  // root directory: two types
  Put16(rsrc, 14, 2);
  auto addDirectory = [&](uint32_t id, bool leaf, uint32_t target) {
    size_t at = rsrc.size();
    rsrc.resize(at + 24, 0);
    Put16(rsrc, at + 14, 1);
    Put32(rsrc, at + 16, id);
    Put32(rsrc, at + 20, leaf ? target : target | 0x80000000u);
    return at;
  };
  const Bytes *data[2] = {&strings, &version};
  const uint32_t types[2] = {6, 16};
  for (int i = 0; i < 2; ++i) {
    size_t entry = rsrc.size();
    rsrc.resize(entry + 16, 0);  // the data entry, filled below
    size_t language = addDirectory(0x409, true, uint32_t(entry));
    size_t name = addDirectory(1, false, uint32_t(language));
    Put32(rsrc, 16 + 8 * i, types[i]);
    Put32(rsrc, 16 + 8 * i + 4, uint32_t(name) | 0x80000000u);
    Align(rsrc);
    Put32(rsrc, entry, uint32_t(kRsrcRva + rsrc.size()));
    Put32(rsrc, entry + 4, uint32_t(data[i]->size()));
    rsrc.insert(rsrc.end(), data[i]->begin(), data[i]->end());
    Align(rsrc);
  }
  Bytes image(kRsrcAt, 0);
  image[0] = 'M';
  image[1] = 'Z';
  Put32(image, 0x3C, 0x40);
  std::memcpy(image.data() + 0x40, "PE\0\0", 4);
  Put16(image, 0x40 + 4, 0x14C);
  Put16(image, 0x40 + 6, 1);
  Put16(image, 0x40 + 20, 0xE0);
  Put16(image, kOptionalAt, 0x10B);
  Put32(image, kOptionalAt + 92, 16);
  Put32(image, kOptionalAt + 96 + 16, uint32_t(kRsrcRva));
  Put32(image, kOptionalAt + 96 + 20, uint32_t(rsrc.size()));
  size_t section = kOptionalAt + 0xE0;
  std::memcpy(image.data() + section, ".rsrc", 5);
  Put32(image, section + 8, uint32_t(rsrc.size()));
  Put32(image, section + 12, uint32_t(kRsrcRva));
  Put32(image, section + 16, uint32_t(rsrc.size()));
  Put32(image, section + 20, uint32_t(kRsrcAt));
  image.insert(image.end(), rsrc.begin(), rsrc.end());
  return image;
}

std::u16string ReadUnits(const uint8_t *p, size_t count) {
  std::u16string s;
  for (size_t i = 0; i < count; ++i) s += char16_t(Get16(p + 2 * i));
  return s;
}

// String 1 as a loader reads it: the second counted string of the first
// string block (found by its place in the section, which naming keeps).
std::u16string String1(const Bytes &image, size_t blockAt) {
  return ReadUnits(image.data() + blockAt + 4, Get16(image.data() + blockAt + 2));
}

// The value of the version string 'key', by its declared length, without
// its NUL; "?" when the key is not found.
std::u16string VersionValue(const Bytes &image, const std::u16string &key) {
  Bytes pattern;
  PutUnits(pattern, key + u'\0');
  auto at = std::search(image.begin(), image.end(), pattern.begin(), pattern.end());
  if (at == image.end()) return u"?";
  size_t node = size_t(at - image.begin()) - 6;
  size_t value = (node + 6 + pattern.size() + 3) & ~size_t(3);
  size_t units = Get16(image.data() + node + 2);
  return units ? ReadUnits(image.data() + value, units - 1) : u"";
}

size_t BlockAt(const Bytes &image, const Bytes &strings) {
  return size_t(std::search(image.begin(), image.end(), strings.begin(), strings.end()) - image.begin());
}

TEST(PlayerName, TitleBecomesStringOneAndFileDescription) {
  const struct {
    const char *title;
    std::u16string name;
  } cases[] = {
      {"Autumn", u"Autumn"},
      {"", u"KVA Screen Saver"},
      {"Δοκιμή 演示 🎉", u"Δοκιμή 演示 🎉"},
      {"two\nlines", u"two lines"},
  };
  const Bytes strings = StringBlock(40), version = VersionBlock(40);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    Bytes image = PeImage(strings, version);
    const size_t size = image.size(), blockAt = BlockAt(image, strings);
    EXPECT_EQ(NamePlayerCopy(image, c.title, "player.scr"), "");
    EXPECT_EQ(image.size(), size);
    EXPECT_EQ(String1(image, blockAt), c.name);
    EXPECT_EQ(VersionValue(image, u"FileDescription"), c.name);
    EXPECT_EQ(VersionValue(image, u"ProductName"), u"KVA Screen Saver") << "the values after the room stay";
    for (int k = 2; k < 15; ++k) {
      size_t at = blockAt + 4 + 2 * c.name.size() + 2 * (k - 2);
      EXPECT_EQ(Get16(image.data() + at), 0u) << "string " << k << " stays empty";
    }
  }
}

// Naming a copy that was named before (a saver built on a saver) gives the
// same bytes as naming the player once; a long title that does not fit is
// cut, never in the middle of a surrogate pair.
TEST(PlayerName, RenamingIsLikeNamingOnceAndLongTitlesAreCut) {
  const Bytes strings = StringBlock(40), version = VersionBlock(40);
  Bytes once = PeImage(strings, version);
  ASSERT_EQ(NamePlayerCopy(once, "Winter", "p"), "");
  Bytes twice = PeImage(strings, version);
  ASSERT_EQ(NamePlayerCopy(twice, std::string(70, 'x'), "p").empty(), false);
  ASSERT_EQ(NamePlayerCopy(twice, "Winter", "p"), "");
  EXPECT_EQ(once, twice);

  for (size_t letters : {0, 1}) {
    Bytes image = PeImage(strings, version);
    std::string title = std::string(letters, 'a') + std::string(30, 'b');
    for (int i = 0; i < 40; ++i) title += "🎉";
    std::string warning = NamePlayerCopy(image, title, "p");
    EXPECT_NE(warning.find("longer than the name Windows lists"), std::string::npos);
    std::u16string name = String1(image, BlockAt(PeImage(strings, version), strings));
    ASSERT_GT(name.size(), 30u);
    EXPECT_FALSE(name.back() >= 0xD800 && name.back() < 0xDC00) << "half a surrogate pair";
    EXPECT_EQ(VersionValue(image, u"FileDescription"), name);
  }
}

TEST(PlayerName, ImagesWithoutTheRoomAreRefusedAndOthersLeftAlone) {
  Bytes noStringRoom = PeImage(StringBlock(40, 7), VersionBlock(40));
  Bytes noVersionRoom = PeImage(StringBlock(40), VersionBlock(40, false));
  for (Bytes *image : {&noStringRoom, &noVersionRoom}) {
    try {
      NamePlayerCopy(*image, "Autumn", "old.scr");
      ADD_FAILURE() << "no failure";
    } catch (const Failure &f) {
      EXPECT_EQ(f.file, "old.scr");
      EXPECT_NE(std::string(f.what()).find("keeps no room for the saver's name"), std::string::npos) << f.what();
    }
  }
  Bytes elf = {0x7F, 'E', 'L', 'F', 0, 0, 0, 0};
  Bytes copy = elf;
  EXPECT_EQ(NamePlayerCopy(copy, "Autumn", "kvasaver"), "");
  EXPECT_EQ(copy, elf);
  Bytes truncated = PeImage(StringBlock(40), VersionBlock(40));
  truncated.resize(kRsrcAt + 20);  // the section runs past the end of the file
  EXPECT_THROW(NamePlayerCopy(truncated, "Autumn", "p"), Failure);
}

// A signed bare player (its certificate table ends the file, with no show
// in front of it): `info` says it is signed, and the image a saver is built
// on stops where the table starts, with none of its bytes.
TEST(SignedBarePlayer, GivesItsImageWithoutTheTableAndIsReportedSigned) {
  fixtures::TempDir dir;
  const Bytes image = PeImage(StringBlock(40), VersionBlock(40));
  Bytes signedPlayer = image;
  Bytes table(40, 0x30);
  Put32(table, 0, uint32_t(table.size()));
  signedPlayer.insert(signedPlayer.end(), table.begin(), table.end());
  Put32(signedPlayer, kOptionalAt + 96 + 4 * 8, uint32_t(image.size()));
  Put32(signedPlayer, kOptionalAt + 96 + 4 * 8 + 4, uint32_t(table.size()));
  const struct {
    const char *name;
    Bytes file;
    bool isSigned;
  } cases[] = {{"signed", signedPlayer, true}, {"unsigned", image, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::path path = dir.path / (std::string(c.name) + ".scr");
    fixtures::Write(path, c.file);
    Bytes given = PlayerImage(path);
    ASSERT_EQ(given.size(), image.size());
    EXPECT_TRUE(std::equal(given.begin(), given.begin() + kOptionalAt + 96 + 4 * 8, c.file.begin()));
    Walk w = WalkSaver(path);
    EXPECT_EQ(w.isSigned, c.isSigned);
    EXPECT_FALSE(w.error.empty()) << "a bare player carries no show";
  }
}

}  // namespace
}  // namespace kvamake
