// kvamake's reading of an applet script: each line cleaned as the
// interpreter cleans it and parsed as its evaluator reads it, so that what
// the applet would stop on (an unknown built-in, a wrong number of
// arguments, a missing label or quote) and what it would do without a word
// (ignore text, share a name) is reported before the applet runs.
#include "lint.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <ostream>
#include <set>

#include "applet/applet.h"
#include "import.h"
#include "usage.h"

namespace kvamake {

namespace {

// Every built-in with the numbers of arguments it takes.
using Arity = BuiltinArity;
constexpr int kAny = kAnyCount;
// One family to a few lines.
// clang-format off
const std::vector<Arity> kBuiltins = {
    {"abs", 1, 1}, {"add", 2, 2}, {"and", 2, 2}, {"bitand", 2, 2}, {"bitor", 2, 2}, {"bitxor", 2, 2},
    {"dec", 1, 2}, {"div", 2, 2}, {"inc", 1, 2}, {"isequal", 2, 2}, {"isgreaterthan", 2, 2},
    {"isgreaterthanorequalto", 2, 2}, {"islessthan", 2, 2}, {"islessthanorequalto", 2, 2},
    {"isnotequal", 2, 2}, {"max", 2, 2}, {"min", 2, 2}, {"mod", 2, 2}, {"mul", 2, 2}, {"not", 1, 1},
    {"or", 2, 2}, {"pow", 2, 2}, {"random", 1, 1}, {"shiftleft", 2, 2}, {"shiftright", 2, 2}, {"sub", 2, 2},
    {"do", 0, 0}, {"end", 0, 0}, {"gosub", 1, 1}, {"goto", 1, 1}, {"if", 2, 2}, {"return", 0, 0},
    {"sleep", 1, 1}, {"while", 1, 1},
    {"strcat", 2, 2}, {"strcmp", 2, 2}, {"strcmpi", 2, 2}, {"strcpy", 2, 2}, {"strfromchar", 2, 2},
    {"strfromint", 2, 2}, {"strgetchar", 2, 2}, {"strgettime", 1, 1}, {"strlen", 1, 1}, {"strlwr", 1, 1},
    {"strsub", 4, 4}, {"strupr", 1, 1},
    {"declarearray", 2, 2}, {"declareint", 1, 2}, {"declarestring", 1, 2}, {"getarrayvalue", 2, 2},
    {"setarrayvalue", 3, 3},
    {"clearscreen", 0, 1}, {"copyscreenarea", 6, 6}, {"drawgradient", 7, 7}, {"restorescreenarea", 2, 2},
    {"savescreenarea", 4, 4},
    {"drawpicture", 3, 5}, {"getpicturedimensions", 4, 4},
    {"arc", 6, 6}, {"beziercurve", 2, 2}, {"drawedge", 6, 6}, {"fillellipse", 4, 4}, {"fillpie", 6, 6},
    {"fillpolygon", 2, 2}, {"fillrect", 4, 4}, {"fillroundrect", 6, 6}, {"frameellipse", 4, 4},
    {"framepie", 6, 6}, {"framepolygon", 2, 2}, {"framerect", 4, 4}, {"frameroundrect", 6, 6},
    {"getpixel", 2, 2}, {"line", 4, 4}, {"setpixel", 3, 3},
    {"getfixedcolor", 1, 1}, {"getsavercolor", 0, 0}, {"getscreenbits", 0, 0}, {"getscreendepth", 0, 0},
    {"getscreenwidth", 0, 0}, {"getsyscolor", 1, 1}, {"getsystemtime", 0, 0}, {"makecolor", 3, 3},
    {"restoregraphicstate", 0, 0}, {"savegraphicstate", 0, 0}, {"setbrushcolor", 1, 1},
    {"setdrawingoffset", 2, 2}, {"setpencolor", 2, 2},
    {"gethorizontalpos", 0, 0}, {"gettextdepth", 1, 1}, {"gettextlength", 1, 1}, {"getverticalpos", 0, 0},
    {"paragraphtext", 5, 6}, {"print", 1, kAny}, {"setfont", 5, 5}, {"setposition", 2, 2},
    {"settextbackcolor", 1, 1}, {"settextforecolor", 1, 1}, {"settexttransparent", 1, 1},
    {"beep", 0, 1}, {"issoundplaying", 0, 0}, {"killsound", 0, 0}, {"playsound", 1, 1},
};
// clang-format on

const Arity *FindBuiltin(const std::string &name) {
  std::string lower = AsciiLower(name);
  for (const Arity &a : kBuiltins)
    if (lower == a.name) return &a;
  return nullptr;
}

// The candidate closest to 'name' within a third of its length (at least
// one step); empty when none is that close.
std::string Closest(const std::string &name, const std::vector<std::string> &candidates) {
  return Nearest(name, candidates, std::max<size_t>(1, name.size() / 3));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool EndsToken(char c) { return c == '\0' || c == ',' || c == ')'; }
bool IsTokenStart(char c) { return c == '"' || c == '-' || IsDigit(c) || c == '@' || c == '$' || c == '&' || c == ':'; }
bool IsNameChar(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// A piece of a cleaned line as the author wrote it: quotes back in place
// of the end marks, in UTF-8.
std::string Shown(const char *begin, const char *end) {
  std::string s(begin, end);
  std::replace(s.begin(), s.end(), APPLET_ENDMARK, '"');
  return FromCp1252(s, false);
}

// 'text' in single quotes (built by appending: GCC 12 warns falsely about
// a literal added to a temporary string).
std::string Quoted(const std::string &text) {
  std::string q = "'";
  q += text;
  q += "'";
  return q;
}

// A name as written, with the sigil that says what it names.
struct NameUse {
  std::string written;  // "@count", ":loop"
  int line;
  bool definition;  // a label line
};

// Reads one cleaned line, collecting its problems and the names it uses.
struct LineReader {
  int line;
  bool rawSemicolonInQuotes;
  std::vector<ScriptProblem> *problems;
  std::vector<NameUse> *names;

  void Report(bool error, int code, const std::string &function, const std::string &message) {
    problems->push_back(ScriptProblem{line, error, code, function, message});
  }

  // A literal or a reference: the position after it.
  const char *Token(const char *p, const std::string &caller) {
    if (*p == '"') {
      const char *mark = std::strchr(p + 1, APPLET_ENDMARK);
      if (!mark) {
        Report(true, APPLET_ESYNTAX, caller,
               rawSemicolonInQuotes ? "the quoted text has no closing quote: the ';' inside it ends the line"
                                    : "the quoted text has no closing quote");
        return nullptr;
      }
      return mark + 1;
    }
    const char *end = p;
    while (!EndsToken(*end)) ++end;
    if (*p == '-' || IsDigit(*p)) {
      const char *digits = p + (*p == '-' ? 1 : 0);
      const char *q = digits;
      while (IsDigit(*q)) ++q;
      if (q == digits)
        Report(false, 0, caller, Quoted(Shown(p, end)) + " is not a number: it is read as 0");
      else if (q != end)
        Report(false, 0, caller,
               "text after a complete expression is ignored: '" + Shown(q, end) + "' after " + Shown(p, q) +
                   " (there are no operators: use add(), sub(), mul(), div())");
      return end;
    }
    const char *name = p + 1;
    if (name == end) {
      Report(false, 0, caller, std::string("a name is missing after '") + *p + "'");
    } else if (!std::all_of(name, end, IsNameChar)) {
      Report(false, 0, caller,
             Quoted(Shown(p, end)) + " is read as one name (there are no operators: use add(), sub(), isequal(), ...)");
    }
    names->push_back(NameUse{Shown(p, end), line, false});
    return end;
  }

  // The call starting at 'p' (its name up to the first '('): the position
  // after its ')', or null when the line cannot be read further.
  const char *Call(const char *p, const std::string &caller) {
    const char *open = std::strchr(p, '(');
    if (!open || std::find_if(p, open, EndsToken) != open) {
      const char *end = p;
      while (!EndsToken(*end)) ++end;
      Report(true, APPLET_ESYNTAX, caller,
             Quoted(Shown(p, end)) +
                 " is neither a value nor a call (a value starts with a digit, -, \", @, $, & or :)");
      return nullptr;
    }
    std::string name(p, open);
    const Arity *builtin = FindBuiltin(name);
    if (!builtin) {
      std::string suggestion = SuggestBuiltin(name);
      Report(true, APPLET_ENOFUNCTION, "",
             "there is no built-in '" + FromCp1252(name, false) + "'" +
                 (suggestion.empty() ? "" : " (did you mean '" + suggestion + "'?)"));
      return nullptr;
    }
    const char *q = open + 1;
    int count = 0;
    while (*q != ')') {
      q = Expression(q, builtin->name);
      if (!q) return nullptr;
      ++count;
      if (*q == '\0') {
        Report(true, APPLET_ESYNTAX, builtin->name,
               "the ')' that closes " + std::string(builtin->name) + "( is missing");
        return nullptr;
      }
      if (*q == ',') {
        ++q;
      } else if (*q != ')') {
        Report(false, 0, builtin->name,
               "a ',' is missing before '" + Shown(q, q + std::strcspn(q, ",)")) +
                   "': it is taken as one more argument");
      }
    }
    if (count < builtin->least || count > builtin->most) {
      std::string wanted = builtin->least == builtin->most ? std::to_string(builtin->least)
                           : builtin->most == kAny
                               ? "at least " + std::to_string(builtin->least)
                               : std::to_string(builtin->least) + " or " + std::to_string(builtin->most);
      Report(true, APPLET_EARGCOUNT, builtin->name,
             "takes " + wanted + " argument" + (wanted == "1" ? "" : "s") + ", given " + std::to_string(count));
    }
    return q + 1;
  }

  const char *Expression(const char *p, const std::string &caller) {
    if (*p == '\0') {
      Report(true, APPLET_ESYNTAX, caller, "an expression is missing");
      return nullptr;
    }
    return IsTokenStart(*p) ? Token(p, caller) : Call(p, caller);
  }

  // What is left after the line's expression.
  void Rest(const char *rest) {
    if (rest && *rest)
      Report(false, 0, "",
             "text after a complete expression is ignored: '" + Shown(rest, rest + std::strlen(rest)) + "'");
  }

  void Assignment(const char *clean) {
    const char *equals = std::strchr(clean, '=');
    if (!equals) {
      Report(true, APPLET_ESYNTAX, "", "an assignment needs '=': @name=expression");
      return;
    }
    if (equals == clean + 1)
      Report(false, 0, "", "a name is missing after '@'");
    else
      names->push_back(NameUse{Shown(clean, equals), line, false});
    const char *value = equals + 1;
    if (*value == '\0') {
      Report(false, 0, "", "nothing after '=': the variable gets whatever was computed last");
      return;
    }
    if (*value == '"' || *value == '$' || *value == '&' || *value == ':')
      Report(true, APPLET_EASSIGN, "",
             "'=' gives integer variables whole numbers only (texts: strcpy, arrays: setarrayvalue)");
    Rest(Expression(value, ""));
  }

  void Read(const char *clean) {
    switch (clean[0]) {
      case '\0': return;
      case ':': names->push_back(NameUse{Shown(clean, clean + std::strlen(clean)), line, true}); return;
      case '@': Assignment(clean); return;
      case '$':
      case '&':
        if (std::strchr(clean, '=')) {
          Report(false, 0, "",
                 std::string("'=' assigns integer variables only: this line does nothing (use ") +
                     (clean[0] == '$' ? "strcpy" : "setarrayvalue") + ")");
          return;
        }
        break;
      default: break;
    }
    Rest(Expression(clean, ""));
  }
};

// Whether the raw line has a ';' inside quotes (which ends the line there).
bool SemicolonInQuotes(const std::string &raw) {
  bool quoted = false;
  for (size_t i = 0; i < raw.size(); i++) {
    char c = raw[i];
    if (!quoted) {
      if (c == ';') return false;  // a comment starts here
      if (c == '"') quoted = true;
    } else if (c == '\\') {
      i++;
    } else if (c == '"') {
      quoted = false;
    } else if (c == ';') {
      return true;
    }
  }
  return false;
}

// Names written differently that are the same name to the applet (only the
// first four characters count): one warning per pair, at the later use.
void SameNameWarnings(const std::vector<NameUse> &names, std::vector<ScriptProblem> *problems) {
  std::map<std::string, std::string> firstSpelling;  // kind + packed name -> spelling
  std::set<std::pair<std::string, std::string>> told;
  for (const NameUse &n : names) {
    // Variables share one table whatever their sigil; labels have their own.
    std::string kind = n.written[0] == ':' ? ":" : "@";
    std::string key = kind;
    key += n.written.substr(1, 4);
    auto [it, fresh] = firstSpelling.emplace(key, n.written);
    if (fresh || it->second == n.written || it->second.substr(1) == n.written.substr(1)) continue;
    if (!told.insert({it->second, n.written}).second) continue;
    problems->push_back(ScriptProblem{n.line, false, 0, "",
                                      "'" + n.written + "' and '" + it->second +
                                          "' are the same name: only the first four characters count"});
  }
}

// Labels that are jumped to but never set: error 14 when the jump runs.
void MissingLabels(const std::vector<NameUse> &names, std::vector<ScriptProblem> *problems) {
  std::set<std::string> defined;
  std::vector<std::string> spellings;
  for (const NameUse &n : names) {
    if (!n.definition) continue;
    defined.insert(n.written.substr(1, 4));
    spellings.push_back(n.written);
  }
  for (const NameUse &n : names) {
    if (n.written[0] != ':' || n.definition || defined.count(n.written.substr(1, 4))) continue;
    std::string suggestion = Closest(n.written, spellings);
    problems->push_back(ScriptProblem{n.line, true, APPLET_ENOLABEL, "",
                                      "there is no label '" + n.written + "'" +
                                          (suggestion.empty() ? "" : " (did you mean '" + suggestion + "'?)")});
  }
}

}  // namespace

std::vector<ScriptLine> SplitScript(const std::string &script) {
  std::vector<ScriptLine> lines;
  std::vector<char> line(APPLET_MAXLINE + 1);
  const char *p = script.c_str();
  int source = 1;
  for (const char *next; (next = APPLETTakeLine(line.data(), p, script.c_str() + script.size())) != nullptr; p = next) {
    std::string text = line.data();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    lines.push_back(ScriptLine{text, source});
    if (next > p && next[-1] == '\n') ++source;
  }
  return lines;
}

std::vector<ScriptProblem> LintScript(const std::string &script) {
  std::vector<ScriptLine> lines = SplitScript(script);
  std::vector<ScriptProblem> problems;
  std::vector<NameUse> names;
  for (const ScriptLine &l : lines) {
    bool semicolon = SemicolonInQuotes(l.text);
    if (semicolon)
      problems.push_back(
          ScriptProblem{l.sourceLine, false, 0, "",
                        "a ';' inside quotes starts a comment all the same (write \\; for a semicolon)"});
    std::vector<char> clean(l.text.size() + 1);
    APPLETCleanLine(clean.data(), l.text.c_str());
    LineReader reader{l.sourceLine, semicolon, &problems, &names};
    reader.Read(clean.data());
  }
  SameNameWarnings(names, &problems);
  MissingLabels(names, &problems);
  std::stable_sort(problems.begin(), problems.end(),
                   [](const ScriptProblem &a, const ScriptProblem &b) { return a.line < b.line; });
  return problems;
}

std::string ProblemBody(const ScriptProblem &p) {
  std::string s = p.error ? "error " + std::to_string(p.code) + ": " : "warning: ";
  s += p.message;
  if (!p.function.empty()) s += " (in " + p.function + ")";
  return s;
}

std::string ProblemText(const std::string &file, const ScriptProblem &p) {
  return file + ":" + std::to_string(p.line) + ": " + ProblemBody(p);
}

std::string SuggestBuiltin(const std::string &name) {
  std::vector<std::string> all;
  for (const Arity &a : kBuiltins) all.push_back(a.name);
  return Closest(name, all);
}

const std::vector<BuiltinArity> &Builtins() { return kBuiltins; }

void CheckAppletScripts(const Manifest &m, std::ostream &err) {
  for (const BlockEntry &b : m.blocks) {
    if (b.kind != BlockKind::Applet) continue;
    Bytes file = ReadWholeFile(b.applet.script, b.applet.scriptAt);
    std::string script = ToCp1252(std::string(file.begin(), file.end()), Origin{b.applet.script.string(), 1}, true);
    for (const ScriptProblem &p : LintScript(script)) {
      if (p.error) throw Failure(b.applet.script.string(), p.line, ProblemBody(p));
      err << "kvamake: " << ProblemText(b.applet.script.string(), p) << "\n";
    }
  }
}

}  // namespace kvamake
