// The per-thread message queue behind GetMessageA/PeekMessageA: messages
// sent from other threads, posted messages, input, the quit flag and timers.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/posix/user/user_internal.h"

struct UserSentMessage {
  MSG msg;
  LRESULT result;
  bool done;
};

struct UserTimer {
  uint32_t window;  // 0: a thread timer
  UINT_PTR id;
  UINT period;      // milliseconds, at least 1
  uint64_t due;     // clock milliseconds of the next expiry
  TIMERPROC proc;
};

struct UserQueue {
  std::mutex lock;  // guards everything below; never held while a procedure runs
  std::condition_variable wake;
  std::deque<UserSentMessage *> sent;
  std::deque<MSG> posted;
  std::deque<MSG> input;
  std::vector<UserTimer> timers;
  bool quit = false;
  int quitCode = 0;
  // Input fairness: posted messages handed out while input was waiting, and
  // the real time at which the oldest waiting input arrived.
  unsigned postedWhileInputWaits = 0;
  uint64_t inputWaitingSince = 0;
  DWORD messageTime = 0;
  UINT_PTR nextThreadTimer = 1;
  int windows = 0;  // windows made on this queue's thread (only that thread changes it)
};

// Most messages a queue holds; PostMessageA fails beyond (as Win32 does).
constexpr size_t kMaxPostedMessages = 10000;

// Adds an input message (mouse or keyboard) to the queue of the window's thread.
void UserQueueInput(UserWindow *target, const MSG &msg);

// Timer hooks (timer.cpp), called with q->lock held: the earliest due time of
// a timer that matches the filter (UINT64_MAX if none), and taking a due
// timer's WM_TIMER out (rescheduling it when 'remove' is set).
uint64_t UserNextTimerDue(UserQueue *q, HWND filter);
bool UserTakeTimer(UserQueue *q, HWND filter, UINT first, UINT last, bool remove, MSG *out);

// Whether 'proc' is the procedure of the live timer (window, id).
bool UserTimerProcIsLive(HWND window, UINT_PTR id, TIMERPROC proc);

// Paint hook (paint.cpp): a WM_PAINT for a window of this queue that has an
// update region and matches the filter.
bool UserFindPaint(UserQueue *q, HWND filter, UINT first, UINT last, MSG *out);

// True when 'message' passes a range filter (0, 0 = everything).
inline bool UserInRange(UINT message, UINT first, UINT last) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}
// True when a message for 'window' passes the window filter (null = any,
// (HWND)-1 = thread messages only).
inline bool UserWindowMatches(HWND window, HWND filter) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return window == nullptr;
  return window == filter;
}
