/*
 * Checks that signal actions and cleanups are undone when their scope ends. The signal tests ask
 * the system for the action in force after each step instead of relying on the object's own
 * record, while the guard test counts how often its cleanup ran. No signal is raised, so the
 * handlers are empty and serve only as distinct addresses.
 */
#include "common/scoped_signal_action.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/scope_guard.h"

namespace bramble {
namespace {

extern "C" void FirstHandler(int) {}
extern "C" void SecondHandler(int) {}
extern "C" void InformedHandler(int, siginfo_t*, void*) {}

struct sigaction Current(int signal_number) {
  // With no new action given, sigaction only reports the present one.
  struct sigaction action {};
  ::sigaction(signal_number, nullptr, &action);
  return action;
}

// Nested actions on one signal come back one by one, the outermost last,
// with the flags and the kind of handler each had.
TEST(ScopedSignalAction, NestedActionsComeBackInTurn) {
  // The starting action may be inherited, so the end is compared with this and not with SIG_DFL.
  const struct sigaction before = Current(SIGUSR1);
  {
    const ScopedSignalAction outer(SIGUSR1, FirstHandler, SA_RESTART);
    ASSERT_TRUE(outer.installed());
    EXPECT_EQ(outer.previous().sa_handler, before.sa_handler);
    EXPECT_EQ(Current(SIGUSR1).sa_handler, FirstHandler);
    EXPECT_NE(Current(SIGUSR1).sa_flags & SA_RESTART, 0);
    {
      // The handler's type picks the constructor that adds SA_SIGINFO; no flags are passed here.
      const ScopedSignalAction inner(SIGUSR1, InformedHandler);
      EXPECT_EQ(Current(SIGUSR1).sa_sigaction, InformedHandler);
      EXPECT_NE(Current(SIGUSR1).sa_flags & SA_SIGINFO, 0);
      EXPECT_EQ(inner.previous().sa_handler, FirstHandler);
      {
        const ScopedSignalAction innermost(SIGUSR1, SecondHandler);
        EXPECT_EQ(Current(SIGUSR1).sa_handler, SecondHandler);
        // Neither flag carries over from the two enclosing actions.
        EXPECT_EQ(Current(SIGUSR1).sa_flags & (SA_SIGINFO | SA_RESTART), 0);
      }
      EXPECT_EQ(Current(SIGUSR1).sa_sigaction, InformedHandler);
    }
    EXPECT_EQ(Current(SIGUSR1).sa_handler, FirstHandler);
    EXPECT_NE(Current(SIGUSR1).sa_flags & SA_RESTART, 0);
    EXPECT_EQ(Current(SIGUSR1).sa_flags & SA_SIGINFO, 0);
  }
  EXPECT_EQ(Current(SIGUSR1).sa_handler, before.sa_handler);
  EXPECT_EQ(Current(SIGUSR1).sa_flags & (SA_SIGINFO | SA_RESTART),
            before.sa_flags & (SA_SIGINFO | SA_RESTART));
}

// A signal that cannot be caught keeps its action, and nothing is restored.
TEST(ScopedSignalAction, ASignalThatCannotBeCaughtIsLeftAlone) {
  // The system refuses a new action for SIGKILL but still answers the query Current makes.
  const ScopedSignalAction refused(SIGKILL, FirstHandler);
  EXPECT_FALSE(refused.installed());
  EXPECT_EQ(Current(SIGKILL).sa_handler, SIG_DFL);
}

TEST(ScopeGuard, CleansUpOnEveryWayOutUnlessDismissed) {
  int cleanups = 0;
  {
    ScopeGuard guard([&] { ++cleanups; });
  }
  EXPECT_EQ(cleanups, 1);
  try {
    ScopeGuard guard([&] { ++cleanups; });
    // Unwinding destroys the guard before the catch block is entered, which brings the count from
    // 1 to 2.
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(cleanups, 2);
  {
    ScopeGuard guard([&] { ++cleanups; });
    guard.Dismiss();
  }
  EXPECT_EQ(cleanups, 2);
}

}  // namespace
}  // namespace bramble
