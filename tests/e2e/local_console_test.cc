// The door in local mode on the real ncurses console, in a tmux pane: an add
// through the screen, and every kind of end (exitDoor, the error trap, the
// signals, a sysop key, a chat cut short), each giving the terminal back as
// it was found, with a shell that still reads a line.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/harness.h"

namespace wishlizt::e2e {
namespace {

enum class Ending { Add, ChooseNo, ErrorTrap, Sigterm, Sighup, ChatThenSigterm, SysopExitKey };

struct LocalCase {
  const char* name;
  Ending ending;
};
void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.name; }

// The terminal modes a program can leave behind, as tmux sees them.
const std::string kModes =
    "#{alternate_on} #{cursor_flag} #{keypad_flag} #{keypad_cursor_flag} #{insert_flag} #{origin_flag} "
    "#{wrap_flag} #{mouse_any_flag}";

bool waitForFile(const std::filesystem::path& p, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!std::filesystem::exists(p)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

pid_t doorPid(const TmuxPane& pane) {
  for (pid_t child : childrenOf(pane.shellPid())) {
    std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
    std::string name;
    comm >> name;
    if (name == "wishlizt") return child;
  }
  return -1;
}

class LocalConsole : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalConsole, EndsGiveTheTerminalBack) {
  if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  const Ending ending = GetParam().ending;
  NodeFolder node;
  node.installDemo();
  node.write("REQ.DAT", ending == Ending::ErrorTrap ? "Author 1\r\nA1\r\nAuthor 2\r\n" : sampleRequests());
  const std::string before = node.read("REQ.DAT");
  const std::string dir = node.path().string();

  // The shell waits for "go" so the modes can be read before the door runs.
  TmuxPane pane("cd '" + dir +
                "' && export LC_ALL=C.UTF-8 TERM=screen && stty -a > stty.before && echo WAITING && "
                "while [ ! -e go ]; do sleep 0.05; done; " WISHLIZT_BINARY " 2> errors; echo \"EXIT $?\" > status; "
                "stty -a > stty.after; echo AFTER-DOOR; read line; echo \"GOT $line\"; sleep 60");
  ASSERT_TRUE(pane.waitFor("WAITING")) << pane.capture();
  const std::string modesBefore = pane.format(kModes);
  node.write("go", "");

  // The sysop at the console.
  ASSERT_TRUE(pane.waitFor("to see the wishes")) << pane.capture();
  std::this_thread::sleep_for(300ms);  // keys while the screen goes out are its stop/pause keys
  pane.sendKeys("Enter");
  if (ending != Ending::ErrorTrap) {
    ASSERT_TRUE(pane.waitFor("Want to add a request?")) << pane.capture();
  }
  const auto start = std::chrono::steady_clock::now();
  switch (ending) {
    case Ending::Add:
      pane.sendKeys("Right");
      std::this_thread::sleep_for(100ms);
      pane.sendKeys("Enter");
      ASSERT_TRUE(pane.waitFor("Describe your request:")) << pane.capture();
      pane.sendKeys("-l 'From the console'");
      ASSERT_TRUE(pane.waitFor("From the console")) << pane.capture();
      pane.sendKeys("Enter");
      break;
    case Ending::ChooseNo: pane.sendKeys("Enter"); break;
    case Ending::ErrorTrap: break;
    case Ending::Sigterm: kill(doorPid(pane), SIGTERM); break;
    case Ending::Sighup: kill(doorPid(pane), SIGHUP); break;
    case Ending::ChatThenSigterm:
      pane.sendKeys("M-c");
      ASSERT_TRUE(pane.waitFor("Sysop Chat Mode Entered...")) << pane.capture();
      pane.sendKeys("-l 'hello caller'");
      ASSERT_TRUE(pane.waitFor("hello caller")) << pane.capture();
      kill(doorPid(pane), SIGTERM);
      break;
    case Ending::SysopExitKey: pane.sendKeys("M-x"); break;
  }
  ASSERT_TRUE(waitForFile(node.path() / "status", 10s)) << pane.capture();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(node.read("status"), "EXIT 0\n") << node.read("errors");
  if (ending == Ending::Sigterm || ending == Ending::Sighup || ending == Ending::ChatThenSigterm) {
    EXPECT_LT(took.count(), 2500) << "ms from the signal to the door's exit";
  }

  ASSERT_TRUE(pane.waitFor("AFTER-DOOR")) << pane.capture();
  EXPECT_EQ(pane.format(kModes), modesBefore) << "alternate screen, cursor, keypad, insert, origin, wrap, mouse";
  EXPECT_EQ(node.read("stty.after"), node.read("stty.before"));
  pane.sendKeys("-l 'typed line'");
  pane.sendKeys("Enter");
  EXPECT_TRUE(pane.waitFor("GOT typed line")) << pane.capture();

  if (ending == Ending::Add) {
    EXPECT_EQ(node.read("REQ.DAT"), before.substr(before.find("Author 2")) + "Unknown\r\nFrom the console\r\n");
  } else {
    EXPECT_EQ(node.read("REQ.DAT"), before);
  }
  if (ending == Ending::ErrorTrap) {
    // Held while the screen was up, then given once, after it.
    const std::string errors = node.read("errors");
    EXPECT_NE(errors.find("REQ.DAT ends at line 3"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

INSTANTIATE_TEST_SUITE_P(UnderTmux, LocalConsole,
                         ::testing::Values(LocalCase{"Add", Ending::Add}, LocalCase{"ChooseNo", Ending::ChooseNo},
                                           LocalCase{"ErrorTrap", Ending::ErrorTrap},
                                           LocalCase{"Sigterm", Ending::Sigterm}, LocalCase{"Sighup", Ending::Sighup},
                                           LocalCase{"ChatThenSigterm", Ending::ChatThenSigterm},
                                           LocalCase{"SysopExitKey", Ending::SysopExitKey}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace wishlizt::e2e
