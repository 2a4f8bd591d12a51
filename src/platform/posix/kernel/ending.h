// The end of the process asked from outside: SIGTERM, SIGINT and SIGHUP, or
// a display that has lost its window. The request is only recorded here; the
// message loop acts on it (every window of the thread destroyed, WM_QUIT),
// so the player ends through its ordinary clean-up.
#pragma once
#include <cstdint>

// Blocks SIGTERM, SIGINT, SIGHUP, SIGUSR2, SIGALRM and SIGUSR1 in the
// calling thread and starts the thread that waits for them; SIGPIPE is
// ignored. Call it before any other thread starts, so that every thread
// inherits the block and no signal lands in a library's thread. Each signal
// but SIGUSR1 requests the end; SIGUSR1 requests a restart: the end, after
// which the process runs itself again with `argv` (KvaStartAgain), so that
// its show starts from its first block with the same process ID. A process
// still alive 3 s after the first signal ends at once (exit status 128 +
// the signal), or for a restart runs itself again; an ending signal during
// a restart's wait turns it into an ending; further signals change
// nothing. Later calls do nothing. 'argv' must live as long as the process.
void KvaEndOnSignals(char **argv);

// Whether the end request is a restart (SIGUSR1, with no ending signal since).
bool KvaRestartRequested();

// For a restart request: replaces the process with a new run of the same
// program and arguments; returns only when that cannot be done (or when no
// restart was requested).
void KvaStartAgain();

// Records an end request (any thread; not from a signal handler) and wakes
// the message loops. 'why' is kept for KvaEndReason.
void KvaRequestEnd(const char *why);
bool KvaEndRequested();
const char *KvaEndReason();  // null while no end is requested

// The message loops' waker, called after every request (set by the window
// manager; null for none).
void KvaEndSetWaker(void (*wake)());

// Real time: waits 'ms' milliseconds, or less when an end is requested
// meanwhile. False when it returned early for an end.
bool KvaEndSleep(uint32_t ms);

// Test API: forgets a request.
void KvaEndReset();
