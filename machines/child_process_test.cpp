// RunChild on small sh programs: how each way of ending is told, and that
// nothing of the program (nor a descriptor) is left once it returns.
#include "machines/child_process.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/scoped_signal_action.h"
#include "common/testing/open_descriptors.h"
#include "common/testing/temp_front_end.h"

namespace bramble::machines {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Whether process PID still runs (a zombie has ended), looked at for up to
// two seconds: the kernel or the reaper may take a moment.
bool StillRuns(pid_t pid) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t name_end = line.rfind(')');
    if (name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'Z')
      return false;
    if (std::chrono::steady_clock::now() > give_up) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
}

pid_t PidIn(const char* file) {
  pid_t pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

// kWhenReady: the stop flag is raised once the script has made the file
// "ready" (its traps set, its processes started).
enum class Stop { kNone, kWhenReady };

struct Case {
  const char* name;
  const char* script;  // for sh -c; nullptr: a program that is not there
  // What the run asks.
  bool capture = true;
  int timeout_ms = 0;  // 0: none
  Stop stop = Stop::kNone;
  int stop_signal = SIGKILL;
  int grace_ms = 5000;
  std::size_t output_limit = std::size_t{1} << 20;
  bool own_group = true;
  // What comes of it.
  int start_error = 0;
  int exit_status = -1;
  int signal = 0;
  bool timed_out = false;
  bool stopped = false;
  std::string output = {};
  bool grandchild_killed = false;  // the script's background sleep, in grandchild.pid
};

TEST(RunChild, TellsHowTheProgramEndedAndLeavesNothingBehind) {
  const std::string big(300'000, 'x');  // more than a pipe holds
  // The background sleep holds the output open: the run still ends.
  const char* kHangs = "sleep 30 & echo $! >grandchild.pid; echo waiting; : >ready; wait";
  const Case cases[] = {
      {.name = "exits", .script = "echo out; echo err >&2", .exit_status = 0, .output = "out\nerr\n"},
      {.name = "fails", .script = "echo why; exit 3", .exit_status = 3, .output = "why\n"},
      {.name = "output not taken", .script = "echo out", .capture = false, .exit_status = 0},
      // SIGTERM is ignored and blocked here: the program has it at its default.
      {.name = "killed by a signal",
       .script = "echo dies; kill -TERM $$; echo lived",
       .signal = SIGTERM,
       .output = "dies\n"},
      {.name = "times out",
       .script = kHangs,
       .timeout_ms = 1500,
       .signal = SIGKILL,
       .timed_out = true,
       .output = "waiting\n",
       .grandchild_killed = true},
      {.name = "times out in this group",
       .script = "exec sleep 30",
       .timeout_ms = 1500,
       .own_group = false,
       .signal = SIGKILL,
       .timed_out = true},
      {.name = "output larger than a pipe",
       .script = "head -c 300000 /dev/zero | tr '\\0' x",
       .exit_status = 0,
       .output = big},
      {.name = "output past the limit",
       .script = "head -c 300000 /dev/zero | tr '\\0' x; echo done >&2",
       .output_limit = 1000,
       .exit_status = 0,
       .output = big.substr(0, 1000)},
      {.name = "not there", .script = nullptr, .start_error = ENOENT},
      {.name = "stopped by SIGTERM",
       .script = "trap 'echo told; exit 7' TERM; : >ready; while :; do sleep 0.05; done 2>/dev/null",
       .stop = Stop::kWhenReady,
       .stop_signal = SIGTERM,
       .exit_status = 7,
       .stopped = true,
       .output = "told\n"},
      {.name = "stopped, deaf to the stop signal",
       .script = "trap '' TERM; sleep 30 & echo $! >grandchild.pid; : >ready; while :; do sleep 0.05; done",
       .stop = Stop::kWhenReady,
       .stop_signal = SIGTERM,
       .grace_ms = 300,
       .signal = SIGKILL,
       .stopped = true,
       .grandchild_killed = true},
      {.name = "stopped",
       .script = kHangs,
       .stop = Stop::kWhenReady,
       .signal = SIGKILL,
       .stopped = true,
       .output = "waiting\n",
       .grandchild_killed = true},
  };
  testing::TempFrontEnd front_end;
  const ScopedSignalAction ignored(SIGTERM, SIG_IGN);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t before;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &before), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* file : {"child.pid", "group.txt", "grandchild.pid", "ready"}) fs::remove(file);
    ChildRun run;
    if (c.script != nullptr) {
      // Its id and its process group first: the fifth field of its stat line.
      run.argv = {"/bin/sh", "-c",
                  std::string("echo $$ >child.pid; cut -d' ' -f5 /proc/$$/stat >group.txt; ") + c.script};
    } else {
      run.argv = {(front_end.path() / "absent").string()};
    }
    run.capture_output = c.capture;
    run.output_limit = c.output_limit;
    if (c.timeout_ms > 0) run.timeout = milliseconds(c.timeout_ms);
    std::atomic<bool> stop{false};
    if (c.stop == Stop::kWhenReady) run.stop = &stop;
    run.stop_signal = c.stop_signal;
    run.stop_grace = milliseconds(c.grace_ms);
    run.own_group = c.own_group;

    const std::size_t descriptors = testing::OpenDescriptors();
    const auto start = std::chrono::steady_clock::now();
    std::thread stopper;
    if (c.stop == Stop::kWhenReady) {
      stopper = std::thread([&stop] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists("ready") && std::chrono::steady_clock::now() < give_up) {
          std::this_thread::sleep_for(milliseconds(5));
        }
        stop = true;
      });
    }
    const ChildEnd end = RunChild(run);
    if (stopper.joinable()) stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(testing::OpenDescriptors(), descriptors);
    EXPECT_EQ(end.start_error, c.start_error);
    EXPECT_EQ(end.started(), c.start_error == 0);
    EXPECT_EQ(end.exit_status, c.exit_status);
    EXPECT_EQ(end.signal, c.signal);
    EXPECT_EQ(end.timed_out, c.timed_out);
    EXPECT_EQ(end.stopped, c.stopped);
    EXPECT_EQ(end.output.size(), c.output.size());
    EXPECT_TRUE(end.output == c.output) << end.output.substr(0, 200);
    if (c.script == nullptr) continue;

    // Reaped: no child of this process is left to wait for.
    const pid_t child = end.pid;
    ASSERT_GT(child, 0);
    EXPECT_EQ(PidIn("child.pid"), child);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(PidIn("group.txt"), c.own_group ? child : ::getpgrp());
    if (c.grandchild_killed) {
      const pid_t grandchild = PidIn("grandchild.pid");
      ASSERT_GT(grandchild, 0);
      EXPECT_FALSE(StillRuns(grandchild));
    }
  }
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
}

TEST(RunChild, SetsTheEnvironmentAndTheFolderAsAsked) {
  testing::TempFrontEnd front_end;
  fs::create_directory("sub");
  ::setenv("BRAMBLE_CHILD_CHANGED", "before", 1);
  ::setenv("BRAMBLE_CHILD_KEPT", "kept", 1);
  ChildRun run;
  run.argv = {"/bin/sh", "-c",
              "echo \"$0 $BRAMBLE_CHILD_CHANGED $BRAMBLE_CHILD_KEPT $BRAMBLE_CHILD_NEW\"; pwd -P"};
  run.environment = {"BRAMBLE_CHILD_CHANGED=after", "BRAMBLE_CHILD_NEW=new"};
  run.folder = front_end.path() / "sub";
  run.capture_output = true;
  const ChildEnd end = RunChild(run);
  EXPECT_EQ(end.exit_status, 0);
  EXPECT_EQ(end.output, "/bin/sh after kept new\n" + fs::canonical("sub").string() + "\n");
  EXPECT_STREQ(::getenv("BRAMBLE_CHILD_CHANGED"), "before");
  ::unsetenv("BRAMBLE_CHILD_CHANGED");
  ::unsetenv("BRAMBLE_CHILD_KEPT");

  // A folder that is not there: the program is not started.
  run.folder = front_end.path() / "absent";
  EXPECT_EQ(RunChild(run).start_error, ENOENT);
}

}  // namespace
}  // namespace bramble::machines
