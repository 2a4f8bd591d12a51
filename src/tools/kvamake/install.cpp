// `kvamake install` and `kvamake uninstall`: a built Linux saver as an
// xscreensaver hack. Per user, the executable goes to
// ~/.local/share/kvasaver/savers/NAME and ~/.xscreensaver gets one programs:
// entry that runs it by its full path; system-wide, the executable goes to the
// daemon's hack folder and a settings description to its config folder. The
// user's file is edited as text: every line but ours stays byte for byte.
#include "install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "import.h"
#include "output.h"
#include "render.h"
#include "saver.h"

namespace kvamake {

namespace {

// The file split at its line ends; each line keeps its "\n" (the last one may
// have none), so joining them gives the file back.
std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The end lies one past the newline, or at the end of the text if there is none. "a\nb" gives
    // "a\n" and "b", and empty text gives no lines.
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

std::string Join(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l;
  return s;
}

// A line without its line end and trailing blanks.
std::string Body(const std::string &line) {
  size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r' || line[end - 1] == ' ' || line[end - 1] == '\t'))
    end--;
  return line.substr(0, end);
}

// A line that ends in a backslash goes on in the next one. An entry's closing \n is a backslash
// and the letter n, so it does not count as continued.
bool Continued(const std::string &line) {
  std::string b = Body(line);
  return !b.empty() && b.back() == '\\';
}

// Gives CR LF, LF or nothing, so that edited lines can keep the line end the file uses.
std::string Ending(const std::string &line) {
  return !line.empty() && line.back() == '\n' ? (line.size() > 1 && line[line.size() - 2] == '\r' ? "\r\n" : "\n") : "";
}

// Index of the line that starts the resource `name` ("programs:" or
// "*programs:"), or npos.
size_t FindResource(const std::vector<std::string> &lines, const std::string &name) {
  bool continued = false;  // a resource's continuation lines never start one
  for (size_t i = 0; i < lines.size(); i++) {
    if (!continued) {
      size_t s = lines[i].find_first_not_of(" \t");
      // Only leading blanks may come before the name, so a commented-out line does not match, and
      // neither does "*programs:" when "programs:" is sought.
      if (s != std::string::npos && lines[i].compare(s, name.size(), name) == 0) return i;
    }
    continued = Continued(lines[i]);
  }
  return std::string::npos;
}

// `s` without blanks at its ends and each run of blanks inside it one space.
std::string Squeezed(const std::string &s) {
  std::string out;
  for (char c : s) {
    bool blank = c == ' ' || c == '\t';
    if (!blank)
      out += c;
    else if (!out.empty() && out.back() != ' ')
      out += ' ';
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// One entry of the programs: list: the lines it takes, and its text (the
// lines' values joined, without their continuation backslashes). The daemon's
// settings dialog writes an entry over several lines: a line of its own for a
// list name (blank when it drops the name) and the command wrapped at its
// words, so blank lines belong to the entry after them.
struct ListEntry {
  size_t first = 0, last = 0;
  std::string text;
};

// The value a line of the list gives: after the colon on the resource's own
// line, without the continuation backslash and the blanks before it.
std::string ListValue(const std::string &line, bool resourceLine) {
  std::string b = Body(line);
  if (resourceLine) b = b.substr(b.find(':') + 1);
  if (Continued(line)) b.pop_back();
  return b;
}

// The entries of the list whose resource line is `start`, each ending at the
// line whose value ends with "\n" (the last one also at the list's last line).
// A programs: line with no entry of its own starts none.
std::vector<ListEntry> ListEntries(const std::vector<std::string> &lines, size_t start) {
  std::vector<ListEntry> entries;
  ListEntry open;
  bool any = false;
  for (size_t i = start; i < lines.size(); i++) {
    std::string value = ListValue(lines[i], i == start);
    bool blank = value.find_first_not_of(" \t") == std::string::npos;
    if (!(i == start && blank)) {
      if (!any) open.first = i;
      any = true;
      open.text += value;
      open.last = i;
      std::string squeezed = Squeezed(value);
      bool ends = squeezed.size() >= 2 && squeezed.compare(squeezed.size() - 2, 2, "\\n") == 0;
      if (ends || !Continued(lines[i])) {
        if (Squeezed(open.text).size() > 0) entries.push_back(open);
        open = ListEntry();
        any = false;
      }
    }
    if (!Continued(lines[i])) break;
  }
  return entries;
}

// Whether an entry's text runs `command` (and maybe more options after it):
// past a leading "-" (a disabled entry), a visual ("GL:") and the quoted list
// name, with blanks of any kind and number between the words. An entry that
// holds more than one program (hand-written on one line) is nobody's.
bool RunsCommand(const std::string &text, const std::string &command) {
  std::string t = Squeezed(text);
  if (t.size() >= 2 && t.compare(t.size() - 2, 2, "\\n") == 0) t = Squeezed(t.substr(0, t.size() - 2));
  if (t.find("\\n") != std::string::npos) return false;
  if (!t.empty() && t[0] == '-') t = Squeezed(t.substr(1));
  size_t word = t.find_first_of(" \"");
  if (word != std::string::npos && word > 0 && t[word - 1] == ':' && t[0] != '/' && t[0] != '\'')
    t = Squeezed(t.substr(word));
  if (!t.empty() && t[0] == '"') {
    size_t close = t.find('"', 1);
    if (close == std::string::npos) return false;
    t = Squeezed(t.substr(close + 1));
  }
  std::string c = Squeezed(command);
  return t == c || (t.size() > c.size() && t.compare(0, c.size(), c) == 0 && t[c.size()] == ' ');
}

// A path as a word of the command line xscreensaver hands to the shell.
std::string ShellWord(const std::string &s) {
  // An empty string is not plain either, so it becomes a pair of quotes and remains a word.
  bool plain = !s.empty();
  for (unsigned char c : s)
    if (!isalnum(c) && !strchr("/._+-,=@%", c)) plain = false;
  if (plain) return s;
  std::string q = "'";
  // A single quote cannot stand inside single quotes, so the quoted part is closed, an escaped
  // quote added and a new part opened: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A list name without what would end its quotes.
std::string Label(const std::string &s) {
  std::string out;
  for (unsigned char c : s)
    if (c >= 0x20 && c != '"' && c != '\\') out += static_cast<char>(c);
  return out;
}

// Works character by character, so the ampersands it adds are not escaped again. Carriage returns
// are dropped.
std::string XmlText(const std::string &s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': break;
      default: out += c;
    }
  }
  return out;
}

// Reads errno, so it must be called before another system call can change it.
std::string SystemReason(const fs::path &p, const std::string &doing) {
  return "cannot " + doing + " " + p.string() + ": " + strerror(errno);
}

// A missing file gives nullopt, which callers keep apart from an empty file. Other errors throw.
std::optional<std::string> ReadText(const fs::path &p) {
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw Failure(p.string(), 0, SystemReason(p, "read"));
  }
  std::string s;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so the read error is saved and put back for the message.
      int e = errno;
      close(fd);
      errno = e;
      throw Failure(p.string(), 0, SystemReason(p, "read"));
    }
    if (n == 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return s;
}

void ReplaceFile(const fs::path &target, const std::string &bytes, mode_t mode) {
  WriteOutputFile(target, Bytes(bytes.begin(), bytes.end()), mode);
}

// The permission bits of an existing file, else `fallback`.
mode_t FileMode(const fs::path &p, mode_t fallback) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : fallback;
}

// Puts `bytes` at `target` unless it holds them already; says which.
void PutFile(const fs::path &target, const std::string &bytes, mode_t mode, std::ostream &out) {
  // Comparing contents first lets a repeated install leave the file untouched and say so.
  std::optional<std::string> old = ReadText(target);
  if (old && *old == bytes) {
    out << "unchanged " << target.string() << "\n";
    return;
  }
  ReplaceFile(target, bytes, mode);
  out << (old ? "replaced " : "installed ") << target.string() << "\n";
}

void MakeFolder(const fs::path &dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // A folder that already exists sets no error, so this can run on each install.
  if (ec) throw Failure(dir.string(), 0, "cannot make the folder " + dir.string() + ": " + ec.message());
}

// Removes a file; false when there was none.
bool RemoveFile(const fs::path &p) {
  if (unlink(p.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  throw Failure(p.string(), 0, SystemReason(p, "remove"));
}

// Allows 1 to 64 characters with no slash, so the name stays a single path component. As it cannot
// begin with a dot, a saver cannot take the name of one of the dotted files that UserPlaces keeps
// in the same folder.
void CheckName(const std::string &name) {
  bool ok = !name.empty() && name.size() <= 64 && isalnum(static_cast<unsigned char>(name[0]));
  for (unsigned char c : name)
    if (!isalnum(c) && c != '.' && c != '_' && c != '-' && c != '+') ok = false;
  if (!ok)
    throw UsageFailure("'" + name +
                       "' cannot name a saver: use letters, digits and . _ + - (starting with a letter or digit)");
}

// A saver to install: a Linux saver whose show the player finds.
struct SaverFacts {
  std::string bytes, title, description;
};

SaverFacts ReadSaver(const fs::path &path) {
  std::optional<std::string> bytes = ReadText(path);
  if (!bytes) throw Failure(path.string(), 0, "no such file");
  if (bytes->size() < 4 || bytes->compare(0, 4, "\x7f" "ELF") != 0)
    throw Failure(path.string(), 0,
                  bytes->compare(0, 2, "MZ") == 0 ? "a Windows saver cannot be an xscreensaver hack; build it with --target linux"
                                                  : "not a Linux saver");
  // The ELF mark only shows the kind of file, so the show itself is read next. The header must
  // reach past the title and description fields, because the lambda below reads both without
  // further checks.
  Walk w = WalkSaver(path);
  if (!w.trailer || !w.headerOk || w.headHeader.size() < 828 + kTitleField + kDescriptionField)
    throw Failure(path.string(), 0, "the player cannot load this saver: " + (w.error.empty() ? "no show" : w.error));
  auto field = [&](size_t at, size_t size) {
    const char *p = reinterpret_cast<const char *>(w.headHeader.data() + at);
    // Passing true drops the CR of each CR LF, so the texts come out as UTF-8 with plain line
    // feeds.
    return FromCp1252(std::string(p, strnlen(p, size)), true);
  };
  return SaverFacts{std::move(*bytes), field(828, kTitleField), field(828 + kTitleField, kDescriptionField)};
}

// Cuts at the first dot: fish.linux.bin gives fish. A name that begins with a dot is returned
// whole, and CheckName then refuses it.
std::string DefaultName(const fs::path &saver) {
  std::string n = saver.filename().string();
  size_t dot = n.find('.');
  return dot == std::string::npos || dot == 0 ? n : n.substr(0, dot);
}

// The file a symbolic link (a dotfile manager's) stands for, so that it is
// edited and the link kept; any other path as it is.
fs::path FollowLink(const fs::path &p) {
  std::error_code ec;
  fs::path target = p;
  for (int hops = 0; hops < 40 && fs::is_symlink(target, ec); hops++) {
    fs::path next = fs::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target.lexically_normal();
}

struct UserPlaces {
  fs::path savers, saver, file, backup, before, after;
  UserPlaces(const InstallPlaces &p, const std::string &name)
      : savers(p.home / kUserSaversFolder),
        saver(savers / name),
        file(FollowLink(p.home / ".xscreensaver")),
        backup(p.home / ".xscreensaver.kvamake-backup"),
        before(savers / ("." + name + ".xscreensaver-before")),
        after(savers / ("." + name + ".xscreensaver-after")) {}
};

void InstallUser(const InstallPlaces &places, const SaverFacts &saver, const std::string &name, bool select,
                 std::ostream &out) {
  UserPlaces u(places, name);
  MakeFolder(u.savers);
  PutFile(u.saver, saver.bytes, 0755, out);

  std::string command = ShellWord(u.saver.string()) + " --root";
  std::string label = Label(saver.title.empty() ? name : saver.title);
  std::optional<std::string> file = ReadText(u.file);
  std::optional<std::string> existing = file;
  if (file && RemoveProgramEntry(*file, command)) {
    out << "unchanged " << u.file.string() << " (already lists " << name << ")\n";
  } else {
    std::string base = file ? *file : NewXscreensaverFile(ReadText(places.appDefaults).value_or(""));
    std::optional<std::string> added = AddProgramEntry(base, label, command);
    if (!added) {  // a file with settings but no list of its own: give it the default list
      std::string list = NewXscreensaverFile(ReadText(places.appDefaults).value_or(""));
      list = list.substr(list.find("programs:"));
      added = AddProgramEntry(base + (base.empty() || base.back() == '\n' ? "" : "\n") + list, label, command);
    }
    // Ours is the first program: a file made now shows it (asked, any file).
    if (!existing || select) added = SelectProgram(*added, 0);
    mode_t mode = FileMode(u.file, 0644);
    if (existing) ReplaceFile(u.backup, *existing, 0600);
    ReplaceFile(u.before, existing ? *existing : std::string(), 0600);
    if (existing)
      RemoveFile(u.before.string() + ".absent");
    else
      ReplaceFile(u.before.string() + ".absent", "", 0600);
    ReplaceFile(u.after, *added, 0600);
    ReplaceFile(u.file, *added, mode);
    out << (existing ? "added " + name + " to the programs of " : "made ") << u.file.string()
        << (existing ? " (the file before: " + u.backup.string() + ")" : " listing " + name) << "\n";
  }
  out << "for XSecureLock: XSECURELOCK_SAVER=" << ShellWord(u.saver.string()) << "\n";
}

// Undoes InstallUser in one of two ways: it puts the old file back if nothing has touched it
// since, or else removes just our entry. If the user's file is gone, only the saver and the saved
// copies are removed.
void UninstallUser(const InstallPlaces &places, const std::string &name, std::ostream &out) {
  UserPlaces u(places, name);
  bool changed = false;
  std::string command = ShellWord(u.saver.string()) + " --root";
  std::optional<std::string> file = ReadText(u.file);
  std::optional<std::string> before = ReadText(u.before), after = ReadText(u.after);
  bool absent = fs::exists(u.before.string() + ".absent");
  // Equality with the after copy must hold byte for byte. If a second saver was installed later,
  // the file differs, and restoring the old copy would lose that saver's entry.
  if (file && after && *file == *after && before) {
    // Nothing else changed the file since: it goes back to exactly what it was.
    if (absent) {
      RemoveFile(u.file);
      out << "removed " << u.file.string() << " (made when " << name << " was installed)\n";
    } else {
      ReplaceFile(u.file, *before, FileMode(u.file, 0644));
      out << "restored " << u.file.string() << " to what it was before " << name << " was installed\n";
    }
    changed = true;
  } else if (file) {
    // No result means the entry is not listed, and then neither the file nor the backup is
    // written.
    if (std::optional<std::string> text = RemoveProgramEntry(*file, command)) {
      ReplaceFile(u.backup, *file, 0600);
      ReplaceFile(u.file, *text, FileMode(u.file, 0644));
      out << "took " << name << " out of the programs of " << u.file.string() << " (the file before: "
          << u.backup.string() << ")\n";
      changed = true;
    }
  }
  // The copies are needed for the decision above, so they go only now. RemoveFile accepts missing
  // ones, so this also works if the install saved none.
  for (const fs::path &p : {u.before, fs::path(u.before.string() + ".absent"), u.after}) RemoveFile(p);
  if (RemoveFile(u.saver)) {
    out << "removed " << u.saver.string() << "\n";
    changed = true;
  }
  if (!changed) out << name << " is not installed for this user\n";
}

fs::path Staged(const fs::path &p) {
  const char *dest = getenv("DESTDIR");
  if (!dest || !*dest) return p;
  // Joining with an absolute path would discard the DESTDIR part, so the root is taken off first:
  // /tmp/pkg and /usr/lib/fish give /tmp/pkg/usr/lib/fish. An unset or empty DESTDIR leaves the
  // path as it is.
  return fs::path(dest) / p.relative_path();
}

void InstallSystem(const InstallPlaces &places, const SaverFacts &saver, const std::string &name, std::ostream &out) {
  fs::path hack = Staged(places.hackDir / name), xml = Staged(places.configDir / (name + ".xml"));
  MakeFolder(hack.parent_path());
  MakeFolder(xml.parent_path());
  PutFile(hack, saver.bytes, 0755, out);
  PutFile(xml, SettingsXml(name, saver.title.empty() ? name : saver.title, saver.description), 0644, out);
  // The user's file is not edited here; the line is only printed. It names the command without a
  // folder.
  out << "to list it, add this line to the programs: of ~/.xscreensaver: "
      << ProgramEntry(Label(saver.title.empty() ? name : saver.title), name + " --root", false) << "\n";
  // Shows the path without DESTDIR, since that is where the file will be once the staged tree is
  // in place.
  out << "for XSecureLock: XSECURELOCK_SAVER=" << ShellWord((places.hackDir / name).string()) << "\n";
}

void UninstallSystem(const InstallPlaces &places, const std::string &name, std::ostream &out) {
  bool changed = false;
  // The paths are staged as in InstallSystem, so DESTDIR must be the same as at install time for
  // the files to be found.
  for (const fs::path &p : {Staged(places.hackDir / name), Staged(places.configDir / (name + ".xml"))}) {
    if (RemoveFile(p)) {
      out << "removed " << p.string() << "\n";
      changed = true;
    }
  }
  if (!changed) out << name << " is not installed system-wide\n";
}

}  // namespace

// Only home is filled in here. An empty HOME is refused like a missing one, as the per-user paths
// would otherwise become relative.
InstallPlaces InstallPlaces::FromEnvironment() {
  InstallPlaces p;
  const char *home = getenv("HOME");
  if (!home || !*home) throw Failure("", 0, "HOME is not set, so there is no per-user place to install to");
  p.home = home;
  return p;
}

// The entry ends in a literal backslash and n, which separates programs in the resource value.
// Unless it is the last, one more backslash continues the list on the next line.
std::string ProgramEntry(const std::string &label, const std::string &command, bool last) {
  return "  \"" + label + "\"  " + command + "\t\\n" + (last ? "" : "\\");
}

std::optional<std::string> AddProgramEntry(const std::string &file, const std::string &label,
                                           const std::string &command) {
  std::vector<std::string> lines = SplitLines(file);
  size_t at = FindResource(lines, "programs:");
  if (at == std::string::npos) return std::nullopt;
  std::string eol = Ending(lines[at]).empty() ? "\n" : Ending(lines[at]);
  if (Continued(lines[at])) {
    // A first entry on the programs: line itself moves down behind ours.
    std::string body = Body(lines[at]);
    size_t colon = body.find(':');
    std::string rest = body.substr(colon + 1, body.size() - colon - 2);  // without the final backslash
    std::vector<std::string> more{ProgramEntry(label, command, false) + eol};
    if (rest.find_first_not_of(" \t") != std::string::npos) {
      lines[at] = body.substr(0, colon + 1) + "\t\\" + eol;
      more.push_back(rest + "\\" + eol);
    }
    lines.insert(lines.begin() + static_cast<long>(at) + 1, more.begin(), more.end());
  } else {
    // The whole list sits on the programs: line: continue that line, put our
    // entry first and the old list after it.
    std::string body = Body(lines[at]);
    size_t colon = body.find(':');
    std::string rest = body.substr(colon + 1);
    bool empty = rest.find_first_not_of(" \t") == std::string::npos;
    std::string ending = Ending(lines[at]);
    lines[at] = body.substr(0, colon + 1) + "\t\\" + eol;
    std::vector<std::string> more{ProgramEntry(label, command, empty) + (empty ? ending : eol)};
    if (!empty) more.push_back(rest + ending);
    lines.insert(lines.begin() + static_cast<long>(at) + 1, more.begin(), more.end());
  }
  return Join(lines);
}

std::optional<std::string> RemoveProgramEntry(const std::string &file, const std::string &command) {
  std::vector<std::string> lines = SplitLines(file);
  size_t start = FindResource(lines, "programs:");
  if (start == std::string::npos) return std::nullopt;
  std::vector<ListEntry> entries = ListEntries(lines, start);
  bool removed = false;
  for (size_t k = entries.size(); k-- > 0;) {  // from the end, so earlier line numbers hold
    const ListEntry &e = entries[k];
    if (!RunsCommand(e.text, command)) continue;
    bool wasLast = !Continued(lines[e.last]);
    if (e.first == start) {
      // The entry began on the programs: line: the line keeps only the name.
      std::string body = Body(lines[start]);
      lines[start] = body.substr(0, body.find(':') + 1) + (wasLast ? "" : "\t\\") + Ending(lines[e.last]);
      lines.erase(lines.begin() + static_cast<long>(start) + 1, lines.begin() + static_cast<long>(e.last) + 1);
    } else {
      lines.erase(lines.begin() + static_cast<long>(e.first), lines.begin() + static_cast<long>(e.last) + 1);
      if (wasLast && Continued(lines[e.first - 1])) {
        // The entry before ours now ends the list.
        std::string prev = lines[e.first - 1];
        std::string body = Body(prev);
        body.pop_back();
        lines[e.first - 1] = body + Ending(prev);
      }
    }
    removed = true;
  }
  if (!removed) return std::nullopt;
  return Join(lines);
}

std::string SelectProgram(const std::string &file, int index) {
  std::vector<std::string> lines = SplitLines(file);
  for (const auto &[name, value] : {std::pair<std::string, std::string>{"mode:", "one"}, {"selected:", std::to_string(index)}}) {
    size_t at = FindResource(lines, name);
    if (at != std::string::npos && !Continued(lines[at])) {
      lines[at] = name + "\t\t" + value + (Ending(lines[at]).empty() ? "\n" : Ending(lines[at]));
    } else if (at == std::string::npos) {
      if (!lines.empty() && Ending(lines.back()).empty()) lines.back() += "\n";
      lines.push_back(name + "\t\t" + value + "\n");
    }
  }
  return Join(lines);
}

std::string NewXscreensaverFile(const std::string &appDefaults) {
  std::string text = "# xscreensaver settings; made by kvamake install with the daemon's own list of programs.\n";
  std::vector<std::string> lines = SplitLines(appDefaults);
  size_t at = FindResource(lines, "*programs:");
  if (at == std::string::npos) return text + "programs:\n";
  // Starting one past the star turns the "*programs:" of the defaults into the "programs:" that
  // AddProgramEntry looks for.
  std::string first = lines[at].substr(lines[at].find("*programs:") + 1);
  text += first + (Ending(first).empty() ? "\n" : "");
  // Copies lines for as long as the one before is continued. At the end of the list i - 1 is still
  // a valid index, and a last line without a line end gets one.
  for (size_t i = at + 1; Continued(lines[i - 1]) && i < lines.size(); i++)
    text += lines[i] + (Ending(lines[i]).empty() ? "\n" : "");
  return text;
}

// The name, label and description are escaped here, so callers pass them plain. The 24-bit choice
// has no arg-set and so adds nothing to the command. An empty description is replaced by the
// label.
std::string SettingsXml(const std::string &name, const std::string &label, const std::string &description) {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
    << "<screensaver name=\"" << XmlText(name) << "\" _label=\"" << XmlText(label) << "\">\n\n"
    << "  <command arg=\"--root\"/>\n\n"
    << "  <select id=\"depth\">\n"
    << "    <option id=\"depth24\" _label=\"Millions of colours\"/>\n"
    << "    <option id=\"depth8\" _label=\"256 colours\" arg-set=\"--depth 8\"/>\n"
    << "    <option id=\"depth4\" _label=\"16 colours\" arg-set=\"--depth 4\"/>\n"
    << "    <option id=\"depth1\" _label=\"Black and white\" arg-set=\"--depth 1\"/>\n"
    << "  </select>\n\n"
    << "  <boolean id=\"mute\" _label=\"Mute sound\" arg-set=\"--mute\"/>\n\n"
    << "  <boolean id=\"window\" _label=\"Play in a window of its own (for testing)\" arg-set=\"--window\"/>\n\n"
    << "  <_description>\n"
    << XmlText(description.empty() ? label : description) << "\n"
    << "  </_description>\n"
    << "</screensaver>\n";
  return x.str();
}

void InstallSaver(const InstallArguments &a, const InstallPlaces &places, std::ostream &out) {
  std::string name = a.name.empty() ? DefaultName(a.saver) : a.name;
  CheckName(name);
  SaverFacts saver = ReadSaver(a.saver);
  if (a.system)
    InstallSystem(places, saver, name, out);
  else
    InstallUser(places, saver, name, a.select, out);
}

void UninstallSaver(const InstallArguments &a, const InstallPlaces &places, std::ostream &out) {
  // For uninstalling, a.saver holds the installed name, not a path. It is checked before it
  // becomes part of the paths to remove.
  CheckName(a.saver);
  if (a.system)
    UninstallSystem(places, a.saver, out);
  else
    UninstallUser(places, a.saver, out);
}

}  // namespace kvamake
