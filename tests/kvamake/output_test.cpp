// What kvamake writes: outputs appear whole or not at all and leave nothing
// behind when interrupted, an output that is an input of any command is
// refused, a target that is not a regular file is written into, a running
// saver can be rebuilt; extract writes its folder whole, names the block it
// cannot convert (as info does), and writes a manifest that builds whatever
// the saver's values are.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "fixtures.h"
#include "saver.h"
#include "showfile/format.h"
#include "support/savers.h"

using fixtures::Kvamake;
using fixtures::Result;
using fixtures::TempDir;
namespace fs = std::filesystem;

namespace {

// Names in 'dir' other than those given (left-over temporary files show).
std::vector<std::string> OtherEntries(const fs::path &dir, std::vector<std::string> known) {
  std::vector<std::string> other;
  for (const auto &e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) other.push_back(name);
  }
  return other;
}

struct Show {
  TempDir dir;
  fs::path player = dir / "player.bin", manifest = dir / "show.toml", photo = dir / "photo.png";
  Show() {
    setenv("SOURCE_DATE_EPOCH", "946684800", 1);
    fixtures::WriteText(player, "pretend player image");
    fixtures::Write(photo, fixtures::Png(2, 2, kvamake::Bytes(16, 200)));
    fixtures::WriteText(manifest, "title = \"T\"\n\n[[block]]\nkind = \"picture\"\nfile = \"photo.png\"\n");
  }
  Result Build(const fs::path &out, const fs::path &manifestPath) const {
    return Kvamake({"build", manifestPath.string(), "-o", out.string(), "--player", player.string()});
  }
};

// An output that is one of the inputs, under any name, is refused before
// anything is written.
TEST(Outputs, AnOutputThatIsAnInputIsRefused) {
  Show s;
  ASSERT_EQ(link(s.manifest.c_str(), (s.dir / "other-name.toml").c_str()), 0);
  for (const fs::path &out : {s.manifest, s.photo, s.player, s.dir / "other-name.toml"}) {
    SCOPED_TRACE(out.string());
    kvamake::Bytes before = fixtures::Read(out);
    Result r = s.Build(out, s.manifest);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("is also an input"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(out.string()), std::string::npos) << r.err;
    EXPECT_EQ(fixtures::Read(out), before);
  }
  EXPECT_EQ(OtherEntries(s.dir.path, {"player.bin", "show.toml", "photo.png", "other-name.toml"}),
            std::vector<std::string>{});
}

// A build that fails keeps the saver that was there and leaves no temporary
// file; a failure to write says why and where.
TEST(Outputs, AFailedBuildKeepsTheOldSaverAndSaysWhy) {
  Show s;
  fs::path saver = s.dir / "saver";
  ASSERT_EQ(s.Build(saver, s.manifest).code, 0);
  kvamake::Bytes good = fixtures::Read(saver);
  fixtures::WriteText(s.dir / "broken.png", "not a picture at all");
  fixtures::WriteText(s.dir / "broken.toml", "title = \"T\"\n\n[[block]]\nkind = \"picture\"\nfile = \"broken.png\"\n");
  Result r = s.Build(saver, s.dir / "broken.toml");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(fixtures::Read(saver), good);
  EXPECT_EQ(OtherEntries(s.dir.path, {"player.bin", "show.toml", "photo.png", "saver", "broken.png", "broken.toml"}),
            std::vector<std::string>{});
  r = s.Build(s.dir / "no" / "such" / "folder" / "saver", s.manifest);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find((s.dir / "no" / "such" / "folder").string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(std::strerror(ENOENT)), std::string::npos) << r.err;
}

// A saver that is running is replaced, not written into: here the "player"
// is a real program that runs while the saver is rebuilt over it.
TEST(Outputs, ARunningSaverCanBeRebuilt) {
  Show s;
  fs::copy_file("/bin/sleep", s.player, fs::copy_options::overwrite_existing);
  fs::path saver = s.dir / "saver";
  ASSERT_EQ(s.Build(saver, s.manifest).code, 0);
  EXPECT_EQ(fs::status(saver).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(saver.c_str(), saver.c_str(), "5", static_cast<char *>(nullptr));
    _exit(127);
  }
  usleep(200 * 1000);  // the saver is being executed now
  fixtures::WriteText(s.manifest, "title = \"Second\"\n\n[[block]]\nkind = \"picture\"\nfile = \"photo.png\"\n");
  Result r = s.Build(saver, s.manifest);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(r.code, 0) << r.err;
  kvamake::Walk w = kvamake::WalkSaver(saver);
  EXPECT_EQ(w.error, "");
  ASSERT_GE(w.headHeader.size(), 836u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(w.headHeader.data()) + 828), "Second");
}

// Every command that writes refuses an output that is one of its inputs,
// under any name, and changes nothing: a render's sheet or video over its
// saver, a frame it would write over its saver, a manifest over one of the
// folder's pictures, an extract over its saver.
TEST(Outputs, EveryCommandRefusesAnOutputThatIsOneOfItsInputs) {
  Show s;
  fs::path saver = s.dir / "s.kvasaver";
  ASSERT_EQ(s.Build(saver, s.manifest).code, 0);
  fs::copy_file(saver, s.dir / "S.mp4");
  ASSERT_EQ(link(saver.c_str(), (s.dir / "hard-link").c_str()), 0);
  fs::create_directory(s.dir / "F");
  fs::copy_file(saver, s.dir / "F" / "frame-1000.png");
  fs::create_directory(s.dir / "media");
  fs::copy_file(s.photo, s.dir / "media" / "ball.png");
  fixtures::Write(s.dir / "media" / "tune.wav", fixtures::Wav(1, 1, 11025, 8, {1, 2, 3, 4}));
  std::string d = s.dir.path.string() + "/";
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {"render --sheet over its saver", {"render", d + "s.kvasaver", "--sheet", d + "s.kvasaver"}, d + "s.kvasaver"},
      {"render --sheet over another name of it", {"render", d + "s.kvasaver", "--sheet", d + "hard-link"}, d + "hard-link"},
      {"render --video over its saver", {"render", d + "S.mp4", "--video", d + "S.mp4"}, d + "S.mp4"},
      {"render frames over its saver", {"render", d + "F/frame-1000.png", "--at", "0.5,1", "-o", d + "F"}, d + "F/frame-1000.png"},
      {"new over a picture", {"new", d + "media", "-o", d + "media/ball.png"}, d + "media/ball.png"},
      {"new over the music", {"new", d + "media", "-o", d + "media/tune.wav"}, d + "media/tune.wav"},
      {"extract over its saver", {"extract", d + "s.kvasaver", "-o", d + "s.kvasaver"}, d + "s.kvasaver"},
      {"build over its manifest", {"build", s.manifest.string(), "-o", s.manifest.string(), "--player", s.player.string()},
       s.manifest.string()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes before = fixtures::Read(c.output);
    Result r = Kvamake(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.output + ": the output is also an input of this command"), std::string::npos) << r.err;
    EXPECT_EQ(fixtures::Read(c.output), before);
  }
  EXPECT_EQ(OtherEntries(s.dir.path, {"player.bin", "show.toml", "photo.png", "s.kvasaver", "S.mp4", "hard-link", "F",
                                      "media"}),
            std::vector<std::string>{});
  EXPECT_EQ(OtherEntries(s.dir / "F", {"frame-1000.png"}), std::vector<std::string>{});
  EXPECT_EQ(OtherEntries(s.dir / "media", {"ball.png", "tune.wav"}), std::vector<std::string>{});
}

namespace {

struct stat StatOf(const fs::path &p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st;
}

// Whether two stats are of the same file, of the same kind.
bool SameNode(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_rdev == b.st_rdev;
}

}  // namespace

// A target that exists and is not a regular file is opened and written
// into, never replaced: a FIFO gets the saver's bytes at its other end, a
// null device takes them, a full device and a socket (which cannot be
// opened) fail with the reason, and each is the same node afterwards.
TEST(Outputs, ATargetThatIsNotARegularFileIsWrittenInto) {
  Show s;
  fs::path reference = s.dir / "reference";
  ASSERT_EQ(s.Build(reference, s.manifest).code, 0);
  Bytes saver = fixtures::Read(reference);
  fs::path fifo = s.dir / "fifo", socketPath = s.dir / "socket";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  // The devices are nodes of their own here, so that a fault could only
  // ever replace those; without the right to make them, the system's
  // (which such a user could not replace either).
  fs::path null = s.dir / "null", full = s.dir / "full";
  if (mknod(null.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0 || mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
    ASSERT_NE(geteuid(), 0u) << "root makes its own device nodes";
    null = "/dev/null";
    full = "/dev/full";
  }
  struct Case {
    const char *name;
    fs::path target;
    std::string error;  // "" when it is written
  } cases[] = {
      {"FIFO", fifo, ""},
      {"null device", null, ""},
      {"full device", full, std::strerror(ENOSPC)},
      {"socket", socketPath, std::strerror(ENXIO)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    struct stat before {};
    if (stat(c.target.c_str(), &before) != 0) continue;  // no such device here
    int usable = S_ISCHR(before.st_mode) ? open(c.target.c_str(), O_WRONLY) : 0;
    if (usable < 0) continue;  // devices cannot be opened on this file system
    if (usable > 0) close(usable);
    std::unique_ptr<fixtures::FifoReader> reader;
    if (S_ISFIFO(before.st_mode)) reader = std::make_unique<fixtures::FifoReader>(c.target);
    Result r = s.Build(c.target, s.manifest);
    Bytes read = reader ? reader->Finish() : Bytes();
    EXPECT_EQ(r.code, c.error.empty() ? 0 : 1) << r.err;
    if (!c.error.empty()) {
      EXPECT_NE(r.err.find(c.target.string() + ": cannot write: " + c.error), std::string::npos) << r.err;
    }
    if (S_ISFIFO(before.st_mode)) {
      EXPECT_EQ(read, saver);
    }
    EXPECT_TRUE(SameNode(StatOf(c.target), before));
  }
  close(sock);
  EXPECT_EQ(OtherEntries(s.dir.path, {"player.bin", "show.toml", "photo.png", "reference", "fifo", "socket", "null", "full"}),
            std::vector<std::string>{});
}

namespace {

// Starts the kvamake program with 'args' (its output thrown away), with
// KVAMAKE_NAMED_TEMPORARIES set when 'named'; its process id.
pid_t StartKvamake(const std::vector<std::string> &args, bool named) {
  std::vector<char *> argv{const_cast<char *>("kvamake")};
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e)
    if (std::strncmp(*e, "KVAMAKE_NAMED_TEMPORARIES=", 26) != 0) env.push_back(*e);
  if (named) env.push_back("KVAMAKE_NAMED_TEMPORARIES=1");
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int spawned = posix_spawn(&child, KVA_KVAMAKE_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? child : -1;
}

// Whether process 'pid' has a file open that it is making in 'dir': a
// temporary name there, or an unnamed file of that folder.
bool WritingIn(pid_t pid, const fs::path &dir) {
  std::error_code ec;
  for (const auto &e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::string link = fs::read_symlink(e.path(), ec).string();
    if (link.rfind(dir.string() + "/", 0) != 0) continue;
    std::string name = link.substr(dir.string().size() + 1);
    if (name.rfind("#", 0) == 0 || name.find(".kvamake-") != std::string::npos) return true;
  }
  return false;
}

// Waits (at most 'seconds') for 'pid' to end; its wait status, or -1 (it is
// then killed).
int Reap(pid_t pid, int seconds) {
  int status = 0;
  for (int i = 0; i < seconds * 100; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Runs kvamake with 'args' and sends it 'signal' once it is seen writing in
// 'dir'; true when that ended it. 'again' runs between tries that came too
// late (the command finished first).
bool Interrupt(const std::vector<std::string> &args, bool named, const fs::path &dir, int signal,
               const std::function<void()> &again) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    pid_t child = StartKvamake(args, named);
    if (child <= 0) return false;
    bool writing = false;
    for (int i = 0; i < 60000 && !writing; ++i) {  // at most a minute
      writing = WritingIn(child, dir);
      if (!writing && waitpid(child, nullptr, WNOHANG) == child) break;  // finished unseen
      if (!writing) usleep(1000);
    }
    if (writing) kill(child, signal);
    int status = Reap(child, 30);
    if (writing && WIFSIGNALED(status) && WTERMSIG(status) == signal) return true;
    again();
  }
  return false;
}

// Runs kvamake with 'args' to its end; whether it succeeded.
bool RunToEnd(const std::vector<std::string> &args, bool named) {
  pid_t child = StartKvamake(args, named);
  if (child <= 0) return false;
  int status = Reap(child, 60);
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// A build interrupted while it writes its big saver (kill -9, Ctrl+C,
// SIGTERM, SIGHUP) keeps the old saver and leaves nothing beside it: an
// unnamed file vanishes with the process; a temporary name is removed by
// the signal, or after a kill -9 by the next run writing in that folder.
TEST(Outputs, AnInterruptedBuildLeavesNothingBehind) {
  Show s;
  fs::path saver = s.dir / "saver", big = s.dir / "big-player.bin";
  ASSERT_EQ(s.Build(saver, s.manifest).code, 0);
  Bytes old = fixtures::Read(saver);
  {
    std::ofstream f(big);  // a large player image, so the write takes a while
  }
  ASSERT_EQ(truncate(big.c_str(), 128 << 20), 0);
  std::vector<std::string> known = {"player.bin", "show.toml", "photo.png", "saver", "big-player.bin"};
  for (bool named : {false, true}) {
    for (int signal : {SIGKILL, SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(named ? "named temporary, " : "unnamed file, ") + strsignal(signal));
      bool interrupted = Interrupt({"build", s.manifest.string(), "-o", saver.string(), "--player", big.string()},
                                   named, s.dir.path, signal, [&] { ASSERT_EQ(s.Build(saver, s.manifest).code, 0); });
      ASSERT_TRUE(interrupted) << "no build was caught writing";
      EXPECT_EQ(fixtures::Read(saver), old);
      std::vector<std::string> left = OtherEntries(s.dir.path, known);
      if (named && signal == SIGKILL) {
        EXPECT_EQ(left.size(), 1u) << "a killed run leaves its locked temporary";
        EXPECT_TRUE(RunToEnd({"build", s.manifest.string(), "-o", (s.dir / "next").string(), "--player",
                              s.player.string()}, named));
        fs::remove(s.dir / "next");
        left = OtherEntries(s.dir.path, known);
      }
      EXPECT_EQ(left, std::vector<std::string>{});
    }
  }
}

// An extract interrupted while it writes its folder's big sounds leaves
// no folder: a signal removes the unfinished one, the next run in that
// folder what a kill -9 left.
TEST(Outputs, AnInterruptedExtractLeavesNothingBehind) {
  TempDir dir;
  Bytes wave = {1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x40, 0x1f, 0, 0, 1, 0, 8, 0};  // 8 kHz, mono, 8-bit
  wave.resize(wave.size() + (32 << 20), 0x80);
  fs::path saver = dir / "big.saver", out = dir / "taken";
  fixtures::Write(saver, BuildSaver([&](SHOWWRITER *w) {
    SOUNDHEADER sh{};
    for (int i = 0; i < 4; ++i) ShowWriterAddSound(w, &sh, TAG_WAVE, wave.data(), wave.size());
  }, MakePlayerImage(64)));
  for (int signal : {SIGKILL, SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    bool interrupted = Interrupt({"extract", saver.string(), "-o", out.string()}, false, dir.path, signal,
                                 [&] { fs::remove_all(out); });
    ASSERT_TRUE(interrupted) << "no extract was caught writing";
    std::vector<std::string> left = OtherEntries(dir.path, {"big.saver"});
    if (signal == SIGKILL) {
      EXPECT_EQ(left.size(), 1u) << "a killed run leaves its locked folder";
      EXPECT_TRUE(RunToEnd({"extract", saver.string(), "-o", (dir / "next").string()}, false));
      fs::remove_all(dir / "next");
      left = OtherEntries(dir.path, {"big.saver"});
    }
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

// A run writing in a folder first removes the temporaries of runs that
// were killed there: files and folders of ours whose lock nobody holds. One
// whose lock is held (a run still writing) stays, as do links, other
// users' files and names that are not ours.
TEST(Outputs, StaleTemporariesAreThoseWhoseLockIsFree) {
  Show s;
  fs::path outside = s.dir / "outside";
  fs::create_directory(outside);
  fixtures::WriteText(outside / "keep", "mine");
  enum Kind { kFile, kFolder, kLink, kOthersFile };
  struct Case {
    const char *name;
    Kind kind;
    bool locked, removed;
  } cases[] = {
      {".saver.kvamake-aaaaaa", kFile, false, true},
      {".folder.kvamake-bbbbbb", kFolder, false, true},
      {".writing.kvamake-cccccc", kFile, true, false},
      {".writing-folder.kvamake-dddddd", kFolder, true, false},
      {".link.kvamake-eeeeee", kLink, false, false},
      {".others.kvamake-ffffff", kOthersFile, false, false},
      {".short.kvamake-ggg", kFile, false, false},
      {"visible.kvamake-hhhhhh", kFile, false, false},
  };
  std::vector<pid_t> holders;
  std::vector<std::string> stay;
  for (const Case &c : cases) {
    fs::path p = s.dir / c.name;
    if (c.kind == kOthersFile && geteuid() != 0) continue;  // only root can give a file away
    if (c.kind == kFolder) {
      fs::create_directory(p);
      fixtures::WriteText(p / "part.png", "half");
    } else if (c.kind == kLink) {
      ASSERT_EQ(symlink((outside / "keep").c_str(), p.c_str()), 0);
    } else {
      fixtures::WriteText(p, "half a saver");
    }
    if (c.kind == kOthersFile) {
      ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
    }
    if (!c.removed) stay.push_back(c.name);
    if (!c.locked) continue;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      int fd = open(p.c_str(), O_RDONLY);
      char ok = fd >= 0 && flock(fd, LOCK_EX) == 0;
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    char ok = 0;
    EXPECT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_TRUE(ok);
    close(ready[0]);
    close(ready[1]);
    holders.push_back(holder);
  }
  Result r = s.Build(s.dir / "saver", s.manifest);
  for (pid_t holder : holders) {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
  }
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<std::string> known = {"player.bin", "show.toml", "photo.png", "saver", "outside"};
  known.insert(known.end(), stay.begin(), stay.end());
  EXPECT_EQ(OtherEntries(s.dir.path, known), std::vector<std::string>{});
  for (const std::string &name : stay) EXPECT_TRUE(fs::exists(fs::symlink_status(s.dir / name))) << name;
  EXPECT_EQ(fixtures::Read(outside / "keep"), Bytes({'m', 'i', 'n', 'e'}));
  EXPECT_EQ(fixtures::Read(s.dir / ".writing-folder.kvamake-dddddd" / "part.png").size(), 4u);
}

// A show in which no block waits is built, with a warning; info gives the
// same warning. A held sound, or any picture, text or applet, is a show
// that waits.
TEST(Build, AShowThatNeverWaitsIsWarnedAbout) {
  Show s;
  fixtures::Write(s.dir / "ping.wav", fixtures::Wav(1, 1, 11025, 8, {1, 2, 3, 4}));
  fixtures::WriteText(s.dir / "end.kva", "end()\n");
  const std::string sound = "\n[[block]]\nkind = \"sound\"\nfile = \"ping.wav\"\n";
  struct Case {
    const char *name;
    std::string blocks;
    bool warned;
  } cases[] = {
      {"a sound without hold", sound, true},
      {"sounds without hold", sound + sound, true},
      {"a held sound", sound + "hold = true\n", false},
      {"an applet", sound + "\n[[block]]\nkind = \"applet\"\nscript = \"end.kva\"\n", false},
      {"a picture", "\n[[block]]\nkind = \"picture\"\nfile = \"photo.png\"\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::WriteText(s.dir / "m.toml", "title = \"T\"\n" + c.blocks);
    fs::path saver = s.dir / "saver";
    Result r = s.Build(saver, s.dir / "m.toml");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("warning: " + saver.string() + ": no block of this show waits") != std::string::npos, c.warned)
        << r.err;
    Result text = Kvamake({"info", saver.string()});
    EXPECT_EQ(text.code, 0);
    EXPECT_EQ(text.out.find("warning      no block of this show waits") != std::string::npos, c.warned) << text.out;
    Result json = Kvamake({"info", saver.string(), "--json"});
    EXPECT_EQ(json.out.find("\"warning\": null") == std::string::npos, c.warned) << json.out;
  }
}

// Savers made with the show writer itself, with values a manifest does not
// check for.
kvamake::Bytes Image() { return MakePlayerImage(64); }

// One bad block among good ones: extract writes nothing and names the
// block, its kind and the reason; info says the same of the same block.
TEST(Extract, ABlockThatCannotBeConvertedLeavesNoFolder) {
  TempDir dir;
  Bytes dib = MakeTestDib(4, 3, 24);
  Bytes saver = BuildSaver([&](SHOWWRITER *w) {
    IMAGEHEADER h;
    ShowWriterDefaultImageHeader(&h);
    ShowWriterAddPicture(w, &h, dib.data(), dib.size(), 6);
    SOUNDHEADER sh{};
    const BYTE shortWave[10] = {1, 0, 1, 0};
    ShowWriterAddSound(w, &sh, TAG_WAVE, shortWave, sizeof shortWave);
  }, Image());
  ASSERT_FALSE(saver.empty());
  fs::path path = dir / "bad.saver";
  fixtures::Write(path, saver);
  const std::string reason = "a wave sound without its format record";
  fs::path out = dir / "taken";
  Result r = Kvamake({"extract", path.string(), "-o", out.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("block 2 (sound) cannot be extracted: " + reason), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(OtherEntries(dir.path, {"bad.saver"}), std::vector<std::string>{});
  r = Kvamake({"info", path.string(), "--json"});
  size_t block2 = r.out.find("\"index\": 2");
  ASSERT_NE(block2, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"notConvertible\": \"" + reason + "\"", block2), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("notConvertible"), r.out.find("notConvertible", block2)) << "only that block";
}

// A folder in the way: an empty one is taken, one with files is refused
// and left as it was, as is a file of that name.
TEST(Extract, TheTargetFolderMustBeNewOrEmpty) {
  TempDir dir;
  Bytes dib = MakeTestDib(2, 2, 8);
  fs::path path = dir / "s";
  fixtures::Write(path, BuildSaver([&](SHOWWRITER *w) {
    IMAGEHEADER h;
    ShowWriterDefaultImageHeader(&h);
    ShowWriterAddPicture(w, &h, dib.data(), dib.size(), 6);
  }, Image()));
  fs::create_directory(dir / "empty");
  fs::create_directory(dir / "full");
  fixtures::WriteText(dir / "full" / "mine.txt", "keep");
  struct Case {
    const char *target;
    bool ok;
  } cases[] = {{"empty", true}, {"full", false}, {"s", false}, {"new/deeper", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    Result r = Kvamake({"extract", path.string(), "-o", (dir / c.target).string()});
    EXPECT_EQ(r.code, c.ok ? 0 : 1) << r.err;
    EXPECT_EQ(fs::exists(dir / c.target / "show.toml"), c.ok);
  }
  EXPECT_EQ(OtherEntries(dir / "full", {}), std::vector<std::string>{"mine.txt"});
  EXPECT_EQ(fixtures::Read(dir / "s").size(), fs::file_size(path));
}

// Every value the format holds survives extract and build: the manifest
// takes those outside its checked ranges in its `stored` table. An empty
// text is taken apart too.
TEST(Extract, ValuesOutsideTheManifestsRangesBuildBackTheSame) {
  TempDir dir;
  Bytes dib = MakeTestDib(4, 3, 24);
  Bytes saver = BuildSaver([&](SHOWWRITER *w) {
    IMAGEHEADER h;
    ShowWriterDefaultImageHeader(&h);
    h.offsetX = INT_MAX;
    h.offsetY = INT_MIN;
    h.placement = 9;
    h.appearEffect = 99;
    h.disappearEffect = -1;
    h.speed = INT_MIN;
    h.waitTime = -5;
    h.duration = 0xFFFFFFFFu;
    ShowWriterAddPicture(w, &h, dib.data(), dib.size(), 6);
    SCRTEXT t{};
    t.kind = 4;  // a box without a box
    t.alignment = 7;
    t.fontHeight = 5000;
    t.textColour = 0xFF000000u;
    t.backColour = 0x01FFFFFFu;
    t.speed = 0;
    t.margin = -3;
    t.duration = 100000;
    std::strcpy(t.fontName, "Arial");
    t.tag = TAG_TEXT;
    t.flags = BLOCK_HAS_PAYLOAD;
    ShowWriterAddBlock(w, &t, sizeof t, nullptr, 0);  // no text at all
    SCRTEXT plain{};
    plain.kind = 0;
    plain.speed = 40;
    plain.boxWidth = -1;
    std::strcpy(plain.fontName, "Arial");
    ShowWriterAddText(w, &plain, "x", 2);
    APPLETHEADER a{};
    a.stackSize = 0;
    ShowWriterAddApplet(w, &a, nullptr, 0, nullptr, 0, "end()", 5, 6);
  }, Image());
  ASSERT_FALSE(saver.empty());
  fs::path path = dir / "odd.saver", player = dir / "player.bin", again = dir / "again";
  fixtures::Write(path, saver);
  fixtures::Write(player, Image());
  Result r = Kvamake({"extract", path.string(), "-o", (dir / "taken").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Kvamake({"build", (dir / "taken" / "show.toml").string(), "-o", again.string(), "--player", player.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  kvamake::Walk before = kvamake::WalkSaver(path), after = kvamake::WalkSaver(again);
  ASSERT_EQ(after.error, "");
  ASSERT_EQ(before.blocks.size(), after.blocks.size());
  for (size_t i = 1; i + 1 < before.blocks.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    const kvamake::Bytes &x = before.blocks[i].header, &y = after.blocks[i].header;
    ASSERT_EQ(x.size(), y.size());
    // Everything after the tag, length and flags words, as stored.
    EXPECT_EQ(kvamake::Bytes(x.begin() + 12, x.end()), kvamake::Bytes(y.begin() + 12, y.end()));
  }
}

}  // namespace
