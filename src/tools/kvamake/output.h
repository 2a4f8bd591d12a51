// How kvamake writes what it makes: every output goes to a temporary file (or
// folder) beside its target and is renamed into place only when complete, so
// a failed write leaves the old file as it was; an output that is one of the
// command's inputs is refused before any work. Errors carry the system's
// reason and the path.
#pragma once
#include <sys/types.h>

#include <vector>

#include "kvamake.h"

namespace kvamake {

// Throws a Failure naming 'output' when it is the same file (device and
// inode) as one of 'inputs'. Paths that do not exist are never the same.
void RefuseOutputOverInputs(const fs::path &output, const std::vector<fs::path> &inputs);

// A file being made in place of 'target'. Write to path() (or fd()); Commit()
// renames it over the target. Without a Commit the temporary file is removed
// when the record goes, and the target is untouched. 'mode' is the new
// file's permission (less the umask).
struct OutputFile {
  explicit OutputFile(const fs::path &target, mode_t mode = 0666);
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  const fs::path &path() const { return temp; }
  int fd() const { return descriptor; }
  // Closes and renames into place; throws a Failure with the reason.
  void Commit();

  fs::path target, temp;
  int descriptor = -1;
  bool committed = false;
};

// The whole of 'data' written as 'target' through an OutputFile.
void WriteOutputFile(const fs::path &target, const Bytes &data, mode_t mode = 0666);

// A folder being made in place of 'target', which must not exist or be an
// empty directory (checked here, before any work). Write into path();
// Commit() renames it into place; without it the folder and all in it go.
struct OutputFolder {
  explicit OutputFolder(const fs::path &target);
  ~OutputFolder();
  OutputFolder(const OutputFolder &) = delete;
  OutputFolder &operator=(const OutputFolder &) = delete;

  const fs::path &path() const { return temp; }
  void Commit();

  fs::path target, temp;
  bool committed = false;
};

// Where kvamake keeps its own scratch files: $TMPDIR, or /tmp (with a
// warning on stderr) when $TMPDIR is set but is not a directory.
fs::path ScratchDirectory();

}  // namespace kvamake
