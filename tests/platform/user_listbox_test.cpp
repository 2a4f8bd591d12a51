// The predefined list box as the block index uses it, and the window objects
// around it: classes, child lookup, window longs, destruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/testing.h"
#include "platform/win32.h"

namespace {

// Sends list box messages to a LISTBOX child and checks the answers, then uses the same two
// windows for child lookup, window longs, destruction and class rules. SetUp registers the owner's
// class and creates a popup with an empty list inside it, whose id is 10. SendMessageA answers
// directly, so no message loop is needed. TearDown resets the window manager, without which the
// next SetUp could not register the same class name again.
LRESULT CALLBACK PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// Send talks to the fixture's own list, while Add and Texts take a window, so that a test can
// compare a second list with it.
class ListBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PlainProc;
    // Room for two 4 byte longs, at offsets 0 and 4; the window long test depends on this size.
    wc.cbWndExtra = 8;
    wc.lpszClassName = "ListBoxTestOwner";
    ASSERT_NE(RegisterClassA(&wc), 0);
    owner = CreateWindowExA(0, "ListBoxTestOwner", "owner", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    // The owner must exist by now, as MakeList passes it as the parent. Without LBS_SORT this list
    // keeps the order of insertion.
    list = MakeList(WS_CHILD | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_HASSTRINGS, 10);
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override { KvaTestResetWindowManager(); }

  HWND MakeList(DWORD style, int id) {
    // For a child window the menu argument carries the id, which GetDlgItem later searches for.
    return CreateWindowExA(0, "LISTBOX", "", style, 0, 0, 1, 1, owner,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
  }
  LRESULT Send(UINT m, WPARAM wp = 0, LPARAM lp = 0) { return SendMessageA(list, m, wp, lp); }
  LRESULT Add(HWND to, const char *s) { return SendMessageA(to, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)); }
  // Reads the items back by index and checks on the way that LB_GETTEXT answers the length
  // LB_GETTEXTLEN gives. Texts must stay below 64 characters, the size of the buffer.
  std::vector<std::string> Texts(HWND of) {
    std::vector<std::string> out;
    LRESULT n = SendMessageA(of, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char buf[64] = {};
      EXPECT_EQ(SendMessageA(of, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf)),
                SendMessageA(of, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
      out.push_back(buf);
    }
    return out;
  }

  HWND owner = nullptr;
  HWND list = nullptr;
};

TEST_F(ListBoxTest, ItemsKeepOrderAndPointerSizedValues) {
  EXPECT_EQ(GetDlgItem(owner, 10), list);
  EXPECT_EQ(GetParent(list), owner);
  EXPECT_EQ(GetWindowLongA(list, GWL_ID), 10);
  // A third of the all-ones value is 0x55 in every byte, so a value cut to 32 bits on a 64-bit
  // build would not compare equal.
  const LPARAM big = static_cast<LPARAM>(~static_cast<ULONG_PTR>(0) / 3);  // every byte in use
  // Equal texts are separate items; each call answers the new index, 0 to 2.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Add(list, " "), i);
  EXPECT_EQ(Send(LB_SETITEMDATA, 2, big), TRUE);
  EXPECT_EQ(Send(LB_SETITEMDATA, 0, 0x1234), TRUE);
  EXPECT_EQ(Send(LB_GETITEMDATA, 2), big);
  EXPECT_EQ(Send(LB_GETITEMDATA, 0), 0x1234);
  EXPECT_EQ(Send(LB_GETITEMDATA, 1), 0);  // new items carry 0
  EXPECT_EQ(Send(LB_GETCOUNT), 3);
  // Deleting shifts the later items down and answers the remaining count.
  EXPECT_EQ(Send(LB_DELETESTRING, 0), 2);
  // The value stored at index 2 has moved to 1 together with its item.
  EXPECT_EQ(Send(LB_GETITEMDATA, 1), big);
  Send(LB_RESETCONTENT);
  EXPECT_EQ(Send(LB_GETCOUNT), 0);
  EXPECT_EQ(Send(LB_GETITEMDATA, 0), LB_ERR);
}

TEST_F(ListBoxTest, IndexesOutOfRangeAnswerLbErr) {
  Add(list, "a");
  Add(list, "b");
  char buf[8];
  // With two items the valid indexes are 0 and 1. Insertion also takes 2, the end, and -1, which
  // appends, so it is tried with 3 and -2 instead.
  struct Case {
    UINT message;
    WPARAM index;
  } cases[] = {{LB_GETITEMDATA, 2}, {LB_GETITEMDATA, WPARAM(-1)}, {LB_SETITEMDATA, 2},
               {LB_DELETESTRING, 2}, {LB_DELETESTRING, WPARAM(-1)}, {LB_GETTEXTLEN, 2},
               {LB_GETTEXT, 5},     {LB_INSERTSTRING, 3},         {LB_INSERTSTRING, WPARAM(-2)}};
  for (const Case &c : cases) {
    // LB_GETTEXT gets a writable buffer because its parameter is an output; the insertions read
    // theirs as a text.
    EXPECT_EQ(Send(c.message, c.index, reinterpret_cast<LPARAM>(c.message == LB_GETTEXT ? buf : "x")), LB_ERR)
        << std::hex << c.message << " index " << static_cast<long long>(c.index);
  }
  // The refused deletions and insertions must not have changed the list.
  EXPECT_EQ(Send(LB_GETCOUNT), 2);
}

TEST_F(ListBoxTest, InsertPlacesItemsAndTextsRoundTrip) {
  Add(list, "one");
  Add(list, "three");
  EXPECT_EQ(Send(LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>("two")), 1);
  // Index -1 appends: three items are present, so the new one lands at 3.
  EXPECT_EQ(Send(LB_INSERTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("four")), 3);
  EXPECT_EQ(Send(LB_INSERTSTRING, 4, reinterpret_cast<LPARAM>("five")), 4);  // == count: the end
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"one", "two", "three", "four", "five"}));
  EXPECT_EQ(Send(LB_GETTEXTLEN, 2), 5);
}

TEST_F(ListBoxTest, SortedListsSortWithoutCaseOnlyWhenAsked) {
  HWND sorted = MakeList(WS_CHILD | LBS_SORT | LBS_HASSTRINGS, 11);
  const char *words[] = {"pear", "Apple", "banana", "apple"};
  for (const char *w : words) {
    Add(sorted, w);
    Add(list, w);
  }
  // Without case the two spellings of apple are equal, and the one added first stands in front.
  EXPECT_EQ(Texts(sorted), (std::vector<std::string>{"Apple", "apple", "banana", "pear"}));
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"pear", "Apple", "banana", "apple"}));
  // LB_ADDSTRING answers the sorted position; LB_INSERTSTRING does not sort.
  EXPECT_EQ(Add(sorted, "b"), 2);
  // "zzz" would sort last, so the answer 0 shows that the given index was used.
  EXPECT_EQ(SendMessageA(sorted, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("zzz")), 0);
}

TEST_F(ListBoxTest, ItemThatCannotBeHadIsLbErrSpace) {
  Add(list, "kept");
  KvaTestFailAllocation(1, false);
  EXPECT_EQ(Add(list, "lost"), LB_ERRSPACE);
  KvaTestResetAllocationFaults();
  EXPECT_EQ(Texts(list), std::vector<std::string>{"kept"});
  // Index 1 shows that the failed addition left no empty item behind.
  EXPECT_EQ(Add(list, "next"), 1);
}

TEST_F(ListBoxTest, WindowLongsAndExtraBytes) {
  // The call answers the previous value, which is 0 for a new window.
  EXPECT_EQ(SetWindowLongA(owner, GWL_USERDATA, 0x5150), 0);
  EXPECT_EQ(SetWindowLongA(owner, GWL_USERDATA, 77), 0x5150);
  EXPECT_EQ(GetWindowLongA(owner, GWL_USERDATA), 77);
  // The id is what child lookup goes by, so changing it makes the list answer to 12 and no longer
  // to 10.
  EXPECT_EQ(SetWindowLongA(list, GWL_ID, 12), 10);
  EXPECT_EQ(GetDlgItem(owner, 12), list);
  EXPECT_EQ(GetDlgItem(owner, 10), nullptr);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(list, GWL_STYLE)) & (LBS_HASSTRINGS | WS_CHILD),
            DWORD(LBS_HASSTRINGS | WS_CHILD));
  EXPECT_EQ(SetWindowLongA(owner, 4, -3), 0);  // the second of the two extra longs
  EXPECT_EQ(GetWindowLongA(owner, 4), -3);
  // 0 is also a valid stored value, so only the last error tells a failure apart; it is cleared
  // first to rule out an older one.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongA(owner, 5), 0);  // would read past the 8 extra bytes
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX));
}

TEST_F(ListBoxTest, DestroyedWindowsAreRefusedAndTakeTheirChildren) {
  Add(list, "x");
  EXPECT_FALSE(UnregisterClassA("ListBoxTestOwner", nullptr));  // a window of it still exists
  EXPECT_TRUE(DestroyWindow(owner));
  EXPECT_FALSE(IsWindow(owner));
  EXPECT_FALSE(IsWindow(list));
  // A window that is gone answers 0 and not LB_ERR, since no list box procedure runs any more.
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(GetDlgItem(owner, 10), nullptr);
  EXPECT_EQ(GetWindowLongA(owner, GWL_USERDATA), 0);
  EXPECT_FALSE(DestroyWindow(owner));
  EXPECT_EQ(KvaTestLiveHandles(HK_WINDOW), 0u);
  // The class can go now that its last window is destroyed.
  EXPECT_TRUE(UnregisterClassA("ListBoxTestOwner", nullptr));
}

TEST_F(ListBoxTest, ClassesAndCreationFailures) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "listboxtestowner";  // names compare without case
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  // A WS_CHILD window needs a parent, even when its class exists.
  EXPECT_EQ(CreateWindowExA(0, "LISTBOX", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_FALSE(UnregisterClassA("LISTBOX", nullptr));
}

}  // namespace
