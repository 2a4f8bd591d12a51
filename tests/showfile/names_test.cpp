// GetMachineName over registry settings files of the POSIX platform, and
// where its names go.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/testing.h"
#include "showfile/blocks.h"
#include "showfile/container.h"
#include "showfile/index_window.h"
#include "showfile/names.h"
#include "support/registry.h"
#include "support/savers.h"

namespace {

// Section lines of a registry settings file. The cases append their name and value lines directly
// below, so each constant ends with a line break.
const char kWindows[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\n";
const char kWindowsNT[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n";

}  // namespace

TEST(GetMachineName, NamesFromTheRegistryKeys) {
  // The third case fixes the rule that the names are taken as a pair: the first key has an owner
  // but no organisation, so Cid is dropped and both names come from the second key, rather than
  // one from each.
  struct CASE {
    const char *name;
    std::string file;
    const char *owner;
    const char *organisation;
  } cases[] = {
      {"both in the first key",
       std::string(kWindows) + "\"RegisteredOwner\"=\"Ann\"\n\"RegisteredOrganization\"=\"Acme\"\n" + kWindowsNT +
           "\"RegisteredOwner\"=\"Other\"\n\"RegisteredOrganization\"=\"Elsewhere\"\n",
       "Ann", "Acme"},
      {"only the second key",
       std::string(kWindowsNT) + "\"RegisteredOwner\"=\"Bob\"\n\"RegisteredOrganization\"=\"Bobs\"\n", "Bob",
       "Bobs"},
      {"no organisation in the first key: both read again",
       std::string(kWindows) + "\"RegisteredOwner\"=\"Cid\"\n" + kWindowsNT +
           "\"RegisteredOwner\"=\"Dee\"\n\"RegisteredOrganization\"=\"Dees\"\n",
       "Dee", "Dees"},
  };
  for (const CASE &c : cases) {
    // Declared inside the loop, so each case has its own settings, which go out of scope before
    // the next case starts.
    RegistryFile registry(c.file);
    char owner[261], organisation[261];
    EXPECT_EQ(GetMachineName(owner, organisation), 1) << c.name;
    EXPECT_STREQ(owner, c.owner) << c.name;
    EXPECT_STREQ(organisation, c.organisation) << c.name;
  }
}

TEST(GetMachineName, LongValuesAreCutTo260BytesAndOwnerIsNeverEmpty) {
  std::string longName(400, 'n');
  RegistryFile registry(std::string(kWindows) + "\"RegisteredOwner\"=\"" + longName + "\"\n");
  char owner[300], organisation[300];
  // Both buffers start full of 'x', so the empty organisation below can only come from the call
  // itself, which has to write a terminator even when no value exists.
  std::memset(owner, 'x', sizeof owner);
  std::memset(organisation, 'x', sizeof organisation);
  EXPECT_EQ(GetMachineName(owner, organisation), 1);
  // The limit of 260 bytes includes the NUL, which leaves at most 259 of the 400 letters.
  EXPECT_LE(std::strlen(owner), 259u);
  EXPECT_EQ(organisation[0], '\0');
  RegistryFile empty("");
  EXPECT_EQ(GetMachineName(owner, organisation), 1);
  EXPECT_NE(owner[0], '\0');  // the platform answers with the account's name
}

// The header record of a load is the stored header and nothing of the
// machine's: not its names (looked up for new shows only), screen size or
// time, whichever way the show is read; a new header still takes them.
TEST(GetMachineName, NamesOfTheMachineGoIntoNewHeadersOnly) {
  std::string text =
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\n"
      "\"RegisteredOwner\"=\"Machine Owner\"\n\"RegisteredOrganization\"=\"Machine Org\"\n";
  RegistryFile registry(text);  // the machine's names, for this test only

  Bytes saver = BuildReferenceSaver();
  ASSERT_FALSE(saver.empty());
  HEADHEADER stored;
  std::memcpy(&stored, &saver[SaverShowStart(saver)], sizeof stored);
  // The stored owner has to differ from the machine's, or the comparison below could not tell
  // which of the two a load had used.
  ASSERT_STREQ(stored.ownerName, "Tester");

  // A second block set, apart from the one in the fixture, so that the blockSet checks show each
  // load keeping the pointer it was given.
  BLOCKSET set = {};
  IndexWindow w;
  BLOCK fromHeader;
  std::string path = WriteTempFile(saver, "head");
  ASSERT_EQ(LoadHeaderBlock(nullptr, &fromHeader, path.c_str(), &set), 1);
  ASSERT_EQ(LoadScrFile(w.list, w.set, path.c_str()), 1);
  RemoveTempFile(path);
  BLOCK fromLoad;
  ASSERT_EQ(GetBlock(w.list, 0, &fromLoad), 1);
  const struct {
    const BLOCK *block;
    BLOCKSET *set;
  } loaded[] = {{&fromHeader, &set}, {&fromLoad, w.set}};
  for (const auto &l : loaded) {
    EXPECT_EQ(l.block->blockType, TAG_HEAD);
    EXPECT_EQ(l.block->headerSize, kHeadHeaderSize);
    EXPECT_EQ(l.block->blockSet, l.set);
    // Compares the whole record, so a load that replaced any field of it would fail here.
    EXPECT_EQ(std::memcmp(&l.block->headHeader, &stored, sizeof stored), 0);
  }
  DestroyBlock(&fromHeader);

  BLOCK fresh;
  // The registry file is still in scope, so the new header gets its names from there.
  CreateBlock(nullptr, nullptr, &fresh, TAG_HEAD, nullptr, 0);
  EXPECT_STREQ(fresh.headHeader.ownerName, "Machine Owner");
  EXPECT_STREQ(fresh.headHeader.organisationName, "Machine Org");
}
