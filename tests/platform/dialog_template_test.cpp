// The POSIX dialog table (resources/dialogs.cpp) against the Windows resource
// script (resources/kvasaver.rc): the same controls, identifiers, places,
// sizes and texts, so the two cannot drift apart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/user/dialog_templates.h"
#include "resources/resources.h"

namespace {

// The resource script is read as plain text, regular expressions turn its control statements into
// RcControl records, and the test compares these with the compiled table. Records and table items
// are paired by position, so the order of the controls counts as well as their values.
struct RcControl {
  std::string text;
  int id, x, y, cx, cy;
};

// The path is relative to KVA_TEST_DATA or, without it, to the working directory. A file that
// can't be opened gives an empty string, which the test checks before parsing.
std::string ReadScript() {
  const char *data = std::getenv("KVA_TEST_DATA");
  std::ifstream in(std::string(data ? data : ".") + "/../src/resources/kvasaver.rc");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An unlisted name becomes -9999 rather than -1, since -1 is a real identifier in the script and
// could match by accident. A control with a new identifier needs an entry here.
int IdOf(const std::string &name) {
  static const std::map<std::string, int> ids = {
      {"IDOK", IDOK}, {"IDC_NOTICE", IDC_NOTICE}, {"IDC_DESCRIPTION", IDC_DESCRIPTION}, {"-1", -1}};
  auto it = ids.find(name);
  return it == ids.end() ? -9999 : it->second;
}

// The controls of the dialog in script order (the statements it uses).
std::vector<RcControl> ScriptControls(const std::string &rc) {
  std::vector<RcControl> out;
  // The identifier is matched by \w+, which takes no minus sign; only the CONTROL pattern accepts
  // -1.
  std::regex withText(R"re((DEFPUSHBUTTON|LTEXT)\s+"([^"]*)",\s*(\w+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))re");
  std::regex edit(R"re(EDITTEXT\s+(\w+),\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))re");
  // The class must be quoted and the style a single word; styles joined with | would not match.
  std::regex control(R"re(CONTROL\s+"([^"]*)",\s*(-?\w+),\s*"\w+",\s*\w+,\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))re");
  std::istringstream lines(rc);
  std::string line;
  std::smatch m;
  // Matching goes line by line, so a statement has to fit on one line. Lines that match no pattern
  // are skipped.
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, withText))
      out.push_back({m[2], IdOf(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]), std::stoi(m[7])});
    else if (std::regex_search(line, m, edit))
      out.push_back({"", IdOf(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5])});
    else if (std::regex_search(line, m, control))
      out.push_back({m[1], IdOf(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])});
  }
  return out;
}

TEST(DialogTemplateTable, MatchesTheResourceScript) {
  std::string rc = ReadScript();
  ASSERT_FALSE(rc.empty()) << "kvasaver.rc not found (run from tests/ or set KVA_TEST_DATA)";
  std::smatch m;
  ASSERT_TRUE(std::regex_search(rc, m, std::regex(R"re(IDD_CONFIGURE\s+DIALOGEX\s+(\d+),\s*(\d+),\s*(\d+),\s*(\d+))re")));
  ASSERT_EQ(kvaDialogTemplateCount, 1);
  const KVADLGTEMPLATE &t = kvaDialogTemplates[0];
  EXPECT_EQ(t.id, IDD_CONFIGURE);
  EXPECT_EQ(t.x, std::stoi(m[1]));
  EXPECT_EQ(t.y, std::stoi(m[2]));
  EXPECT_EQ(t.cx, std::stoi(m[3]));
  EXPECT_EQ(t.cy, std::stoi(m[4]));
  // This search overwrites m, so the dialog's place and size have to be compared before it.
  ASSERT_TRUE(std::regex_search(rc, m, std::regex(R"re(FONT\s+(\d+),\s*"([^"]*)")re")));
  EXPECT_EQ(t.pointSize, std::stoi(m[1]));
  EXPECT_STREQ(t.faceName, m[2].str().c_str());
  std::vector<RcControl> controls = ScriptControls(rc);
  // Equal counts are required before the loop, which indexes t.items by the script's controls. A
  // statement the patterns missed also shows up here.
  ASSERT_EQ(controls.size(), static_cast<size_t>(t.itemCount));
  for (size_t i = 0; i < controls.size(); ++i) {
    const KVADLGITEM &item = t.items[i];
    const RcControl &c = controls[i];
    EXPECT_EQ(item.id, c.id) << i;
    EXPECT_EQ(item.x, c.x) << i;
    EXPECT_EQ(item.y, c.y) << i;
    EXPECT_EQ(item.cx, c.cx) << i;
    EXPECT_EQ(item.cy, c.cy) << i;
    EXPECT_EQ(std::string(item.text), c.text) << i;
  }
}

}  // namespace
