// The screen lock of a saver with the password on: on X, the saver's
// window holds the keyboard and pointer grabs and stays mapped and on top
// until the password is given (display/lock.cpp).
#pragma once

struct _XDisplay;
union _XEvent;

// Takes the grabs for 'window' on the connection 'display' (retrying for
// KvaLockGrabMs while another client holds them) and keeps the window on
// top; says on stderr when the grabs cannot be had, and the lock is then
// not held (KvaDisplayLockState: kvaLockFailed). 'toolkitGrab' tells the
// toolkit that owns the window to keep (or give up) grabs of its own, so
// that its focus handling takes them again instead of letting them go.
void KvaX11LockBegin(_XDisplay *display, unsigned long window, void (*toolkitGrab)(bool on));
// The lock cannot be had on this display: says why on stderr.
void KvaX11LockUnavailable(const char *why);
// Every X event of the display while the lock may be held: an unmap maps
// the window again, an obscured window is raised, a grab lost with the
// window's visibility is taken again once it is mapped.
void KvaX11LockEvent(_XEvent *event);
// Called at every poll of input: grabs that were lost (the window was
// unmapped, another client held them a moment) are tried again, every
// 50 ms until they are had.
void KvaX11LockPoll();
// Gives the grabs up (the display is closing or the password was given).
void KvaX11LockRelease();

// How long the grabs are tried for before the lock is given up.
constexpr int KvaLockGrabMs = 5000;
