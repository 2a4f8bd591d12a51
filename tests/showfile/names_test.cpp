// GetMachineName over registry settings files of the POSIX platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/testing.h"
#include "showfile/names.h"
#include "support/savers.h"

namespace {

// Points the registry at a settings file with 'text' for one test.
struct RegistryFile {
  std::string path;
  std::string previous;
  bool hadPrevious;
  explicit RegistryFile(const std::string &text) {
    path = WriteTempFile(Bytes(text.begin(), text.end()), "registry");
    const char *old = std::getenv("KVA_REGISTRY");
    hadPrevious = old != nullptr;
    if (old) previous = old;
    setenv("KVA_REGISTRY", path.c_str(), 1);
  }
  ~RegistryFile() {
    if (hadPrevious) setenv("KVA_REGISTRY", previous.c_str(), 1);
    else unsetenv("KVA_REGISTRY");
    RemoveTempFile(path);
  }
};

const char kWindows[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\n";
const char kWindowsNT[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n";

}  // namespace

TEST(GetMachineName, NamesFromTheRegistryKeys) {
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
  std::memset(owner, 'x', sizeof owner);
  std::memset(organisation, 'x', sizeof organisation);
  EXPECT_EQ(GetMachineName(owner, organisation), 1);
  EXPECT_LE(std::strlen(owner), 259u);
  EXPECT_EQ(organisation[0], '\0');
  RegistryFile empty("");
  EXPECT_EQ(GetMachineName(owner, organisation), 1);
  EXPECT_NE(owner[0], '\0');  // the platform answers with the account's name
}
