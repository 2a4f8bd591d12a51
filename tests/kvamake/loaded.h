// A saver loaded by the player's own loader into a block index, for tests that
// look at what a build stored.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "showfile/blocks.h"
#include "showfile/container.h"

struct Loaded {
  HWND list = CreateWindowExA(0, "LISTBOX", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  BLOCKSET set{};
  int ok = 0;
  explicit Loaded(const std::filesystem::path &p) { ok = LoadScrFile(list, &set, p.string().c_str()); }
  ~Loaded() {
    for (int i = 0, n = Count(); i < n; i++) FreeBlock(list, i);
    DestroyWindow(list);
  }
  Loaded(const Loaded &) = delete;
  Loaded &operator=(const Loaded &) = delete;
  int Count() { return static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0)); }
  BLOCK Get(int i) {
    BLOCK b{};
    EXPECT_EQ(GetBlock(list, i, &b), 1);
    return b;
  }
};
