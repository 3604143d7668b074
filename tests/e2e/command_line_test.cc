// The door's command line on the real binary: the usual options, and the
// drop file behind them as boards have always given it.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "door/drop_file.h"
#include "e2e/harness.h"
#include "support/run_program.h"

namespace wishlizt::e2e {
namespace {

namespace fs = std::filesystem;
using testing::runProgram;

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput) {
  const testing::ProgramResult help = runProgram(WISHLIZT_BINARY, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: wishlizt [OPTIONS] [--] [DROPFILE]\n", 0), 0u) << help.out;
  for (const char* part : {"--charset=", "--log=FILE", "--node=N", "--sysop-shell", "--version", "DOOR32.SYS",
                           "DORINFO*.DEF", "PCBOARD.SYS", "Exit status"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }

  const testing::ProgramResult version = runProgram(WISHLIZT_BINARY, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "wishlizt 1.11\n");
  EXPECT_EQ(version.err, "");
}

// Nothing runs: no drop file is read, no caller hears anything, no folder
// or log is made.
TEST(CommandLine, AnUnknownOptionIsAnErrorWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--frobnicate", "DOOR.SYS"}, "wishlizt: unknown option --frobnicate (see wishlizt --help)\n"},
      {{"-node/DOOR.SYS"}, "wishlizt: unknown option -node/DOOR.SYS (see wishlizt --help)\n"},
      {{"--log"}, "wishlizt: option --log needs a value (see wishlizt --help)\n"},
  };
  for (const Case& c : cases) {
    NodeFolder node;
    node.write("DOOR.SYS", doorSys("JANE DOE"));
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--log=" + (node.path() / "sysop.log").string());
    DoorProcess door(node.path(), args, Line::Pty);
    EXPECT_EQ(door.wait(), 2) << c.args[0];
    EXPECT_EQ(door.errors(), c.err);
    EXPECT_EQ(door.drain(50ms), "");
    EXPECT_EQ(door.received(), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(node.path()), fs::directory_iterator()), 1) << c.args[0];
  }
}

// Every kind, from its path, after options and "--"; a path that starts
// with a dash needs the "--".
TEST(CommandLine, EveryDropFileKindIsStillRecognisedAfterOptions) {
  const fs::path fixtures = fs::path(WISHLIZT_FIXTURES) / "dropfiles";
  eachAtOnce(dropFileFormats(), [&fixtures](const DropFileFormat& format) {
    // Each kind's sample is kept under its name in lower case.
    const std::string name(format.sampleName);
    std::string fixture = name;
    for (char& c : fixture) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    SCOPED_TRACE(name);
    NodeFolder node;
    node.installDemo();
    fs::create_directory(node.path() / "-node");
    fs::copy_file(fixtures / fixture, node.path() / "-node" / name);
    const fs::path log = node.path() / "sysop.log";
    DoorProcess door(node.path(),
                     {"--log=" + log.string(), "--node=7", "--charset=cp437", "--", std::string("-node/") + name});
    // Every fixture's caller can be shown the board but one, whose drop
    // file says plain text; both are the door running on that caller.
    bool running = false;
    for (int i = 0; i < 50 && !running; ++i) {
      door.drain(100ms);
      running = door.received().find("Press S to Stop") != std::string::npos ||
                door.received().find("Sorry, you need ANSI") != std::string::npos;
    }
    EXPECT_TRUE(running) << door.received() << door.errors();
    door.hangUp();
    EXPECT_EQ(door.wait(), 0);
    const std::string logged = node.read("sysop.log");
    EXPECT_EQ(logged.find("drop file"), std::string::npos) << logged;
    EXPECT_NE(logged.find(": ended: the caller's carrier was lost\n"), std::string::npos) << logged;
  });
}

}  // namespace
}  // namespace wishlizt::e2e
