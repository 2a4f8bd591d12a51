// The scenario program: "gdi_scenarios [NAME...]" prints the digests of all
// (or the named) scenarios; "gdi_scenarios --compare FILE [-v]" renders them
// here and compares them with FILE, the output of the same program on the
// system's GDI, scenario by scenario. Exit code 0 when nothing differs but
// the scenarios with a known difference, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "windows/gdi_scenarios.h"

namespace {

// Digest lines of each scenario, by name, in the order they came.
struct DIGESTSET {
  // The map sorts by name, so this list keeps the order of the output for the report.
  std::vector<std::string> names;
  std::map<std::string, std::vector<std::string>> lines;
};

DIGESTSET ParseDigests(const std::string &text) {
  DIGESTSET set;
  std::istringstream in(text);
  std::string line, current;
  while (std::getline(in, line)) {
    // Output written on Windows ends its lines in CR LF, and the reference is read in binary mode.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("== ", 0) == 0) {
      // The key is the whole header, such as "fillrect 32x24", so a scenario whose canvas size
      // changed is reported as missing instead of being compared.
      current = line.substr(3);
      set.names.push_back(current);
      // Indexing creates the entry, so that a scenario without any digest lines is still found.
      set.lines[current];
    } else if (!current.empty() && !line.empty()) {
      // Lines ahead of the first header belong to no scenario and are dropped.
      set.lines[current].push_back(line);
    }
  }
  return set;
}

std::vector<std::string> Words(const std::string &line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// The pixels of a "row Y RRGGBB*N ..." line.
std::vector<unsigned> RowPixels(const std::vector<std::string> &w) {
  std::vector<unsigned> px;
  // The first two words are "row" and its number. A run that cannot be read ends the row early,
  // and CompareLine then counts the pixels it lacks as different.
  for (size_t i = 2; i < w.size(); ++i) {
    unsigned v = 0;
    int n = 0;
    if (std::sscanf(w[i].c_str(), "%x*%d", &v, &n) != 2 || n < 0 || n > 100000) break;
    px.insert(px.end(), size_t(n), v);
  }
  return px;
}

bool Near(long a, long b) {
  // The tolerance is a tenth of the larger value but at least 2: 100 and 91 are near (9 against
  // 10), 10 and 12 are near (2), 5 and 8 are not.
  long d = a > b ? a - b : b - a;
  long scale = (a > b ? a : b) / 10;
  return d <= (scale > 2 ? scale : 2);
}

// Compares two digest lines; an empty result when they agree, else what
// differs, in words.
std::string CompareLine(const std::string &want, const std::string &got) {
  std::vector<std::string> w = Words(want), g = Words(got);
  // Kind and label must agree before values are compared. The "(none)" that Compare puts in for an
  // absent line is a single word and so always ends here.
  if (w.size() < 2 || g.size() < 2 || w[0] != g[0] || w[1] != g[1]) return "expected \"" + want + "\", got \"" + got + "\"";
  if (w[0] == "row") {
    std::vector<unsigned> a = RowPixels(w), b = RowPixels(g);
    size_t n = a.size() > b.size() ? a.size() : b.size();
    int diffs = 0;
    size_t first = 0;
    for (size_t x = 0; x < n; ++x) {
      // Digest colours have 24 bits, so this filler equals none of them and each pixel beyond the
      // shorter row counts as a difference.
      unsigned pa = x < a.size() ? a[x] : 0xFFFFFFFF, pb = x < b.size() ? b[x] : 0xFFFFFFFF;
      // The counter moves only on a difference, and 'first' is set while it is still 0.
      if (pa != pb && diffs++ == 0) first = x;
    }
    if (!diffs) return "";
    char msg[160];
    std::snprintf(msg, sizeof msg, "row %s: %d pixel(s) differ, first at x=%zu: expected %06X, got %06X", w[1].c_str(),
                  diffs, first, first < a.size() ? a[first] : 0, first < b.size() ? b[first] : 0);
    return msg;
  }
  bool approx = w[0] == "approx";
  // A different number of values is a difference in itself; the loop is then not entered, which
  // keeps g[i] in range.
  bool same = w.size() == g.size();
  for (size_t i = 2; same && i < w.size(); ++i) {
    long x = std::strtol(w[i].c_str(), nullptr, 10), y = std::strtol(g[i].c_str(), nullptr, 10);
    same = approx ? Near(x, y) : x == y;
  }
  return same ? "" : "expected \"" + want + "\", got \"" + got + "\"";
}

// Both canvases of a scenario side by side, one letter per colour.
void PrintCanvases(const std::vector<std::string> &want, const std::vector<std::string> &got) {
  std::map<unsigned, char> letters;
  auto letter = [&](unsigned v) {
    auto it = letters.find(v);
    if (it != letters.end()) return it->second;
    static const char kLetters[] = ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Letters are given out in order of first appearance. There are 64 of them, and later colours
    // share '?'.
    char c = letters.size() < sizeof kLetters - 1 ? kLetters[letters.size()] : '?';
    letters[v] = c;
    return c;
  };
  // White and black are entered first so that they are '.' and '#' in every picture.
  letter(0xFFFFFF);
  letter(0x000000);
  for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
    std::vector<std::string> w = Words(want[i]), g = Words(got[i]);
    if (w.empty() || w[0] != "row") continue;
    std::string a, b, mark;
    std::vector<unsigned> pa = RowPixels(w), pb = RowPixels(g);
    for (unsigned v : pa) a += letter(v);
    for (unsigned v : pb) b += letter(v);
    // A caret marks each differing column, also where only one of the rows has a pixel.
    for (size_t x = 0; x < pa.size() || x < pb.size(); ++x) mark += (x < pa.size() && x < pb.size() && pa[x] == pb[x]) ? ' ' : '^';
    std::printf("    %3s %s | %s   %s\n", w[1].c_str(), a.c_str(), b.c_str(), mark.c_str());
  }
  std::printf("    colours:");
  for (const auto &[v, c] : letters) std::printf(" %c=%06X", c, v);
  std::printf("\n");
}

const GDISCENARIO *FindScenario(const std::string &header) {
  // Cuts the size off the header: "pie 32x24" becomes "pie". Scenario names therefore cannot
  // contain a space.
  std::string name = header.substr(0, header.find(' '));
  for (int i = 0; i < gdiScenarioCount; ++i) {
    if (name == gdiScenarios[i].name) return &gdiScenarios[i];
  }
  return nullptr;
}

// Reports each scenario that differs from the reference; the number of
// differences that are not known departures of the reference system.
int Compare(const std::string &referenceText, bool verbose) {
  DIGESTSET ref = ParseDigests(referenceText);
  std::string ours;
  // Our own results go through the same text form and parser as the reference, so both sides are
  // cut into lines alike.
  for (int i = 0; i < gdiScenarioCount; ++i) ours += RunGdiScenario(gdiScenarios[i]);
  DIGESTSET mine = ParseDigests(ours);
  int failures = 0, same = 0, known = 0;
  for (const std::string &name : mine.names) {
    const GDISCENARIO *s = FindScenario(name);
    auto it = ref.lines.find(name);
    if (it == ref.lines.end()) {
      std::printf("%s: missing from the reference output\n", name.c_str());
      ++failures;
      continue;
    }
    const std::vector<std::string> &want = it->second, &got = mine.lines[name];
    std::vector<std::string> problems;
    // Runs to the longer list, so that extra lines on either side are reported.
    for (size_t i = 0; i < want.size() || i < got.size(); ++i) {
      std::string d = CompareLine(i < want.size() ? want[i] : "(none)", i < got.size() ? got[i] : "(none)");
      if (!d.empty()) problems.push_back(d);
    }
    if (problems.empty()) {
      ++same;
      continue;
    }
    // The note matters only once something differs; a scenario with a note that agrees was already
    // counted as the same above.
    bool isKnown = s && s->known;
    std::printf("%s: %s, %zu line(s) differ; first: %s\n", name.c_str(),
                isKnown ? "differs (known difference)" : "DIFFERS", problems.size(),
                problems[0].c_str());
    if (isKnown) std::printf("    note: %s\n", s->known);
    if (verbose) {
      for (size_t i = 1; i < problems.size(); ++i) std::printf("    %s\n", problems[i].c_str());
      PrintCanvases(want, got);
    }
    if (isKnown) ++known; else ++failures;
  }
  std::printf("%d scenarios: %d same, %d known differences, %d differ\n", int(mine.names.size()), same, known, failures);
  return failures;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--compare") == 0) {
    std::FILE *f = std::fopen(argv[2], "rb");
    if (!f) {
      std::fprintf(stderr, "gdi_scenarios: cannot read %s\n", argv[2]);
      // Apart from the 1 for differences, so that a script can tell an unreadable reference from a
      // failed comparison.
      return 2;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    bool verbose = argc >= 4 && std::strcmp(argv[3], "-v") == 0;
    // The count is reduced to 1 because many systems keep only the low 8 bits of an exit code,
    // where 256 would look like success.
    return Compare(text, verbose) ? 1 : 0;
  }
  for (int i = 0; i < gdiScenarioCount; ++i) {
    // Without arguments every scenario is wanted; otherwise a name must match exactly, and the
    // output keeps the order of the table.
    bool wanted = argc < 2;
    for (int a = 1; a < argc; ++a) wanted = wanted || std::strcmp(argv[a], gdiScenarios[i].name) == 0;
    if (wanted) std::fputs(RunGdiScenario(gdiScenarios[i]).c_str(), stdout);
  }
  return 0;
}
