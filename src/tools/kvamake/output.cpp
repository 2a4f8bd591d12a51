// Outputs written beside their targets and renamed into place.
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace kvamake {

namespace {

// Creates a hidden temporary sibling of the target, lets the caller fill it, and renames it over
// the target on Commit. OutputFile and OutputFolder share this scheme: the constructor refuses
// unsuitable targets and makes the temporary, and the destructor removes it unless Commit
// succeeded. Any exception in between therefore cleans up by itself.
std::string Reason(int error) { return std::strerror(error); }

// "<folder>/.<name>.kvamake-XXXXXX": hidden, beside the target, so that the
// rename stays on one file system.
std::string TempPattern(const fs::path &target) {
  fs::path folder = target.parent_path();
  // "out/show.scr" becomes "out/.show.scr.kvamake-XXXXXX". The six X must stay at the end, as
  // mkstemp and mkdtemp require.
  std::string name = target.filename().string();
  name.insert(name.begin(), '.');
  name += ".kvamake-XXXXXX";
  return (folder.empty() ? fs::path(name) : folder / name).string();
}

mode_t CurrentUmask() {
  // The umask can be read only by setting it, so it is put back at once. It belongs to the whole
  // process.
  mode_t mask = umask(022);
  umask(mask);
  return mask;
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
  if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw Failure(target.string(), 0, "cannot write: it is a directory");
  std::string pattern = TempPattern(target);
  // mkstemp writes the chosen name into the pattern itself, which is why temp is taken from it
  // afterwards.
  descriptor = mkstemp(pattern.data());
  if (descriptor < 0) {
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    throw Failure(target.string(), 0, "cannot write in " + folder.string() + ": " + Reason(errno));
  }
  temp = pattern;
  // mkstemp makes the file private to its owner, and fchmod ignores the umask, so it is applied by
  // hand: 0666 with umask 022 gives 0644.
  fchmod(descriptor, mode & ~CurrentUmask());
}

OutputFile::~OutputFile() {
  if (descriptor >= 0) close(descriptor);
  if (!committed && !temp.empty()) unlink(temp.c_str());
}

void OutputFile::Commit() {
  int error = 0;
  if (descriptor >= 0) {
    // Closing comes before the rename because some write errors show up only here, and the old
    // target must survive them. The descriptor is cleared even on failure so that the destructor
    // does not close it twice.
    if (close(descriptor) != 0) error = errno;
    descriptor = -1;
  }
  if (!error && std::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error) throw Failure(target.string(), 0, "cannot write: " + Reason(error));
  committed = true;
}

void WriteOutputFile(const fs::path &target, const Bytes &data, mode_t mode) {
  OutputFile out(target, mode);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(out.fd(), data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part of the data, hence the loop. A return of 0 sets no errno, so it
    // is reported as a full disk.
    if (n <= 0) throw Failure(target.string(), 0, "cannot write: " + Reason(n < 0 ? errno : ENOSPC));
    done += static_cast<size_t>(n);
  }
  out.Commit();
}

OutputFolder::OutputFolder(const fs::path &t) : target(t) {
  if (target.filename().empty()) target = target.parent_path();  // "dir/" names dir
  struct stat st;
  // lstat does not follow links, so a symbolic link to a directory is refused as well.
  if (lstat(target.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) throw Failure(target.string(), 0, "cannot write the folder: a file of that name is there");
    std::error_code ec;
    if (!fs::is_empty(target, ec) || ec)
      throw Failure(target.string(), 0, "the folder is not empty; nothing was written (choose a new or empty one)");
  }
  fs::path folder = target.parent_path();
  std::error_code ec;
  // Parent folders made here stay even if the output is never committed.
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (ec) throw Failure(folder.string(), 0, "cannot make the folder: " + ec.message());
  std::string pattern = TempPattern(target);
  if (!mkdtemp(pattern.data())) throw Failure(target.string(), 0, "cannot write the folder: " + Reason(errno));
  temp = pattern;
  chmod(temp.c_str(), 0777 & ~CurrentUmask());
}

OutputFolder::~OutputFolder() {
  if (committed || temp.empty()) return;
  std::error_code ec;
  fs::remove_all(temp, ec);
}

void OutputFolder::Commit() {
  // An empty directory in the way is replaced; anything else there now was
  // put there meanwhile and is left alone (the rename fails).
  if (std::rename(temp.c_str(), target.c_str()) != 0)
    throw Failure(target.string(), 0, "cannot put the folder in place: " + Reason(errno));
  committed = true;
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
