// The process's private temporary directory, which GetTempPathA names: made
// on first use (mode 0700) as "kvasaver-<pid>-XXXXXX" in the first base that
// takes it: $XDG_RUNTIME_DIR when that is absolute, ours and closed to
// others, $TMPDIR when absolute, /tmp; a base too long for the Win32 names
// made in the directory gives way to the next; never the current directory.
// The process holds a lock (flock) on the directory's ".lock" for its life;
// making the directory first removes the stale ones of our own there (owned
// by us, with a lock file whose lock can be taken). Process ids are not
// consulted: they mean nothing across PID namespaces.
#pragma once

// Removes the stale private directories of our own (see above) where this
// process would make its own, without making one; the player's start-up.
void KvaRemoveStaleTempDirectories();

// The directory (without a trailing '/'), made if need be; null when none can
// be made.
const char *KvaPrivateTempDirectory();

// Removes every file in the private directory and the directory itself, if
// one was made. ExitProcess calls it (the player's way out, whatever ended
// its message loop), and an atexit guard for processes that end otherwise.
// Safe to call more than once and at any point of the exit; touches no
// window, device or lock. The next GetTempPathA makes a new directory.
void KvaRemovePrivateTempDirectory();
