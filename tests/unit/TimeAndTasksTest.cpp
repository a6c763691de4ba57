#include <gtest/gtest.h>

#include "platform/task/Future.h"

namespace tf {
namespace {

TEST(WhenAny, FirstToCompleteWinsAndTheLoserIsDropped) {
  Promise<int> a;
  Promise<void> b;
  auto any = WhenAny(a.GetFuture(), b.GetFuture());
  EXPECT_FALSE(any.Done());
  b.Resolve();
  ASSERT_TRUE(any.Done());
  EXPECT_EQ(any.Get().Value(), 1);
  a.Resolve(5);
  EXPECT_EQ(any.Get().Value(), 1);
}

}  // namespace
}  // namespace tf
