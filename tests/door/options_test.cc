/*
 * Feeds argument lists to parseCommandLine() and checks the action, the options and the arguments
 * left over in rest, then checks the help text of usageText(). Both are called directly, with no
 * door behind them, and each case stands on its own. The parser is expected to report what it does
 * not know through Action::Error or unknownCharset, which the tests read back from the returned
 * CommandLine.
 */
#include "door/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wishlizt {
namespace {

using Action = CommandLine::Action;

TEST(CommandLineOptions, OnlyAtTheFrontAndEndedByDoubleDash) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Action action;
    std::vector<std::string> rest;
  };
  const Case cases[] = {
      {"no arguments: local mode", {}, Action::Run, {}},
      {"a drop file alone", {"/bbs/node1/DOOR.SYS"}, Action::Run, {"/bbs/node1/DOOR.SYS"}},
      {"options, then the drop file", {"--charset=utf8", "--node", "3", "DOOR.SYS"}, Action::Run, {"DOOR.SYS"}},
      {"after the drop file nothing is an option", {"DOOR.SYS", "--help"}, Action::Run, {"DOOR.SYS", "--help"}},
      {"a path that starts with a dash", {"--", "-odd/DOOR.SYS"}, Action::Run, {"-odd/DOOR.SYS"}},
      {"a lone dash is a path", {"-"}, Action::Run, {"-"}},
      {"help", {"--help"}, Action::Help, {}},
      {"version", {"--version", "DOOR.SYS"}, Action::Version, {"DOOR.SYS"}},
      {"unknown option", {"--frobnicate", "DOOR.SYS"}, Action::Error, {}},
      {"a value missing at the end", {"--log"}, Action::Error, {}},
  };
  // For Action::Error the leftover arguments are not compared, so the empty lists in those rows
  // promise nothing.
  for (const Case& c : cases) {
    const CommandLine line = parseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action) << c.what;
    if (c.action != Action::Error) {
      EXPECT_EQ(line.rest, c.rest) << c.what;
    }
  }
}

TEST(CommandLineOptions, CharsetNamesInAnyCase) {
  struct Case {
    const char* value;
    Charset charset;
    bool known;
  };
  const Case cases[] = {
      {"utf8", Charset::Utf8, true},        {"UTF-8", Charset::Utf8, true}, {"cp437", Charset::Cp437, true},
      {"IBM437", Charset::Cp437, true},     {"Auto", Charset::Auto, true},  {"us-ascii", Charset::Cp437, false},
      {"cbm-ascii", Charset::Cp437, false}, {"", Charset::Cp437, false},
  };
  // An unknown name does not fail the parse: the charset becomes Cp437 and unknownCharset is
  // filled for a later warning. An empty value counts as unknown too.
  for (const Case& c : cases) {
    const CommandLine line = parseCommandLine({std::string("--charset=") + c.value});
    EXPECT_EQ(line.options.charset, c.charset) << c.value;
    EXPECT_EQ(!line.options.unknownCharset.has_value(), c.known) << c.value;
  }
  const CommandLine spaced = parseCommandLine({"--charset", "utf-8", "--log=/tmp/x.log", "--sysop-shell"});
  EXPECT_EQ(spaced.options.charset, Charset::Utf8);
  EXPECT_EQ(spaced.options.logFile, "/tmp/x.log");
  EXPECT_TRUE(spaced.options.sysopShell);
}

// The program's own sentence opens the help, wrapped with the library's so
// that no line runs past 80 columns whatever its length.
TEST(UsageText, TheProgramsNameAndDescriptionOpenIt) {
  const std::string help = usageText("notes", "A door that keeps one note.");
  EXPECT_EQ(help.substr(0, help.find("\n\nOptions:")),
            "Usage: notes [OPTIONS] [--] [DROPFILE]\n"
            "A door that keeps one note. Without DROPFILE it runs in local mode on the\n"
            "sysop's terminal.");
  const std::string longer =
      usageText("x", "A door whose description alone is a little longer than a line of the terminal holds.");
  size_t start = 0;
  // Each line is measured without its newline, so exactly 80 characters still pass.
  for (size_t end = longer.find('\n'); end != std::string::npos; end = longer.find('\n', start = end + 1)) {
    EXPECT_LE(end - start, 80u) << longer.substr(start, end - start);
  }
  // The description has 84 characters. Up to "terminal" it fills 77, and " holds." would make 84,
  // so the break falls there and the library's own sentence follows on the same line.
  EXPECT_NE(longer.find("\nholds. Without DROPFILE"), std::string::npos) << longer;
}

}  // namespace
}  // namespace wishlizt
