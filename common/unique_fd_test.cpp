/*
 * Checks against real descriptors that an owner closes what it holds when it is destroyed, reset
 * or assigned to, and closes nothing it has given up.
 */
#include "common/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <utility>

namespace bramble {
namespace {

// F_GETFD fails on a number that is not open, and changes nothing.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesWhatItHoldsOnceAndOnlyThat) {
  int fd = OpenNull();
  { const UniqueFd owner(fd); }
  EXPECT_FALSE(IsOpen(fd)) << "the destructor closes";

  fd = OpenNull();
  UniqueFd kept(fd);
  const int released = kept.release();
  EXPECT_EQ(released, fd);
  EXPECT_EQ(kept.get(), -1);
  kept.reset();
  EXPECT_TRUE(IsOpen(fd)) << "a released descriptor is not closed";

  // Opened while fd is still open, so the two numbers differ.
  const int other = OpenNull();
  kept.reset(fd);
  kept.reset(other);
  EXPECT_FALSE(IsOpen(fd)) << "reset closes the old one";
  EXPECT_TRUE(IsOpen(other));

  UniqueFd moved(std::move(kept));
  EXPECT_EQ(kept.get(), -1);  // NOLINT(bugprone-use-after-move): moved-from holds none
  EXPECT_EQ(moved.get(), other);
  UniqueFd assigned(OpenNull());
  // Noted before the assignment, after which get() answers with the other descriptor.
  const int replaced = assigned.get();
  assigned = std::move(moved);
  EXPECT_FALSE(IsOpen(replaced)) << "assignment closes what was held";
  EXPECT_EQ(assigned.get(), other);
  EXPECT_TRUE(IsOpen(other));
}

}  // namespace
}  // namespace bramble
