// Allocation-failure sweeps over the reader and the object store: each
// allocation in turn is refused, the call fails cleanly, and no memory
// handle is left behind; the growth of an expansion is geometric.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/posix/testing.h"
#include "showfile/compress.h"
#include "showfile/container.h"
#include "showfile/index_window.h"
#include "showfile/objects.h"
#include "support/savers.h"

namespace {

// Runs 'call' with the n-th allocation refused for n = 1, 2, ... until it
// succeeds; 'release' undoes a success or a partial result. Every run must
// end with as many live memory handles as before it.
void Sweep(const std::function<int()> &call, const std::function<void()> &release) {
  size_t start = KvaTestLiveHandles(HK_MEMORY);
  for (uint64_t n = 1; n < 10000; ++n) {
    KvaTestFailAllocation(n, false);
    int ok = call();
    bool refused = KvaTestAllocationFailures() > 0;
    KvaTestResetAllocationFaults();
    release();
    ASSERT_EQ(KvaTestLiveHandles(HK_MEMORY), start) << "allocation " << n;
    if (!refused) {
      EXPECT_EQ(ok, 1) << "no allocation refused, yet the call failed";
      return;
    }
  }
  FAIL() << "never succeeded";
}

}  // namespace

TEST(AllocationFailure, LoadScrFile) {
  std::string path = WriteTempFile(BuildReferenceSaver(), "sweep");
  IndexWindow w;
  Sweep([&] { return LoadScrFile(w.list, w.set, path.c_str()); }, [&] { FreeBlocks(w.parent, w.set); });
  RemoveTempFile(path);
}

// The same over loads whose pictures expand on worker threads: a refused
// allocation in any worker (or a worker, semaphore or event that cannot be
// made) still leaves nothing behind, and a load without refusals succeeds.
TEST(AllocationFailure, LoadScrFileOnWorkerThreads) {
  Bytes saver = BuildSaver([](SHOWWRITER *w) {
    IMAGEHEADER ih;
    ShowWriterDefaultImageHeader(&ih);
    for (int i = 0; i < 6; ++i) {
      Bytes dib = MakeTestDib(60 + i, 40, i % 2 ? 24 : 8, unsigned(i));
      ShowWriterAddPicture(w, &ih, dib.data(), dib.size(), 6);
    }
    Bytes a = MakeTestDib(20, 10, 4, 1), b = MakeTestDib(30, 20, 24, 2);
    SHOWOBJECT pictures[] = {{TAG_PICT, 1, a.data(), a.size()}, {TAG_PICT, 2, b.data(), b.size()}};
    APPLETHEADER ah = {};
    ShowWriterAddApplet(w, &ah, pictures, 2, nullptr, 0, "end", 4, 9);
  });
  std::string path = WriteTempFile(saver, "sweep");
  IndexWindow w;
  for (LOADOPTIONS options : {LOADOPTIONS{4, 0}, LOADOPTIONS{2, EXPAND_STREAMING}}) {
    size_t threads = KvaTestLiveHandles(HK_THREAD);
    Sweep([&] { return LoadScrFileWithOptions(w.list, w.set, path.c_str(), &options); },
          [&] { FreeBlocks(w.parent, w.set); });
    EXPECT_EQ(KvaTestLiveHandles(HK_THREAD) + KvaTestLiveHandles(HK_SEMAPHORE) + KvaTestLiveHandles(HK_EVENT),
              threads);
  }
  RemoveTempFile(path);
}

TEST(AllocationFailure, LoadHeaderBlock) {
  std::string path = WriteTempFile(BuildReferenceSaver(), "sweep");
  BLOCK head;
  std::memset(&head, 0, sizeof head);
  Sweep([&] { return LoadHeaderBlock(nullptr, &head, path.c_str(), nullptr); }, [&] { DestroyBlock(&head); });
  RemoveTempFile(path);
}

TEST(AllocationFailure, UncompressData) {
  Bytes stream = CompressForTest(MakeTestDib(300, 300, 24));
  HGLOBAL out = nullptr;
  Sweep(
      [&] {
        DWORD size = DWORD(stream.size());
        out = UncompressData(stream.data(), &size, EXPAND_DATA);
        return out != nullptr;
      },
      [&] {
        if (out) GlobalFree(out);
        out = nullptr;
      });
}

TEST(AllocationFailure, AddAppletObjectKeepsTheArrayOnFailedGrowth) {
  HGLOBAL array = nullptr;
  DWORD count = 0;
  APPLETOBJECT o = {};
  o.number = 1;
  ASSERT_EQ(AddAppletObject(&array, &count, &o), 1);
  KvaTestFailAllocation(1, false);
  o.number = 2;
  EXPECT_EQ(AddAppletObject(&array, &count, &o), 0);
  KvaTestResetAllocationFaults();
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(GlobalSize(array), 32u);
  GlobalFree(array);

  HGLOBAL data = GlobalAlloc(GHND, 10);
  size_t start = KvaTestLiveHandles(HK_MEMORY);
  KvaTestFailAllocation(1, false);
  EXPECT_EQ(DuplicateObject(data), nullptr);
  KvaTestResetAllocationFaults();
  EXPECT_EQ(KvaTestLiveHandles(HK_MEMORY), start);
  GlobalFree(data);
}

TEST(UncompressData, GrowsGeometrically) {
  // 32 MB of plain data in 8 KB steps: a few dozen allocations at most,
  // not one per step.
  Bytes data(32u << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = BYTE((i >> 10) * 7);
  Bytes stream = CompressForTest(data);
  KvaTestResetAllocationFaults();
  DWORD size = DWORD(stream.size());
  HGLOBAL out = UncompressData(stream.data(), &size, EXPAND_DATA);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(size, data.size());
  EXPECT_LE(KvaTestAllocationCount(), 16u);
  GlobalFree(out);

  // A picture is sized once, from its header.
  Bytes dib = MakeTestDib(1000, 1000, 24);
  stream = CompressForTest(dib);
  KvaTestResetAllocationFaults();
  size = DWORD(stream.size());
  out = UncompressData(stream.data(), &size, EXPAND_PICTURE);
  ASSERT_NE(out, nullptr);
  EXPECT_LE(KvaTestAllocationCount(), 2u);
  GlobalFree(out);
}
