#include "common/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace bramble {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesOnceWhateverHappensToIt) {
  int fd = -1;
  {
    UniqueFd owner(OpenNull());
    fd = owner.get();
    ASSERT_TRUE(owner);
    EXPECT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd)) << "closed when the owner goes";

  UniqueFd first(OpenNull());
  fd = first.get();
  UniqueFd second(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_EQ(second.get(), fd);
  UniqueFd third;
  third = std::move(second);
  EXPECT_EQ(third.get(), fd);
  EXPECT_TRUE(IsOpen(fd)) << "a move closes nothing";
  third.reset(OpenNull());
  EXPECT_FALSE(IsOpen(fd)) << "reset closes the one it held";

  const int kept = third.release();
  EXPECT_FALSE(third);
  EXPECT_TRUE(IsOpen(kept)) << "release gives it up unclosed";
  ::close(kept);

  UniqueFd closed(OpenNull());
  fd = closed.get();
  EXPECT_TRUE(closed.close());
  EXPECT_FALSE(closed);
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_TRUE(closed.close()) << "nothing left to close";

  EXPECT_FALSE(UniqueFd(-1)) << "a failed open is no descriptor";
}

}  // namespace
}  // namespace bramble
