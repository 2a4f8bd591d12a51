// Texts in any script: the classic fields keep a cp1252 form, the UTF-8 text
// goes in the UTF8, TITL and DESC records; info, extract, --classic and new.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "extension.h"
#include "fixtures.h"
#include "loaded.h"
#include "import.h"
#include "showfile/blocks.h"
#include "showfile/container.h"
#include "showfile/extension.h"

using namespace kvamake;
using fixtures::Kvamake;
using fixtures::Result;
using fixtures::TempDir;

namespace {

const std::string kMixed = "\xCE\x9A\xCF\x81\xCE\xAE\xCF\x84\xCE\xB7 \xC2\xB7 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2"
                           "\xD0\xB0 \xC2\xB7 \xE6\x9D\xB1\xE4\xBA\xAC \xC2\xB7 \xF0\x9F\x99\x82";  // Κρήτη · Москва · 東京 · 🙂
// Its classic form: one '?' per character cp1252 lacks (the middle dots it has).
const std::string kMixedClassic = "????? \xB7 ?????? \xB7 ?? \xB7 ?";

struct UnicodeShow {
  TempDir dir;
  fs::path player = dir / "player.bin", manifest = dir / "show.toml";
  UnicodeShow(const std::string &title, const std::string &description, const std::string &line,
              const std::string &wrapped) {
    setenv("SOURCE_DATE_EPOCH", "946684800", 1);
    fixtures::WriteText(player, "pretend player image");
    fixtures::WriteText(dir / "wrapped.txt", wrapped);
    fixtures::WriteText(manifest, "title = \"" + title + "\"\ndescription = \"" + description +
                                      "\"\n\n[[block]]\nkind = \"text\"\ntext = \"" + line +
                                      "\"\n\n[[block]]\nkind = \"text\"\nfile = \"wrapped.txt\"\nlayout = \"wrap\"\n"
                                      "box = [300, 0]\n");
  }
  Result Build(const fs::path &out, bool classic = false) {
    std::vector<std::string> args = {"build", manifest.string(), "-o", out.string(), "--player", player.string()};
    if (classic) args.push_back("--classic");
    return Kvamake(args);
  }
};

// Record `id` of a loaded block as text, "" when there is none.
std::string RecordText(const BLOCK &b, DWORD id) {
  std::string text(GetBlockExtension(&b, id, nullptr, 0), '\0');
  if (!text.empty()) GetBlockExtension(&b, id, text.data(), DWORD(text.size()));
  return text;
}

std::string Payload(const BLOCK &b) {
  const char *p = static_cast<const char *>(GlobalLock(b.data));
  std::string s(p);
  GlobalUnlock(b.data);
  return s;
}

std::string ReadText(const fs::path &p) {
  Bytes b = fixtures::Read(p);
  return std::string(b.begin(), b.end());
}

TEST(Unicode, TextsInEveryScriptAreStoredWithTheirClassicForm) {
  UnicodeShow show(kMixed, "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0\\n\xE6\x9D\xB1\xE4\xBA\xAC", kMixed,
                   "\xCE\x9A\xCF\x81\xCE\xAE\xCF\x84\xCE\xB7\nCaf\xC3\xA9 \xF0\x9F\x99\x82\n");
  fs::path saver = show.dir / "s";
  Result r = show.Build(saver);
  ASSERT_EQ(r.code, 0) << r.err;
  Loaded l(saver);
  ASSERT_EQ(l.ok, 1);
  BLOCK head = l.Get(0), line = l.Get(1), wrapped = l.Get(2);
  EXPECT_EQ(std::string(head.headHeader.title), kMixedClassic);
  EXPECT_EQ(std::string(head.headHeader.description), "??????\r\n??");
  EXPECT_EQ(RecordText(head, EXT_TITLE), kMixed);
  EXPECT_EQ(RecordText(head, EXT_DESCRIPTION), "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0\r\n\xE6\x9D\xB1\xE4\xBA\xAC");
  EXPECT_EQ(Payload(line), kMixedClassic);
  EXPECT_EQ(RecordText(line, EXT_TEXT), kMixed);
  // Line ends as in the classic form; a cp1252 character stays itself there.
  EXPECT_EQ(Payload(wrapped), "?????\r\nCaf\xE9 ?\r\n");
  EXPECT_EQ(RecordText(wrapped, EXT_TEXT), "\xCE\x9A\xCF\x81\xCE\xAE\xCF\x84\xCE\xB7\r\nCaf\xC3\xA9 \xF0\x9F\x99\x82\r\n");

  // info shows the UTF-8 texts.
  r = Kvamake({"info", saver.string(), "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("{\"record\": \"TITL\", \"size\": " + std::to_string(kMixed.size()) + ", \"text\": \"" + kMixed + "\"}"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"record\": \"UTF8\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"text\": \"\xCE\x9A\xCF\x81\xCE\xAE\xCF\x84\xCE\xB7\\r\\nCaf\xC3\xA9"), std::string::npos) << r.out;

  // extract gives the texts back as they were written, and rebuilds the same saver.
  fs::path taken = show.dir / "taken";
  r = Kvamake({"extract", saver.string(), "-o", taken.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string toml = ReadText(taken / "show.toml");
  EXPECT_NE(toml.find("title = \"" + kMixed + "\""), std::string::npos) << toml;
  EXPECT_NE(toml.find("text = \"" + kMixed + "\""), std::string::npos) << toml;
  EXPECT_EQ(ReadText(taken / "block-02.txt"), "\xCE\x9A\xCF\x81\xCE\xAE\xCF\x84\xCE\xB7\nCaf\xC3\xA9 \xF0\x9F\x99\x82\n");
  fs::path again = show.dir / "again";
  r = Kvamake({"build", (taken / "show.toml").string(), "-o", again.string(), "--player", show.player.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fixtures::Read(again), fixtures::Read(saver));
}

// A show whose texts cp1252 holds is the classic show, byte for byte: no
// record, so --classic builds it the same; a text it cannot hold is refused
// by --classic with the key that holds it.
TEST(Unicode, Cp1252TextsNeedNoRecordAndClassicRefusesTheOthers) {
  UnicodeShow plain("Caf\xC3\xA9 \xE2\x82\xAC", "one\\ntwo", "\xE2\x80\x9Cquoted\xE2\x80\x9D", "Na\xC3\xAFve\n");
  fs::path a = plain.dir / "a", b = plain.dir / "b";
  ASSERT_EQ(plain.Build(a).code, 0);
  ASSERT_EQ(plain.Build(b, true).code, 0);
  Bytes saver = fixtures::Read(a);
  EXPECT_EQ(saver, fixtures::Read(b));
  EXPECT_EQ(std::search(saver.begin(), saver.end(), std::begin("XTND"), std::end("XTND") - 1), saver.end());

  struct Case {
    std::string title, description, line, wrapped;
    const char *words;
  };
  const Case cases[] = {
      {kMixed, "d", "a", "b", "show.toml: 'title' needs a show extension"},
      {"t", "\xE6\x9D\xB1", "a", "b", "show.toml: 'description' needs a show extension"},
      {"t", "d", "\xF0\x9F\x99\x82", "b", "show.toml:4: 'text' needs a show extension"},
      {"t", "d", "a", "\xD0\x9C", "show.toml:8: 'text' needs a show extension"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words);
    UnicodeShow show(c.title, c.description, c.line, c.wrapped);
    Result r = show.Build(show.dir / "c", true);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(show.dir / "c"));
  }
}

// kvamake new takes captions and the title from file and folder names in any
// script, as they are.
TEST(Unicode, NewKeepsNamesInEveryScript) {
  TempDir dir;
  fs::path photos = dir / ("\xE6\x9D\xB1\xE4\xBA\xAC " + std::string("\xF0\x9F\x99\x82"));
  fs::create_directory(photos);
  const std::string names[] = {"\xCE\x9A\xCF\x81\xCE\xAE\xCF\x84\xCE\xB7", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
                               "caf\xC3\xA9"};
  uint8_t shade = 100;  // different photos: copies of one are taken once
  for (const std::string &n : names) fixtures::Write(photos / (n + ".png"), fixtures::Png(4, 4, Bytes(4 * 4 * 4, shade++)));
  fs::path manifest = dir / "show.toml";
  Result r = Kvamake({"new", photos.string(), "-o", manifest.string(), "--captions", "filename"});
  ASSERT_EQ(r.code, 0) << r.err;
  Manifest m = ParseManifest(manifest);
  EXPECT_EQ(m.title, "\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x99\x82");
  std::vector<std::string> captions;
  for (const BlockEntry &b : m.blocks)
    if (b.kind == BlockKind::Text) captions.push_back(b.text.text);
  std::sort(captions.begin(), captions.end());
  std::vector<std::string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(captions, expected);
  EXPECT_EQ(ReadText(manifest).find('?'), std::string::npos);
  fixtures::WriteText(dir / "player.bin", "pretend player image");
  r = Kvamake({"build", manifest.string(), "-o", (dir / "s").string(), "--player", (dir / "player.bin").string()});
  ASSERT_EQ(r.code, 0) << r.err;
}

// Long texts are cut at whole characters.
TEST(Unicode, PrefixesKeepWholeCharacters) {
  EXPECT_EQ(Utf8Prefix(kMixed, 3), "\xCE\x9A\xCF\x81\xCE\xAE");
  EXPECT_EQ(Utf8Prefix("\xF0\x9F\x99\x82x", 1), "\xF0\x9F\x99\x82");
  EXPECT_EQ(Utf8Prefix("ab", 5), "ab");
  bool exact = true;
  EXPECT_EQ(ToCp1252(kMixed, Origin{}, false, &exact), kMixedClassic);
  EXPECT_FALSE(exact);
  EXPECT_EQ(ToCp1252("Caf\xC3\xA9\n", Origin{}, true, &exact), "Caf\xE9\r\n");
  EXPECT_TRUE(exact);
  EXPECT_EQ(WithoutCrLf(WithCrLf("a\nb\r\nc")), "a\nb\nc");
}

}  // namespace
