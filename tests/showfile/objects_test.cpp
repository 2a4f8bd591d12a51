// The applet object store: arrays, numbering, lookup, and the two memory
// helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "showfile/format.h"
#include "showfile/objects.h"
#include "support/savers.h"

namespace {

// The memory is movable, so it has to be locked to get a pointer and unlocked again before the
// handle is passed on.
HGLOBAL Data(BYTE fill, size_t size = 4) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  BYTE *p = static_cast<BYTE *>(GlobalLock(h));
  std::memset(p, fill, size);
  GlobalUnlock(h);
  return h;
}

// An array of records carrying 'numbers' (0 as data means "no data").
struct ObjectArray {
  // The array starts as a null handle with a count of 0. AddAppletObject creates it with the first
  // record and updates both variables as it grows.
  HGLOBAL array = nullptr;
  DWORD count = 0;
  explicit ObjectArray(const std::vector<DWORD> &numbers, int withoutDataAt = -1) {
    for (size_t i = 0; i < numbers.size(); ++i) {
      APPLETOBJECT o = {};
      o.objectType = TAG_PICT;
      o.number = numbers[i];
      // The record keeps the handle as a 32-bit number, and 0 stands for no data. Each block is
      // filled with its own index.
      o.objectData = int(i) == withoutDataAt ? 0 : HandleToULong(Data(BYTE(i)));
      EXPECT_EQ(AddAppletObject(&array, &count, &o), 1);
    }
  }
  // The data blocks are freed before the array, because their handles are read from it. A record
  // without data is passed over here and does not end the loop.
  ~ObjectArray() {
    for (DWORD i = 0; i < count; ++i) {
      APPLETOBJECT o;
      HGLOBAL d = GetAppletObject(array, i, &o);
      if (d) GlobalFree(d);
    }
    if (array) GlobalFree(array);
  }
};

}  // namespace

TEST(AppletObjects, AddingThreeGivesOneArrayInOrder) {
  ObjectArray a({5, 9, 2});
  EXPECT_EQ(a.count, 3u);
  // Three records of 32 bytes each, with no spare room at the end.
  EXPECT_EQ(GlobalSize(a.array), 96u);
  APPLETOBJECT o;
  const DWORD numbers[] = {5, 9, 2};
  for (DWORD i = 0; i < 3; ++i) {
    ASSERT_NE(GetAppletObject(a.array, i, &o), nullptr);
    EXPECT_EQ(o.number, numbers[i]);
  }
  o.number = 44;
  EXPECT_EQ(PutAppletObject(a.array, 1, &o), 1);
  APPLETOBJECT back;
  GetAppletObject(a.array, 1, &back);
  EXPECT_EQ(back.number, 44u);
  EXPECT_EQ(PutAppletObject(nullptr, 0, &o), 0);
  EXPECT_EQ(GetAppletObject(nullptr, 0, &o), nullptr);
}

TEST(AppletObjects, NewNumberIsTheLowestFree) {
  struct CASE {
    std::vector<DWORD> numbers;
    int withoutDataAt;
    int result;
    DWORD number;
  } cases[] = {
      {{}, -1, 1, 1},
      {{1, 2, 4}, -1, 1, 3},
      {{2, 3}, -1, 1, 1},
      {{4, 3, 2, 1}, -1, 1, 5},  // found only by restarting the scan
      {{1, 2}, 1, 0, 0},         // a record without data stops the scan
  };
  for (const CASE &c : cases) {
    ObjectArray a(c.numbers, c.withoutDataAt);
    HGLOBAL data = Data(1, 10);
    APPLETOBJECT o;
    // Only fills in the record; the array and its count stay as they are. The record refers to the
    // very handle passed in, not to a copy, so the test still has to free that handle itself.
    EXPECT_EQ(MakeNewAppletObject(&o, a.array, a.count, data, TAG_WAVE), c.result);
    if (c.result) {
      EXPECT_EQ(o.number, c.number);
      EXPECT_EQ(o.objectType, TAG_WAVE);
      EXPECT_EQ(o.dataSize, 10u);
      EXPECT_EQ(ObjectData(&o), data);
    }
    GlobalFree(data);
  }
}

TEST(AppletObjects, NoNumberLeftFails) {
  std::vector<DWORD> all;
  // Fills in the numbers from kMaxObjectNumber down to 1, so every number is taken and each
  // candidate is met only after the higher ones.
  for (DWORD n = 1; n <= kMaxObjectNumber; ++n) all.push_back(kMaxObjectNumber + 1 - n);
  ObjectArray a(all);
  APPLETOBJECT o;
  EXPECT_EQ(MakeNewAppletObject(&o, a.array, a.count, nullptr, TAG_PICT), 0);
}

TEST(AppletObjects, LookupFindsTheFirstAndStopsAtMissingData) {
  ObjectArray a({3, 8, 8, 0, 12}, 3);
  APPLETOBJECT o;
  ASSERT_EQ(FindNumberedAppletObject(&o, a.array, LONG(a.count), 8), 1);
  APPLETOBJECT first;
  // Records 1 and 2 both carry number 8, so the data handle is what shows that the first of them
  // was found.
  EXPECT_EQ(ObjectData(&o), GetAppletObject(a.array, 1, &first));
  EXPECT_EQ(FindNumberedAppletObject(&o, a.array, LONG(a.count), 12), 0);  // behind the record without data
  // The record held number 8 from the lookup before, so the 0 shows that a failed lookup clears
  // it.
  EXPECT_EQ(o.number, 0u);                                                 // cleared
  EXPECT_EQ(FindNumberedAppletObject(&o, a.array, 0, 3), 0);
  EXPECT_EQ(FindNumberedAppletObject(&o, a.array, LONG(a.count), 99), 0);
}

TEST(DuplicateObject, CopiesSizeAndBytes) {
  HGLOBAL a = Data(0x3C, 1000);
  HGLOBAL b = DuplicateObject(a);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b, a);
  EXPECT_EQ(GlobalSize(b), 1000u);
  const BYTE *p = static_cast<const BYTE *>(GlobalLock(b));
  EXPECT_EQ(p[0], 0x3C);
  EXPECT_EQ(p[999], 0x3C);
  GlobalUnlock(b);
  GlobalFree(a);
  GlobalFree(b);
  EXPECT_EQ(DuplicateObject(nullptr), nullptr);
}

TEST(WriteObject, WritesTheWholeBlockOrLeavesNoFile) {
  HGLOBAL data = Data(0x42, 3000);
  std::string path = WriteTempFile(Bytes(), "object");
  ASSERT_EQ(WriteObject(nullptr, path.c_str(), data), 1);
  FILE *f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // The buffer is larger than the 3000 bytes expected, so a file with anything extra at its end
  // would make the read return more.
  Bytes back(4000);
  EXPECT_EQ(std::fread(back.data(), 1, back.size(), f), 3000u);
  std::fclose(f);
  EXPECT_EQ(back[2999], 0x42);
  RemoveTempFile(path);

  // The directories in this path do not exist, so the file cannot be created and WriteObject has
  // to report 0.
  std::string missing = path + ".d/none/file.mid";
  EXPECT_EQ(WriteObject(nullptr, missing.c_str(), data), 0);
  EXPECT_EQ(std::fopen(missing.c_str(), "rb"), nullptr);
  GlobalFree(data);
}
