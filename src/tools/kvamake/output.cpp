// Outputs made where nothing unfinished can be left: an unnamed file linked
// into place when complete, or a locked temporary name that the signals and
// the next run clean up; targets that are not regular files written into.
#include "output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>

namespace kvamake {

namespace {

// Creates a hidden temporary sibling of the target, lets the caller fill it, and renames it over
// the target on Commit. OutputFile and OutputFolder share this scheme: the constructor refuses
// unsuitable targets and makes the temporary, and the destructor removes it unless Commit
// succeeded. Any exception in between therefore cleans up by itself.
std::string Reason(int error) { return std::strerror(error); }

constexpr char kTempMark[] = ".kvamake-";
constexpr size_t kSuffix = 6;  // the XXXXXX

// "<folder>/.<name>.kvamake-XXXXXX": hidden, beside the target, so that the
// rename stays on one file system.
std::string TempPattern(const fs::path &target) {
  fs::path folder = target.parent_path();
  std::string name = target.filename().string();
  name.insert(name.begin(), '.');
  name += std::string(kTempMark) + std::string(kSuffix, 'X');
  return (folder.empty() ? fs::path(name) : folder / name).string();
}

fs::path FolderOf(const fs::path &target) {
  return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

mode_t CurrentUmask() {
  // The umask can be read only by setting it, so it is put back at once. It belongs to the whole
  // process.
  mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// Whether this process can open its descriptors again by name (/proc).
bool HaveDescriptorNames() { return access("/proc/self/fd", X_OK) == 0; }

// The name through which this process opens its descriptor 'fd' again, or
// "" when /proc is not there.
std::string DescriptorPath(int fd) { return HaveDescriptorNames() ? "/proc/self/fd/" + std::to_string(fd) : ""; }

// ---- Named temporaries: what a signal removes before the process ends.

enum PendingKind { kFree, kReserved, kFile, kFolder };
constexpr int kMostPending = 16;
struct Pending {
  std::atomic<int> kind{kFree};
  char path[PATH_MAX];
};
Pending pending[kMostPending];
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previous[sizeof kCleanedSignals / sizeof kCleanedSignals[0]];

// Removes the folder 'name' in 'parent' and everything in it; only system
// calls, so that a signal handler may use it.
void RemoveTreeAt(int parent, const char *name) {
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    bool removed = true;
    while (removed) {  // read again from the start after each batch of removals
      removed = false;
      lseek(fd, 0, SEEK_SET);
      alignas(8) char buffer[4096];
      ssize_t n = getdents64(fd, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        auto *e = reinterpret_cast<struct dirent64 *>(buffer + at);
        at += e->d_reclen;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (unlinkat(fd, e->d_name, 0) == 0) {
          removed = true;
        } else if (errno == EISDIR) {
          RemoveTreeAt(fd, e->d_name);
          removed = true;
        }
      }
    }
    close(fd);
  }
  unlinkat(parent, name, AT_REMOVEDIR);
}

void RemovePending() {
  for (Pending &p : pending) {
    int kind = p.kind.load();
    if (kind == kFile) unlink(p.path);
    if (kind == kFolder) RemoveTreeAt(AT_FDCWD, p.path);
  }
}

// The handler of the signals that end kvamake: removes what is unfinished,
// then lets the signal do what it did before.
void OnEndingSignal(int signal) {
  int saved = errno;
  RemovePending();
  for (size_t i = 0; i < sizeof kCleanedSignals / sizeof kCleanedSignals[0]; ++i)
    if (kCleanedSignals[i] == signal) sigaction(signal, &previous[i], nullptr);
  raise(signal);  // delivered when this handler returns
  errno = saved;
}

void InstallHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kCleanedSignals) sigaddset(&action.sa_mask, s);
  for (size_t i = 0; i < sizeof kCleanedSignals / sizeof kCleanedSignals[0]; ++i) {
    sigaction(kCleanedSignals[i], nullptr, &previous[i]);
    if (previous[i].sa_handler == SIG_IGN) continue;  // as nohup asked
    sigaction(kCleanedSignals[i], &action, nullptr);
  }
}

// Holds the ending signals back while a temporary is made and recorded for
// removal, so that no signal ends the process between the two (the
// handlers are in place first; a signal held back arrives once it is
// recorded, and its handler then removes it).
class HeldSignals {
 public:
  HeldSignals() {
    InstallHandlers();
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanedSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  HeldSignals(const HeldSignals &) = delete;
  HeldSignals &operator=(const HeldSignals &) = delete;

 private:
  sigset_t old_;
};

// Records 'path' for removal by a signal; the slot (-1 when all are taken:
// the next run's sweep then removes what a signal leaves).
int AddPending(const std::string &path, PendingKind kind) {
  InstallHandlers();
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kMostPending; ++i) {
    int expected = kFree;
    if (!pending[i].kind.compare_exchange_strong(expected, kReserved)) continue;
    std::memcpy(pending[i].path, path.c_str(), path.size() + 1);
    pending[i].kind.store(kind);
    return i;
  }
  return -1;
}

void DropPending(int slot) {
  if (slot >= 0) pending[slot].kind.store(kFree);
}

// ---- Stale temporaries of runs that were killed.

// Whether 'name' has the form ".<target>.kvamake-XXXXXX" of our temporaries.
bool IsTempName(const std::string &name) {
  const size_t mark = sizeof kTempMark - 1;
  return name.size() > 1 + mark + kSuffix && name[0] == '.' &&
         name.compare(name.size() - kSuffix - mark, mark, kTempMark) == 0;
}

// Takes the lock of a temporary just made and open as 'fd'; false when a
// sweep got it first (the temporary is then gone or going).
bool LockNew(int fd) {
  struct stat st;
  return flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0;
}

// Removes the temporary 'name' of the folder open as 'dir' when it is ours
// (owned by us, a file or folder: nothing else is even opened) and no run
// holds its lock.
void RemoveIfStale(int dir, const char *name) {
  struct stat st, now;
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != geteuid() ||
      !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
    return;
  int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  if (fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino &&
      flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
    if (S_ISDIR(st.st_mode)) RemoveTreeAt(dir, name);
    else unlinkat(dir, name, 0);
  }
  close(fd);  // the lock goes with it, once nothing is left to find
}

// Removes the stale temporaries in 'folder', once a run for each folder.
void SweepStale(const fs::path &folder) {
  static std::set<std::string> swept;
  std::error_code ec;
  fs::path whole = fs::absolute(folder, ec);
  if (!swept.insert((ec ? folder : whole).lexically_normal().string()).second) return;
  DIR *d = opendir(folder.c_str());
  if (!d) return;
  while (dirent *e = readdir(d))
    if (IsTempName(e->d_name)) RemoveIfStale(dirfd(d), e->d_name);
  closedir(d);
}

// ---- Making the output.

// Whether kvamake is to make named temporaries even where unnamed files can
// be had (KVAMAKE_NAMED_TEMPORARIES=1: for file systems that misreport them).
bool NamedOnly() {
  const char *env = std::getenv("KVAMAKE_NAMED_TEMPORARIES");
  return env && std::strcmp(env, "1") == 0;
}

// A free name "<folder>/.<name>.kvamake-XXXXXX" for linking the finished
// file to.
std::string RandomTempName(const fs::path &target) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = TempPattern(target);
  unsigned char bytes[kSuffix];
  if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
    for (size_t i = 0; i < kSuffix; ++i) bytes[i] = static_cast<unsigned char>(std::rand());
  for (size_t i = 0; i < kSuffix; ++i) name[name.size() - kSuffix + i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
  return name;
}

// Links the unnamed file whose /proc name is 'proc' as 'name'; false with
// errno set when it cannot.
bool LinkAs(const std::string &proc, const std::string &name) {
  return linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Puts the finished unnamed file (its /proc name 'proc') in place of
// 'target': linked as the target when there is none, else linked beside it
// and renamed over it. 0 or the reason.
int LinkIntoPlace(const std::string &proc, const fs::path &target) {
  if (LinkAs(proc, target.string())) return 0;
  if (errno != EEXIST) return errno;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = RandomTempName(target);
    HeldSignals held;
    int slot = AddPending(name, kFile);  // before the name exists: a library's thread may take a signal
    if (!LinkAs(proc, name)) {
      int error = errno;
      DropPending(slot);
      if (error == EEXIST) continue;
      return error;
    }
    int error = std::rename(name.c_str(), target.c_str()) == 0 ? 0 : errno;
    if (error) unlink(name.c_str());
    DropPending(slot);
    return error;
  }
  return EEXIST;
}

}  // namespace

void RefuseOutputOverInputs(const fs::path &output, const std::vector<fs::path> &inputs) {
  // stat follows symbolic links, so a link to an input, or another spelling of its path, counts as
  // the same file.
  struct stat out;
  if (stat(output.c_str(), &out) != 0) return;
  for (const fs::path &input : inputs) {
    struct stat in;
    if (stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      throw Failure(output.string(), 0, "the output is also an input of this command (" + input.string() +
                                            "); nothing was written");
  }
}

OutputFile::OutputFile(const fs::path &t, mode_t mode) : target(t) {
  if (target.filename().empty()) throw Failure(target.string(), 0, "cannot write: not a file name");
  struct stat st;
  bool exists = stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) throw Failure(target.string(), 0, "cannot write: it is a directory");
  if (exists && !S_ISREG(st.st_mode)) {
    // A device, a FIFO or a socket: written into, never replaced.
    descriptor = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) throw Failure(target.string(), 0, "cannot write: " + Reason(errno));
    kind = kInto;
    temp = DescriptorPath(descriptor);
    if (temp.empty()) temp = target;
    return;
  }
  fs::path folder = FolderOf(target);
  SweepStale(folder);
  if (!NamedOnly() && HaveDescriptorNames()) OpenUnnamed(folder);
  if (descriptor < 0) OpenNamed(folder);
  fchmod(descriptor, mode & ~CurrentUmask());
}

void OutputFile::OpenUnnamed(const fs::path &folder) {
  descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return;  // not on this file system
    throw Failure(target.string(), 0, "cannot write in " + folder.string() + ": " + Reason(errno));
  }
  flock(descriptor, LOCK_EX);  // held by the name it may be linked to on the way
  kind = kUnnamed;
  temp = DescriptorPath(descriptor);
}

void OutputFile::OpenNamed(const fs::path &folder) {
  HeldSignals held;
  // The name is made in its removal slot itself: a signal that another
  // thread (a library's) takes while it is made finds it there.
  slot = AddPending(std::string(), kFile);
  for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
    std::string pattern = TempPattern(target);
    if (slot >= 0 && pattern.size() < PATH_MAX) {
      std::memcpy(pending[slot].path, pattern.c_str(), pattern.size() + 1);
      descriptor = mkostemp(pending[slot].path, O_CLOEXEC);
      pattern = pending[slot].path;
    } else {
      descriptor = mkostemp(pattern.data(), O_CLOEXEC);
    }
    if (descriptor < 0) {
      int error = errno;
      DropPending(slot);
      slot = -1;
      throw Failure(target.string(), 0, "cannot write in " + folder.string() + ": " + Reason(error));
    }
    if (!LockNew(descriptor)) {  // a sweep took it: it removes it
      close(descriptor);
      descriptor = -1;
      continue;
    }
    temp = pattern;
  }
  if (descriptor < 0) {
    DropPending(slot);
    slot = -1;
    throw Failure(target.string(), 0, "cannot write in " + folder.string() + ": no free name");
  }
  kind = kNamed;
  if (slot < 0) slot = AddPending(temp.string(), kFile);
}

OutputFile::~OutputFile() {
  if (kind == kNamed && !committed && !temp.empty()) unlink(temp.c_str());
  DropPending(slot);
  if (descriptor >= 0) close(descriptor);  // the lock goes last
}

void OutputFile::Write(const void *data, size_t size) {
  const char *bytes = static_cast<const char *>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(descriptor, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Failure(target.string(), 0, "cannot write: " + Reason(n < 0 ? errno : ENOSPC));
    done += static_cast<size_t>(n);
  }
}

void OutputFile::Commit() {
  int error = 0;
  if (kind == kUnnamed) {
    error = LinkIntoPlace(temp.string(), target);
  } else if (kind == kNamed) {
    if (std::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  }
  if (descriptor >= 0) {
    if (close(descriptor) != 0 && !error) error = errno;
    descriptor = -1;
  }
  if (error) throw Failure(target.string(), 0, "cannot write: " + Reason(error));
  committed = true;
  DropPending(slot);
  slot = -1;
}

void WriteOutputFile(const fs::path &target, const Bytes &data, mode_t mode) {
  OutputFile out(target, mode);
  out.Write(data.data(), data.size());
  out.Commit();
}

OutputFolder::OutputFolder(const fs::path &t) : target(t) {
  if (target.filename().empty()) target = target.parent_path();  // "dir/" names dir
  struct stat st;
  if (lstat(target.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw Failure(target.string(), 0, "cannot write the folder: a file of that name is there");
    std::error_code ec;
    if (!fs::is_empty(target, ec) || ec)
      throw Failure(target.string(), 0, "the folder is not empty; nothing was written (choose a new or empty one)");
  }
  fs::path folder = target.parent_path();
  std::error_code ec;
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (ec) throw Failure(folder.string(), 0, "cannot make the folder: " + ec.message());
  SweepStale(FolderOf(target));
  HeldSignals held;
  for (int attempt = 0; attempt < 100 && lock < 0; ++attempt) {
    std::string pattern = TempPattern(target);
    if (!mkdtemp(pattern.data())) throw Failure(target.string(), 0, "cannot write the folder: " + Reason(errno));
    lock = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock >= 0 && !LockNew(lock)) {  // a sweep took it: it removes it
      close(lock);
      lock = -1;
    }
    if (lock >= 0) temp = pattern;
  }
  if (lock < 0) throw Failure(target.string(), 0, "cannot write the folder: no free name");
  slot = AddPending(temp.string(), kFolder);
  chmod(temp.c_str(), 0777 & ~CurrentUmask());
}

OutputFolder::~OutputFolder() {
  if (!committed && !temp.empty()) RemoveTreeAt(AT_FDCWD, temp.c_str());
  DropPending(slot);
  if (lock >= 0) close(lock);
}

void OutputFolder::Commit() {
  // An empty directory in the way is replaced; anything else there now was
  // put there meanwhile and is left alone (the rename fails).
  if (std::rename(temp.c_str(), target.c_str()) != 0)
    throw Failure(target.string(), 0, "cannot put the folder in place: " + Reason(errno));
  committed = true;
  DropPending(slot);
  slot = -1;
}

fs::path ScratchDirectory() {
  const char *env = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset and gives no warning.
  if (!env || !*env) return "/tmp";
  std::error_code ec;
  if (fs::is_directory(env, ec)) return env;
  std::cerr << "kvamake: warning: TMPDIR (" << env << ") is not a directory; using /tmp\n";
  return "/tmp";
}

}  // namespace kvamake
