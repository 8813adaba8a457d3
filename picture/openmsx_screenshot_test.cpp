// A screenshot as openMSX takes it, of C-BIOS's start-up screen: openMSX
// headless (no window, no sound), ended by its own Tcl script once the
// picture is saved. Skipped where openMSX or C-BIOS is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/testing/temp_front_end.h"
#include "picture/cell_grid.h"
#include "picture/png_image.h"
#include "picture/render.h"

extern char** environ;

namespace bramble::picture {
namespace {

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs openMSX until it ends, at most `limit`; false if it had to be killed
// or failed.
bool RunOpenMsx(const std::filesystem::path& home, const std::filesystem::path& script,
                std::chrono::seconds limit) {
  std::vector<std::string> environment = {"HOME=" + home.string(), "SDL_VIDEODRIVER=dummy",
                                          "SDL_AUDIODRIVER=dummy"};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    if (text.rfind("HOME=", 0) != 0 && text.rfind("SDL_", 0) != 0) environment.push_back(text);
  }
  std::vector<char*> envp;
  for (auto& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = {"openmsx", "-machine", "C-BIOS_MSX2", "-script", script.string()};
  std::vector<char*> argv;
  for (auto& text : arguments) argv.push_back(text.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (home / "openmsx.log").string();
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "openmsx", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;

  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(OpenMsxScreenshot, IsDrawnInHalfBlocks) {
  if (!OnPath("openmsx")) GTEST_SKIP() << "openMSX is not installed (Debian package openmsx)";
  if (!std::filesystem::exists("/usr/share/cbios"))
    GTEST_SKIP() << "C-BIOS is not installed (Debian package cbios)";

  bramble::testing::TempFrontEnd folder;
  const std::filesystem::path home = folder.path() / "home";
  const std::filesystem::path shot = folder.path() / "shot.png";
  std::filesystem::create_directories(home);
  {
    // Four emulated seconds: C-BIOS shows its logo on a blue screen. -raw:
    // the MSX screen alone; -doublesize: 640x480, the size of a saved game's.
    std::ofstream script(folder.path() / "shot.tcl");
    script << "after time 4 { screenshot -raw -doublesize {" << shot.string() << "}; exit }\n";
  }
  ASSERT_TRUE(RunOpenMsx(home, folder.path() / "shot.tcl", std::chrono::seconds(60)))
      << bramble::testing::TempFrontEnd::ReadBytes("home/openmsx.log");

  const DecodedImage decoded = DecodePngFile(shot.string());
  ASSERT_TRUE(decoded.ok()) << DecodeErrorName(decoded.error) << ": " << decoded.message;
  ASSERT_EQ(decoded.image.width, 640);
  ASSERT_EQ(decoded.image.height, 480);
  const Rgb backdrop = decoded.image.at(0, 0);

  for (const ColourMode mode : {ColourMode::kTrueColour, ColourMode::k256}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const CellGrid grid = ScaleToCells(decoded.image, 80, 24, mode);
    ASSERT_EQ(grid.picture_columns, 64);
    ASSERT_EQ(grid.picture_rows, 24);
    EXPECT_EQ(grid.left, 8);
    const TerminalColour backdrop_cell = ToTerminal(backdrop, mode);
    // The border of the picture is the backdrop, the logo in the middle is
    // of many colours.
    for (int column = 8; column < 72; ++column) {
      EXPECT_EQ(grid.At(column, 0)->upper, backdrop_cell) << column;
      EXPECT_EQ(grid.At(column, 23)->lower, backdrop_cell) << column;
    }
    std::set<std::tuple<int, int, int, int>> colours;
    for (const Cell& cell : grid.cells) {
      colours.insert({cell.upper.rgb.r, cell.upper.rgb.g, cell.upper.rgb.b, cell.upper.index});
    }
    EXPECT_GE(colours.size(), 5u);
    const std::string out = RenderPicture(grid, 0, 0);
    EXPECT_NE(out.find("\xE2\x96\x80"), std::string::npos);
  }
}

}  // namespace
}  // namespace bramble::picture
