// Timers: SetTimer and KillTimer, and the WM_TIMER messages the queue makes
// from them. A timer has at most one WM_TIMER pending; taking it schedules
// the next expiry one period on, skipping periods that were missed.
#include "platform/posix/kernel/clock.h"
#include "platform/posix/user/queue.h"

namespace {

UserTimer *FindTimer(UserQueue *q, uint32_t window, UINT_PTR id) {
  for (UserTimer &t : q->timers) {
    if (t.window == window && t.id == id) return &t;
  }
  return nullptr;
}

bool TimerMatches(const UserTimer &t, HWND filter) {
  return UserWindowMatches(HandleFromValue<HWND>(t.window), filter);
}

}  // namespace

// Starts (or, for an existing window and id, restarts) a timer of uElapse
// milliseconds, taken as Windows takes it: below USER_TIMER_MINIMUM (10 ms)
// it becomes 10 ms, above USER_TIMER_MAXIMUM it becomes that. Window timers
// return their id (1 for id 0), thread timers a new id; 0 for a window that
// does not exist.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  UserQueue *q;
  if (hWnd) {
    UserWindow *w = UserWindowOf(hWnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (w->queue != UserCurrentQueue()) {
      SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
      return 0;
    }
    q = w->queue;
  } else {
    q = UserCurrentQueue();
  }
  if (uElapse < USER_TIMER_MINIMUM) uElapse = USER_TIMER_MINIMUM;
  if (uElapse > USER_TIMER_MAXIMUM) uElapse = USER_TIMER_MAXIMUM;
  std::lock_guard<std::mutex> guard(q->lock);
  uint32_t window = HandleValue(hWnd);
  UINT_PTR id = nIDEvent;
  UserTimer *t = hWnd ? FindTimer(q, window, id) : (nIDEvent ? FindTimer(q, 0, nIDEvent) : nullptr);
  if (!hWnd && !t) {
    do id = q->nextThreadTimer++; while (id == 0 || FindTimer(q, 0, id));
  }
  uint64_t due = KvaClockNow() + uElapse;
  if (t) {
    *t = UserTimer{window, t->id, uElapse, due, lpTimerFunc};
  } else {
    q->timers.push_back(UserTimer{window, id, uElapse, due, lpTimerFunc});
  }
  if (hWnd) return id ? id : 1;
  return t ? t->id : id;
}

// Stops a timer; a WM_TIMER of it that is not yet taken is not delivered.
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  UserQueue *q = UserCurrentQueue();
  if (hWnd) {
    UserWindow *w = UserWindowOf(hWnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    q = w->queue;
  }
  std::lock_guard<std::mutex> guard(q->lock);
  uint32_t window = HandleValue(hWnd);
  for (size_t i = 0; i < q->timers.size(); ++i) {
    if (q->timers[i].window == window && q->timers[i].id == uIDEvent) {
      q->timers.erase(q->timers.begin() + static_cast<ptrdiff_t>(i));
      return TRUE;
    }
  }
  SetLastError(ERROR_TIMER_NOT_FOUND);
  return FALSE;
}

uint64_t UserNextTimerDue(UserQueue *q, HWND filter) {
  uint64_t next = UINT64_MAX;
  for (const UserTimer &t : q->timers) {
    if (TimerMatches(t, filter) && t.due < next) next = t.due;
  }
  return next;
}

// The due timer that expired first gives the WM_TIMER (wParam the id,
// lParam the timer procedure). Taking it moves the expiry on by whole
// periods to the first one after now.
bool UserTakeTimer(UserQueue *q, HWND filter, UINT first, UINT last, bool remove, MSG *out) {
  if (!UserInRange(WM_TIMER, first, last)) return false;
  uint64_t now = KvaClockNow();
  UserTimer *best = nullptr;
  for (UserTimer &t : q->timers) {
    if (t.due <= now && TimerMatches(t, filter) && (!best || t.due < best->due)) best = &t;
  }
  if (!best) return false;
  *out = MSG{};
  out->hwnd = HandleFromValue<HWND>(best->window);
  out->message = WM_TIMER;
  out->wParam = best->id;
  out->lParam = reinterpret_cast<LPARAM>(best->proc);
  out->time = static_cast<DWORD>(now);
  GetCursorPos(&out->pt);
  if (remove) {
    uint64_t missed = (now - best->due) / best->period;
    best->due += (missed + 1) * best->period;
  }
  return true;
}

bool UserTimerProcIsLive(HWND window, UINT_PTR id, TIMERPROC proc) {
  UserQueue *q = UserCurrentQueue();
  std::lock_guard<std::mutex> guard(q->lock);
  UserTimer *t = FindTimer(q, HandleValue(window), id);
  return t && t->proc == proc;
}

// Drops the timers of a window that goes.
void UserForgetWindow(UserWindow *w) {
  UserQueue *q = w->queue;
  std::lock_guard<std::mutex> guard(q->lock);
  for (size_t i = q->timers.size(); i-- > 0;) {
    if (q->timers[i].window == w->handle) q->timers.erase(q->timers.begin() + static_cast<ptrdiff_t>(i));
  }
}
