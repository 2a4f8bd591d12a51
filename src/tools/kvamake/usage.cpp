// kvamake's usage messages: the short help, unknown words with suggestions,
// and the parser's complaints reworded, each pointing at the right --help.
#include "usage.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace kvamake {

size_t EditDistance(const std::string &a, const std::string &b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    for (size_t j = 1; j <= b.size(); j++) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string AsciiLower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

namespace {

// The subcommands listed in --help (those with a group), in their order.
std::vector<std::string> ListedCommands(CLI::App &app) {
  std::vector<std::string> names;
  for (const CLI::App *sub : app.get_subcommands({}))
    if (!sub->get_group().empty()) names.push_back(sub->get_name());
  return names;
}

std::string Joined(const std::vector<std::string> &words) {
  std::string s;
  for (const std::string &w : words) s += (s.empty() ? "" : ", ") + w;
  return s;
}

// The subcommand named by the first word that is not an option; null when
// there is none or that word names no subcommand.
CLI::App *NamedSubcommand(CLI::App &app, int argc, const char *const *argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    for (CLI::App *sub : app.get_subcommands({}))
      if (sub->get_name() == argv[i]) return sub;
    return nullptr;
  }
  return nullptr;
}

// "--name" and "-n" for every option of 'scope'.
std::vector<std::string> OptionNames(const CLI::App &scope) {
  std::vector<std::string> names;
  for (const CLI::Option *option : scope.get_options()) {
    for (const std::string &l : option->get_lnames()) names.push_back("--" + l);
    for (const std::string &s : option->get_snames()) names.push_back("-" + s);
  }
  return names;
}

// When the first word names no subcommand: says so, with the commands there
// are and the nearest one. Empty otherwise.
std::string UnknownCommand(CLI::App &app, int argc, const char *const *argv) {
  if (argc < 2 || argv[1][0] == '-' || argv[1][0] == 0 || NamedSubcommand(app, argc, argv)) return "";
  std::string word = argv[1];
  std::vector<std::string> names = ListedCommands(app);
  std::string text = "unknown command '" + word + "'; the commands are " + Joined(names);
  std::string nearest = Nearest(word, names, 2);
  if (!nearest.empty()) text += " (did you mean '" + nearest + "'?)";
  return text;
}

// The first option word that neither kvamake nor the subcommand it follows
// knows, with the nearest it does know. Words after "--" and negative
// numbers (values) are passed over. Empty when every option is known.
std::string UnknownOption(CLI::App &app, int argc, const char *const *argv) {
  CLI::App *sub = NamedSubcommand(app, argc, argv);
  std::vector<std::string> known = OptionNames(app);
  bool afterCommand = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--") break;
    if (sub && !afterCommand && word == sub->get_name()) {
      afterCommand = true;
      known = OptionNames(*sub);
      continue;
    }
    if (word.size() < 2 || word[0] != '-' || (word[1] >= '0' && word[1] <= '9') || word[1] == '.') continue;
    std::string name = word.substr(0, word.find('='));
    if (name[1] != '-') name = name.substr(0, 2);  // -ofile, -qv: the first letter names the option
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    std::string where = afterCommand ? "'kvamake " + sub->get_name() + "'" : "kvamake";
    std::string text = "unknown option '" + name + "' of " + where;
    std::string nearest = name.size() > 2 ? Nearest(name, known, name.size() > 5 ? 2 : 1) : "";
    if (!nearest.empty()) text += " (did you mean '" + nearest + "'?)";
    return text;
  }
  return "";
}

// The words after the first ": " of a parser message, in the order the
// command line has them, quoted, with "is" or "are".
std::string ExtraWords(const std::string &message, int argc, const char *const *argv) {
  size_t colon = message.find(": ");
  std::string rest = colon == std::string::npos ? "" : message.substr(colon + 2);
  std::vector<std::string> words;
  for (size_t at = 0; at < rest.size();) {
    size_t end = std::min(rest.find(' ', at), rest.size());
    if (end > at) words.push_back(rest.substr(at, end - at));
    at = end + 1;
  }
  auto place = [&](const std::string &w) {
    for (int i = argc - 1; i > 0; --i)
      if (w == argv[i]) return i;
    return argc;
  };
  std::stable_sort(words.begin(), words.end(),
                   [&](const std::string &x, const std::string &y) { return place(x) < place(y); });
  std::string quoted;
  for (const std::string &w : words) quoted += (quoted.empty() ? "'" : ", '") + w + "'";
  return quoted + (words.size() == 1 ? " is" : " are");
}

// The parser's own complaint in the tool's words.
std::string Reworded(CLI::App &app, const CLI::ParseError &e, int argc, const char *const *argv) {
  std::string message = e.what();
  CLI::App *sub = NamedSubcommand(app, argc, argv);
  std::string command = sub ? "'kvamake " + sub->get_name() + "'" : "kvamake";
  if (dynamic_cast<const CLI::ExtrasError *>(&e))
    return "too many arguments for " + command + ": " + ExtraWords(message, argc, argv) + " not expected";
  if (message == "A subcommand is required") return "a command is needed: " + Joined(ListedCommands(app));
  if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z' && (message.size() < 2 || message[1] > 'Z'))
    message[0] = char(message[0] - 'A' + 'a');
  return message;
}

}  // namespace

std::string Nearest(const std::string &word, const std::vector<std::string> &candidates, size_t most) {
  std::string best;
  size_t bestDistance = most + 1;
  for (const std::string &c : candidates) {
    size_t d = EditDistance(AsciiLower(word), AsciiLower(c));
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

std::string ShortHelp(CLI::App &app) {
  return "kvamake builds screen savers from pictures, texts, sounds and applets.\n"
         "\n"
         "  kvamake new ~/Pictures/Holiday -o show.toml      a manifest from a folder of photos\n"
         "  kvamake build show.toml -o holiday.scr           the saver for Windows\n"
         "  kvamake build show.toml -o holiday.kvasaver      the saver for Linux\n"
         "  kvamake render holiday.scr --at 1,5 -o frames/   frames of it as PNG\n"
         "  kvamake play holiday.kvasaver                    play it in a window\n"
         "  kvamake check clock.kva --run 5                  try an applet script\n"
         "\n"
         "Commands: " +
         Joined(ListedCommands(app)) +
         ".\n"
         "'kvamake COMMAND --help' describes one, 'kvamake --help' all of them.\n"
         "Documents: man kvamake; README.md, docs/manifest.md (every manifest key) and\n"
         "docs/applets.md (the applet language) in the source, installed in share/doc/kvasaver/.\n";
}

std::string UsageErrorText(CLI::App &app, const CLI::ParseError &e, int argc, const char *const *argv) {
  std::string text = UnknownCommand(app, argc, argv);
  if (text.empty()) text = UnknownOption(app, argc, argv);
  if (text.empty()) text = Reworded(app, e, argc, argv);
  return text;
}

std::string HelpPointer(CLI::App &app, int argc, const char *const *argv) {
  CLI::App *sub = NamedSubcommand(app, argc, argv);
  return "Run 'kvamake " + (sub ? sub->get_name() + " " : std::string()) + "--help' for usage.";
}

}  // namespace kvamake
