// What kvamake says when its command line is not what it expects: the short
// help of a bare `kvamake`, unknown commands and options with the nearest
// right one, the parser's complaints in the tool's own words, and the
// pointer to the subcommand's own --help.
#pragma once
#include <string>
#include <vector>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace kvamake {

// 's' with the ASCII letters in lower case.
std::string AsciiLower(std::string s);

// The edit distance of a and b: insertions, deletions, changes and the
// exchange of two neighbours, one step each.
size_t EditDistance(const std::string &a, const std::string &b);

// The candidate nearest to 'word' when it is at most 'most' steps away
// (compared without regard to ASCII case); empty otherwise.
std::string Nearest(const std::string &word, const std::vector<std::string> &candidates, size_t most);

// What `kvamake` alone prints: what it does, examples, the commands and
// where the documents are.
std::string ShortHelp(CLI::App &app);

// The message for a command line the parser refused with 'e' (without the
// "kvamake: " prefix): an unknown command or option with the nearest one,
// or the parser's complaint in plain words.
std::string UsageErrorText(CLI::App &app, const CLI::ParseError &e, int argc, const char *const *argv);

// "Run 'kvamake SUB --help' for usage." for the subcommand the words name,
// or the top-level one without.
std::string HelpPointer(CLI::App &app, int argc, const char *const *argv);

}  // namespace kvamake
