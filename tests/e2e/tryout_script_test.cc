// The telnet try-out script hands the character set and the log file to the
// door in front of the drop file, where the door takes options.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace wishlizt {
namespace {

const std::string kScript = std::string(WISHLIZT_DATA_DIR) + "/../tools/socat-node.sh";

struct Case {
  std::vector<std::string> options;
  std::string doorOptions;  // what the door gets before the drop file's path
};

TEST(TryoutScript, HandsItsDoorOptionsToTheDoorBeforeTheDropFile) {
  const Case cases[] = {
      {{}, "--"},
      {{"--charset=auto"}, "--charset=auto --"},
      {{"--charset", "utf8"}, "--charset=utf8 --"},
      {{"--log=/var/log/a b.log"}, "--log=/var/log/a b.log --"},
      {{"--log", "sysop.log", "--charset=auto"}, "--charset=auto --log=sysop.log --"},
  };
  for (const Case& c : cases) {
    testing::TempFolder board;
    // A door that notes its arguments in the folder it was started in.
    const std::string door = board.write("door", "#!/bin/sh\necho \"$*\" > args\n");
    chmod(door.c_str(), 0755);
    std::vector<std::string> args{"--socket"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(board.path().string());
    args.push_back(door);
    const testing::ProgramResult run = testing::runProgram(kScript, args);
    ASSERT_EQ(run.status, 0) << run.err;

    std::ifstream in(board.path() / "args");
    std::string got;
    std::getline(in, got);
    const std::string want = c.doorOptions + " ";
    EXPECT_EQ(got.substr(0, want.size()), want) << got;
    EXPECT_NE(got.find("/DOOR32.SYS"), std::string::npos) << got;
  }
}

// The caller's drop file is the script's alone while the door runs, and
// gone with its folder once the door has ended.
TEST(TryoutScript, TheDropFileIsPrivateAndRemovedAfterTheCall) {
  testing::TempFolder board, tmp;
  const std::string door = board.write("door", "#!/bin/sh\nfor last; do :; done\n"
                                               "echo \"$last\" > path\nstat -c %a \"${last%/*}\" \"$last\" > modes\n");
  chmod(door.c_str(), 0755);
  const std::string script = "TMPDIR=\"$1\" exec \"$2\" --socket \"$3\" \"$4\"";
  const testing::ProgramResult run =
      testing::runProgram("/bin/sh", {"-c", script, "sh", tmp.path().string(), kScript, board.path().string(), door});
  ASSERT_EQ(run.status, 0) << run.err;

  std::string path = testing::readFile((board.path() / "path").string());
  path = path.substr(0, path.find('\n'));
  EXPECT_EQ(path.substr(0, tmp.path().string().size() + 1), tmp.path().string() + "/") << path;
  EXPECT_EQ(testing::readFile((board.path() / "modes").string()), "700\n600\n");
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "the drop file's folder is removed";
}

TEST(TryoutScript, RefusesAnOptionItDoesNotKnow) {
  testing::TempFolder board;
  const testing::ProgramResult run = testing::runProgram(kScript, {"--charst=auto", board.path().string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("usage:"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace wishlizt
