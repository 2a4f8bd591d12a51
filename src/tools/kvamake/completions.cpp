// The install and uninstall subcommands' options, and shell completion
// scripts made from the command line's own description, so that they never
// fall behind it.
#include <CLI/CLI.hpp>

#include <sstream>

#include "install.h"

namespace kvamake {

namespace {

struct Flag {
  std::vector<std::string> names;  // "-o", "--output"
  std::string help;
  bool takesValue;
  std::vector<std::string> choices;  // the values it takes, when they are a fixed set
};

// The fixed values of an option, from its type name as the help shows it
// ("TEXT:{linux,windows}"); none for any other option.
std::vector<std::string> ChoicesOf(const CLI::Option *o) {
  std::string type = o->get_type_name();
  size_t open = type.find('{'), close = type.rfind('}');
  std::vector<std::string> choices;
  if (open == std::string::npos || close == std::string::npos || close < open) return choices;
  std::stringstream list(type.substr(open + 1, close - open - 1));
  for (std::string v; std::getline(list, v, ',');)
    if (!v.empty()) choices.push_back(v);
  return choices;
}

std::string Joined(const std::vector<std::string> &words) {
  std::string w;
  for (const std::string &s : words) w += (w.empty() ? "" : " ") + s;
  return w;
}

struct Command {
  std::string name, help;
  std::vector<Flag> flags;
};

std::vector<Flag> FlagsOf(const CLI::App &app) {
  std::vector<Flag> flags;
  for (const CLI::Option *o : app.get_options([](const CLI::Option *x) { return x->nonpositional(); })) {
    Flag f;
    for (const std::string &s : o->get_snames()) f.names.push_back("-" + s);
    for (const std::string &l : o->get_lnames()) f.names.push_back("--" + l);
    f.help = o->get_description();
    f.takesValue = o->get_expected_min() > 0;
    if (f.takesValue) f.choices = ChoicesOf(o);
    if (!f.names.empty()) flags.push_back(std::move(f));
  }
  return flags;
}

std::vector<Command> CommandsOf(const CLI::App &app) {
  std::vector<Command> commands;
  // An empty group is how CLI11 hides a subcommand, so hidden ones, completions among them, stay
  // out of the scripts too.
  for (const CLI::App *sub : app.get_subcommands([](const CLI::App *s) { return !s->get_group().empty(); }))
    commands.push_back(Command{sub->get_name(), sub->get_description(), FlagsOf(*sub)});
  return commands;
}

// Text inside single quotes of any of the three shells.
std::string Quoted(const std::string &s) {
  std::string q = "'";
  // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
  // quote added and the string opened again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Joins every spelling of the flags with spaces, so one flag with -o and --output gives "-o
// --output". With `valuesOnly`, flags that take no value are dropped.
std::string Words(const std::vector<Flag> &flags, bool valuesOnly) {
  std::string w;
  for (const Flag &f : flags)
    if (!valuesOnly || f.takesValue)
      for (const std::string &n : f.names) w += (w.empty() ? "" : " ") + n;
  return w;
}

std::string Bash(const std::vector<Flag> &top, const std::vector<Command> &commands) {
  std::ostringstream s;
  std::string names;
  for (const Command &c : commands) names += (names.empty() ? "" : "|") + c.name;
  s << "# bash completion for kvamake (made by 'kvamake completions bash')\n"
    << "_kvamake() {\n"
    << "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\" cmd=\"\" i words values\n"
    << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
    << "    case \"${COMP_WORDS[i]}\" in " << names << ") cmd=\"${COMP_WORDS[i]}\"; break ;; esac\n"
    << "  done\n"
    << "  case \"$cmd\" in\n";
  std::string all;
  for (const Command &c : commands) all += (all.empty() ? "" : " ") + c.name;
  s << "    \"\") words=" << Quoted(all + " " + Words(top, false)) << "; values=" << Quoted(Words(top, true))
    << " ;;\n";
  for (const Command &c : commands)
    s << "    " << c.name << ") words=" << Quoted(Words(c.flags, false)) << "; values="
      << Quoted(Words(c.flags, true)) << " ;;\n";
  s << "  esac\n"
    << "  case \"$cmd $prev\" in\n";
  for (const Command &c : commands)
    for (const Flag &f : c.flags)
      if (!f.choices.empty())
        for (const std::string &n : f.names)
          s << "    " << Quoted(c.name + " " + n) << ") COMPREPLY=($(compgen -W " << Quoted(Joined(f.choices))
            << " -- \"$cur\")); return ;;\n";
  // uninstall takes the name of a saver installed for this user.
  s << "    \"uninstall \"*) if [[ \"$cur\" != -* ]]; then\n"
    << "        COMPREPLY=($(cd \"$HOME\"/" << kUserSaversFolder
    << " 2>/dev/null && compgen -f -X '.*' -- \"$cur\")); return\n"
    << "      fi ;;\n"
    << "  esac\n"
    << "  for i in $values; do\n"
    << "    if [ \"$prev\" = \"$i\" ]; then COMPREPLY=($(compgen -f -- \"$cur\")); return; fi\n"
    << "  done\n"
    << "  if [ -z \"$cmd\" ] || [[ \"$cur\" == -* ]]; then\n"
    << "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
    << "  else\n"
    << "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
    << "  fi\n"
    << "}\n"
    << "complete -o filenames -F _kvamake kvamake\n";
  return s.str();
}

// zsh's _arguments spec text: brackets and colons are its own.
std::string ZshHelp(const std::string &s) {
  std::string out;
  for (char c : s) {
    // Without the backslash, a help text such as "(default: the file name" would end its field at
    // the colon; it is written as "(default\: the file name".
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string Zsh(const std::vector<Command> &commands) {
  std::ostringstream s;
  s << "#compdef kvamake\n# zsh completion for kvamake (made by 'kvamake completions zsh')\n"
    << "_kvamake() {\n"
    << "  local -a commands\n"
    << "  commands=(\n";
  for (const Command &c : commands) s << "    " << Quoted(c.name + ":" + ZshHelp(c.help)) << "\n";
  s << "  )\n"
    << "  if (( CURRENT == 2 )); then\n"
    << "    _describe 'command' commands\n"
    << "    return\n"
    << "  fi\n"
    << "  case $words[2] in\n";
  for (const Command &c : commands) {
    s << "    " << c.name << ")\n      _arguments";
    for (const Flag &f : c.flags)
      for (const std::string &n : f.names)
        s << " \\\n        "
          << Quoted(n + "[" + ZshHelp(f.help) + "]" +
                    (!f.takesValue ? "" : f.choices.empty() ? ":value:_files" : ":value:(" + Joined(f.choices) + ")"));
    s << " \\\n        '*:file:_files' ;;\n";
  }
  s << "  esac\n"
    << "}\n"
    << "_kvamake \"$@\"\n";
  return s.str();
}

std::string Fish(const std::vector<Flag> &top, const std::vector<Command> &commands) {
  std::ostringstream s;
  s << "# fish completion for kvamake (made by 'kvamake completions fish')\n";
  std::string all;
  for (const Command &c : commands) all += (all.empty() ? "" : " ") + c.name;
  for (const Command &c : commands)
    s << "complete -c kvamake -f -n " << Quoted("not __fish_seen_subcommand_from " + all) << " -a " << c.name
      << " -d " << Quoted(c.help) << "\n";
  auto flags = [&](const std::vector<Flag> &list, const std::string &condition) {
    for (const Flag &f : list) {
      s << "complete -c kvamake -n " << Quoted(condition);
      for (const std::string &n : f.names) s << (n.size() == 2 ? " -s " + n.substr(1) : " -l " + n.substr(2));
      s << (f.takesValue ? " -r" : "");
      if (!f.choices.empty()) s << " -f -a " << Quoted(Joined(f.choices));
      s << " -d " << Quoted(f.help) << "\n";
    }
  };
  flags(top, "not __fish_seen_subcommand_from " + all);
  for (const Command &c : commands) flags(c.flags, "__fish_seen_subcommand_from " + c.name);
  return s.str();
}

}  // namespace

void DescribeInstall(CLI::App &app, InstallArguments &install, InstallArguments &uninstall, std::string &shell) {
  CLI::App *in = app.add_subcommand("install", "Install a built Linux saver as an xscreensaver hack.");
  in->add_option("saver", install.saver, "The saver")->required();
  in->add_option("--name", install.name, "The name to install it under (default: the file name without extension)");
  CLI::Option *user =
      in->add_flag("--user", install.user, "For this user (the default): ~/.local/share/kvasaver/savers and ~/.xscreensaver");
  in->add_flag("--system", install.system,
               "For everyone: xscreensaver's hack folder and its settings description (as root)")
      ->excludes(user);
  in->add_flag("--select", install.select, "Make it the one saver the daemon shows (mode one), also in an existing file");
  in->footer("--user copies the saver and lists it first in the programs: of ~/.xscreensaver (made when there is\n"
             "none, with the daemon's own list and the saver selected), leaving every other line as it was and\n"
             "the file before the change in ~/.xscreensaver.kvamake-backup; a link there is followed and kept. --system copies it to /usr/libexec/xscreensaver/NAME and\n"
             "writes /usr/share/xscreensaver/config/NAME.xml ($DESTDIR, when set, goes in front of both).\n"
             "Either prints what it changed and the line to give XSecureLock (XSECURELOCK_SAVER).");

  CLI::App *out = app.add_subcommand("uninstall", "Take an installed saver out again.");
  out->add_option("name", uninstall.saver, "The name it was installed under")->required();
  CLI::Option *outUser = out->add_flag("--user", uninstall.user, "Installed for this user (the default)");
  out->add_flag("--system", uninstall.system, "Installed for everyone")->excludes(outUser);
  out->footer("When nothing else changed ~/.xscreensaver since the install, it gets back exactly what it was\n"
              "(and is removed when the install made it); otherwise only the saver's line is taken out.");

  CLI::App *c = app.add_subcommand("completions", "Print a shell completion script.");
  c->add_option("shell", shell, "bash, zsh or fish")->required()->check(CLI::IsMember({"bash", "zsh", "fish"}));
  c->group("");  // made for the installer, not listed
}

std::string CompletionScript(const CLI::App &app, const std::string &shell) {
  std::vector<Command> commands = CommandsOf(app);
  std::vector<Flag> top = FlagsOf(app);
  if (shell == "bash") return Bash(top, commands);
  if (shell == "zsh") return Zsh(commands);
  // The parser's check lets only three shell names through, so what is left here is fish.
  return Fish(top, commands);
}

}  // namespace kvamake
