// The heap and byte helpers: overlap handling and contents kept on resize.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MemMove, OverlappingCopiesKeepTheSourceBytes) {
  struct Case {
    size_t dst, src, n;
    const char* expected;
  };
  const Case cases[] = {
      {2, 0, 6, "ababcdefijkl"},   // dst above src: must copy back to front
      {0, 2, 6, "cdefghghijkl"},   // dst below src: front to back
      {3, 3, 4, "abcdefghijkl"},   // same place
      {0, 6, 0, "abcdefghijkl"},   // nothing
  };
  for (const Case& c : cases) {
    char text[] = "abcdefghijkl";
    MemMove(text + c.dst, text + c.src, c.n);
    EXPECT_STREQ(text, c.expected) << c.dst << " " << c.src << " " << c.n;
  }
}

TEST(MemEqual, TrueOnlyWhenAllBytesAgree) {
  EXPECT_TRUE(MemEqual("abc", "abc", 3));
  EXPECT_FALSE(MemEqual("abc", "abd", 3));
  EXPECT_TRUE(MemEqual("abc", "abd", 2));
  EXPECT_FALSE(MemEqual("\x80", "\x7F", 1));   // no ordering, just "different"
  EXPECT_TRUE(MemEqual("x", "y", 0));
}

TEST(MemRealloc, KeepsContentsAndAllocatesFromNothing) {
  char* p = static_cast<char*>(MemRealloc(nullptr, 16));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; i++) p[i] = static_cast<char>('A' + i);
  p = static_cast<char*>(MemRealloc(p, 100000));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 16), "ABCDEFGHIJKLMNOP");
  p = static_cast<char*>(MemRealloc(p, 4));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 4), "ABCD");
  MemFree(p);
  MemFree(nullptr);   // ignored
}

TEST(MemWipe, ClearsEveryByte) {
  char secret[32];
  MemFill(secret, 'S', sizeof(secret));
  MemWipe(secret, sizeof(secret));
  for (char c : secret) EXPECT_EQ(c, 0);
}

}  // namespace
