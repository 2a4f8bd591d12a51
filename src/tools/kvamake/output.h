// How kvamake writes what it makes: every output is made apart from its
// target (an unnamed file, or a locked temporary file or folder beside it)
// and put in place only when complete, so a failed or interrupted write
// leaves the old file as it was and nothing else; an output that is one of
// the command's inputs is refused before any work. Errors carry the system's
// reason and the path.
#pragma once
#include <sys/types.h>

#include <vector>

#include "kvamake.h"

namespace kvamake {

// Throws a Failure naming 'output' when it is the same file (device and
// inode) as one of 'inputs'. Paths that do not exist are never the same.
void RefuseOutputOverInputs(const fs::path &output, const std::vector<fs::path> &inputs);

// A file being made in place of 'target'. Write with Write() or fd(), or
// open path() (a name for the file being made, never the target's). Commit()
// puts it in place; without a Commit nothing is left and the target is
// untouched. Where the file system has them the file is unnamed (O_TMPFILE)
// and linked into place (over the target through a locked temporary name);
// else it is a temporary name beside the target, locked while the run
// lives, removed by the ending signals and, after a kill, by the next run
// writing in that folder. A target that exists and is not a regular file (a
// device, a FIFO, a socket) is opened and written into, never replaced.
// 'mode' is the new file's permission (less the umask).
struct OutputFile {
  explicit OutputFile(const fs::path &target, mode_t mode = 0666);
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  const fs::path &path() const { return temp; }
  int fd() const { return descriptor; }
  // Writes all of 'data' at the file's offset; throws a Failure with the reason.
  void Write(const void *data, size_t size);
  // Closes and puts the file in place; throws a Failure with the reason.
  void Commit();

  // Open the file being made as the one or the other kind; OpenUnnamed
  // leaves 'descriptor' -1 where the file system has no unnamed files.
  void OpenUnnamed(const fs::path &folder);
  void OpenNamed(const fs::path &folder);

  enum Kind { kUnnamed, kNamed, kInto };
  fs::path target, temp;
  Kind kind = kNamed;
  int descriptor = -1;
  int slot = -1;  // in the list of what a signal removes
  bool committed = false;
};

// The whole of 'data' written as 'target' through an OutputFile.
void WriteOutputFile(const fs::path &target, const Bytes &data, mode_t mode = 0666);

// A folder being made in place of 'target', which must not exist or be an
// empty directory (checked here, before any work). Write into path();
// Commit() renames it into place; without it the folder and all in it go
// (also on an ending signal; after a kill, the next run in that folder
// removes it, its lock being free).
struct OutputFolder {
  explicit OutputFolder(const fs::path &target);
  ~OutputFolder();
  OutputFolder(const OutputFolder &) = delete;
  OutputFolder &operator=(const OutputFolder &) = delete;

  const fs::path &path() const { return temp; }
  void Commit();

  fs::path target, temp;
  int lock = -1;  // the folder, open and locked while it is being made
  int slot = -1;
  bool committed = false;
};

// Where kvamake keeps its own scratch files: $TMPDIR, or /tmp (with a
// warning on stderr) when $TMPDIR is set but is not a directory.
fs::path ScratchDirectory();

}  // namespace kvamake
