// The message queue: SendMessageA, PostMessageA, GetMessageA, PeekMessageA,
// DispatchMessageA, PostQuitMessage, GetMessageTime. Retrieval order: sent
// messages (from other threads), posted messages (FIFO; WM_QUIT once none are
// left), input, WM_PAINT, WM_TIMER. Input that has waited behind a long run
// of posted messages goes first, so a window that keeps posting to itself
// still sees input within a few milliseconds.
#include <algorithm>
#include <chrono>

#include "platform/posix/display/display.h"
#include "platform/posix/kernel/clock.h"
#include "platform/posix/kernel/ending.h"
#include "platform/posix/user/input.h"
#include "platform/posix/user/queue.h"

namespace {

// Input jumps ahead of posted messages after this many of them, or after it
// has waited this long in real time (real clock mode only).
constexpr unsigned kPostedBeforeInput = 16;
constexpr uint64_t kInputWaitMs = 10;

// Every live queue, so that an end request can wake the loops waiting on them.
struct QueueList {
  std::mutex lock;
  std::vector<UserQueue *> queues;
};
QueueList &Queues() {
  static QueueList *list = new QueueList;
  return *list;
}

void WakeEveryQueue() {
  QueueList &list = Queues();
  std::lock_guard<std::mutex> guard(list.lock);
  for (UserQueue *q : list.queues) {
    std::lock_guard<std::mutex> queueGuard(q->lock);
    q->wake.notify_all();
  }
}

// A thread's queue goes with the thread unless windows of it remain.
struct QueueOwner {
  UserQueue *queue = nullptr;
  ~QueueOwner() {
    if (!queue) return;
    QueueList &list = Queues();
    std::lock_guard<std::mutex> guard(list.lock);
    std::erase(list.queues, queue);
    if (queue->windows == 0) delete queue;
  }
};
thread_local QueueOwner currentQueue;

// While the process is asked to end, no window of this thread lives: each
// is destroyed (its WM_DESTROY runs the usual clean-up) and the loop gets
// WM_QUIT. Done in GetMessageA only, where no window procedure is halfway
// through work that a destruction would pull from under it.
void EndThreadOnRequest(UserQueue *q) {
  if (!KvaEndRequested()) return;
  std::vector<uint32_t> mine;
  {
    std::lock_guard<std::mutex> guard(User().lock);
    for (uint32_t h : User().topLevel) {
      UserWindow *w = UserWindowOf(HandleFromValue<HWND>(h));
      if (w && w->queue == q && !w->destroying) mine.push_back(h);
    }
  }
  for (uint32_t h : mine) {
    HWND window = HandleFromValue<HWND>(h);
    if (IsWindow(window)) DestroyWindow(window);
  }
  std::lock_guard<std::mutex> guard(q->lock);
  q->quit = true;
}

UserQueue *QueueOfWindow(HWND window) {
  UserWindow *w = UserWindowOf(window);
  return w ? w->queue : nullptr;
}

MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = window;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  GetCursorPos(&m.pt);
  return m;
}

// Runs the messages other threads have sent to this one (their senders wait).
void RunSentMessages(UserQueue *q) {
  for (;;) {
    UserSentMessage *s;
    {
      std::lock_guard<std::mutex> guard(q->lock);
      if (q->sent.empty()) return;
      s = q->sent.front();
      q->sent.pop_front();
    }
    UserWindow *w = UserWindowOf(s->msg.hwnd);
    LRESULT r = w ? w->proc(s->msg.hwnd, s->msg.message, s->msg.wParam, s->msg.lParam) : 0;
    std::lock_guard<std::mutex> guard(q->lock);
    s->result = r;
    s->done = true;
    q->wake.notify_all();
  }
}

bool TakeFrom(std::deque<MSG> &list, HWND filter, UINT first, UINT last, bool remove, MSG *out) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (UserWindowMatches(it->hwnd, filter) && UserInRange(it->message, first, last)) {
      *out = *it;
      if (remove) list.erase(it);
      return true;
    }
  }
  return false;
}

bool InputIsOverdue(UserQueue *q) {
  if (q->input.empty()) return false;
  if (q->postedWhileInputWaits >= kPostedBeforeInput) return true;
  return !KvaClockIsVirtual() && KvaClockRealNow() - q->inputWaitingSince >= kInputWaitMs;
}

bool TakeInput(UserQueue *q, HWND filter, UINT first, UINT last, bool remove, MSG *out) {
  if (!TakeFrom(q->input, filter, first, last, remove, out)) return false;
  if (remove) {
    q->postedWhileInputWaits = 0;
    q->inputWaitingSince = KvaClockRealNow();
  }
  return true;
}

// One look at the queue in retrieval order; q->lock is held.
bool Retrieve(UserQueue *q, HWND filter, UINT first, UINT last, bool remove, MSG *out) {
  if (InputIsOverdue(q) && TakeInput(q, filter, first, last, remove, out)) return true;
  if (TakeFrom(q->posted, filter, first, last, remove, out)) {
    if (remove && !q->input.empty()) ++q->postedWhileInputWaits;
    return true;
  }
  if (q->quit && (!filter || filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))) {
    *out = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0);
    if (remove) q->quit = false;
    return true;
  }
  if (TakeInput(q, filter, first, last, remove, out)) return true;
  if (UserFindPaint(q, filter, first, last, out)) return true;
  return UserTakeTimer(q, filter, first, last, remove, out);
}

// Looks once, with the display pumped and due alarms run first.
bool LookOnce(UserQueue *q, HWND filter, UINT first, UINT last, bool remove, MSG *out) {
  RunSentMessages(q);
  KvaClockRunDueAlarms();
  KvaDisplayPump();
  {
    std::lock_guard<std::mutex> guard(q->lock);
    if (!Retrieve(q, filter, first, last, remove, out)) return false;
    q->messageTime = out->time;
  }
  if (remove) UserNoteMessageTaken(*out);
  return true;
}

// Nothing to retrieve: present the screen, then let time pass up to the next
// timer or alarm (virtual: jump to it; real: wait for it or for a post).
void WaitIdle(UserQueue *q, HWND filter, UINT first, UINT last) {
  KvaDisplayIdle();
  uint64_t next = UINT64_MAX;
  if (UserInRange(WM_TIMER, first, last)) {
    std::lock_guard<std::mutex> guard(q->lock);
    next = UserNextTimerDue(q, filter);
  }
  next = std::min(next, KvaClockNextAlarm());
  if (KvaClockIsVirtual() && next != UINT64_MAX && next > KvaClockNow()) {
    KvaClockAdvanceTo(next);
    return;
  }
  // Real time: wait until the first instant of the due millisecond (not for
  // a number of whole milliseconds, which would wake up to 1 ms late).
  int poll = KvaDisplayPollIntervalMs();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(poll > 0 ? std::min(poll, 1000) : 1000);
  if (!KvaClockIsVirtual() && next != UINT64_MAX) deadline = std::min(deadline, KvaClockRealInstant(next));
  uint64_t present = KvaDisplayNextPresentDue();
  if (present != UINT64_MAX) deadline = std::min(deadline, KvaClockRealInstant(present));
  std::unique_lock<std::mutex> guard(q->lock);
  if (!q->sent.empty() || !q->posted.empty() || !q->input.empty() || q->quit || KvaEndRequested()) return;
  q->wake.wait_until(guard, deadline);
}

}  // namespace

UserQueue *UserCurrentQueue() {
  if (!currentQueue.queue) {
    currentQueue.queue = new UserQueue;
    QueueList &list = Queues();
    std::lock_guard<std::mutex> guard(list.lock);
    list.queues.push_back(currentQueue.queue);
    KvaEndSetWaker(WakeEveryQueue);
  }
  return currentQueue.queue;
}

void UserWakeQueue(UserQueue *q) { q->wake.notify_all(); }

// Whether key or mouse-button messages wait for the calling thread. The
// display's input is taken first (at most once a poll interval), so that
// long work asking now and then learns of a key soon after it is pressed.
// A thread that never had a queue has none.
BOOL GetInputState() {
  if (!currentQueue.queue) return FALSE;
  KvaDisplayPump();
  UserQueue *q = currentQueue.queue;
  std::lock_guard<std::mutex> guard(q->lock);
  for (const MSG &m : q->input) {
    bool key = m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST;
    bool button = m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST && m.message != WM_MOUSEMOVE;
    if (key || button) return TRUE;
  }
  return FALSE;
}

void UserQueueInput(UserWindow *target, const MSG &msg) {
  UserQueue *q = target->queue;
  std::lock_guard<std::mutex> guard(q->lock);
  if (q->input.empty()) {
    q->inputWaitingSince = KvaClockRealNow();
    q->postedWhileInputWaits = 0;
  }
  // Consecutive mouse moves to one window merge into the latest, as on Win32.
  if (msg.message == WM_MOUSEMOVE && !q->input.empty() && q->input.back().message == WM_MOUSEMOVE &&
      q->input.back().hwnd == msg.hwnd) {
    q->input.back() = msg;
  } else if (q->input.size() < kMaxPostedMessages) {
    q->input.push_back(msg);
  }
  q->wake.notify_all();
}

// Calls the window procedure directly on the window's own thread; from
// another thread the message waits in the window's queue until its thread
// next looks at it.
LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  UserWindow *w = UserWindowOf(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (w->queue == currentQueue.queue) return w->proc(hWnd, Msg, wParam, lParam);
  UserQueue *q = w->queue;
  UserSentMessage s{MakeMessage(hWnd, Msg, wParam, lParam), 0, false};
  std::unique_lock<std::mutex> guard(q->lock);
  q->sent.push_back(&s);
  q->wake.notify_all();
  q->wake.wait(guard, [&] { return s.done; });
  return s.result;
}

// Posts to a window's queue, or to the calling thread's for a null window.
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  UserQueue *q;
  MSG m = MakeMessage(hWnd, Msg, wParam, lParam);
  if (!hWnd) {
    q = UserCurrentQueue();
  } else {
    std::lock_guard<std::mutex> guard(User().lock);
    q = QueueOfWindow(hWnd);
  }
  if (!q) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(q->lock);
  if (q->posted.size() >= kMaxPostedMessages) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  q->posted.push_back(m);
  q->wake.notify_all();
  return TRUE;
}

void PostQuitMessage(int nExitCode) {
  UserQueue *q = UserCurrentQueue();
  std::lock_guard<std::mutex> guard(q->lock);
  q->quit = true;
  q->quitCode = nExitCode;
}

// Waits for the next message; FALSE for WM_QUIT, -1 for a bad window filter.
BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) return -1;
  if (hWnd && hWnd != reinterpret_cast<HWND>(static_cast<intptr_t>(-1)) && !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  UserQueue *q = UserCurrentQueue();
  EndThreadOnRequest(q);
  while (!LookOnce(q, hWnd, wMsgFilterMin, wMsgFilterMax, true, lpMsg)) {
    WaitIdle(q, hWnd, wMsgFilterMin, wMsgFilterMax);
    EndThreadOnRequest(q);
    if (hWnd && hWnd != reinterpret_cast<HWND>(static_cast<intptr_t>(-1)) && !IsWindow(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
  }
  return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (!lpMsg) return FALSE;
  return LookOnce(UserCurrentQueue(), hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0,
                  lpMsg)
             ? TRUE
             : FALSE;
}

// Hands a message to its window procedure; a WM_TIMER that carries a timer
// procedure goes to that procedure instead.
LRESULT DispatchMessageA(const MSG *lpMsg) {
  if (!lpMsg) return 0;
  if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
    // Only the procedure of a live timer is called, never an address that
    // somebody posted in a WM_TIMER of their own.
    auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
    if (UserTimerProcIsLive(lpMsg->hwnd, lpMsg->wParam, proc)) {
      proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
    }
    return 0;
  }
  UserWindow *w = UserWindowOf(lpMsg->hwnd);
  if (!w) return 0;
  return w->proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

DWORD GetMessageTime() { return UserCurrentQueue()->messageTime; }

// Empties the calling thread's queue: messages, timers and the quit flag.
void UserResetQueue() {
  UserQueue *q = UserCurrentQueue();
  std::lock_guard<std::mutex> guard(q->lock);
  q->posted.clear();
  q->input.clear();
  q->timers.clear();
  q->quit = false;
  q->quitCode = 0;
  q->postedWhileInputWaits = 0;
}
