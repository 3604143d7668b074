/*
 * Checks how the nuke level is taken from the bytes of WISH.CFG and how a caller's level is
 * compared with it. The parse tests hand byte strings straight to parseBoardConfig; the read tests
 * write real files and go through readBoardConfig, where block ends and file size come into play.
 * For the gigabyte files the reader runs in a forked child under an address-space limit, and its
 * outcome comes back as text through a pipe. The last test needs no file: it sets two levels and
 * asks for the right.
 */
#include "board/config.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/temp_folder.h"

namespace wishlizt {
namespace {

using testing::TempFolder;

// The longest item the parser accepts; one byte more throws. Inputs are built from it, so they
// stay right at the edge if the bound changes.
const size_t kMax = kMaxConfigItemBytes;

TEST(BoardConfigParse, TheFirstItemIsTheLevel) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string level;
  };
  // Blanks around an unquoted item go, blanks inside it or between quotes stay. A line of blanks
  // is skipped, but a comma is enough to make an empty item, so "  , 100" gives "" and not "100".
  // The bound counts the item without its trailing blanks: kMax + 9 blanks before a comma still
  // give "100".
  const Case cases[] = {
      {"level, comma, comment", "100, the sysop's level\r\nmore\r\n", "100"},
      {"blanks before", "   100\r\n", "100"},
      {"a tab before", "\t100\r\n", "100"},
      {"blanks before the comma", "100  \t, x\r\n", "100"},
      {"blanks before the line end", "100   \r\n", "100"},
      {"no line end", "100", "100"},
      {"bare LF", "100\nx", "100"},
      {"quoted: commas and blanks kept", "  \" 1,00 \" , x\r\n", " 1,00 "},
      {"quoted without its closing quote", "\"100, x\r\n200\r\n", "100, x"},
      {"empty lines before it are skipped", "\r\n   \r\n\n200,x\r\n", "200"},
      {"leading zero kept", "0100\r\n", "0100"},
      {"an empty item", ", no level\r\n", ""},
      {"an empty quoted item", "\"\"\r\n", ""},
      {"over 255 bytes, kept whole", std::string(300, '7') + "\r\n", std::string(300, '7')},
      {"an item of the longest kept", std::string(kMax, '7'), std::string(kMax, '7')},
      {"blanks inside it kept", "1 \t 0,x", "1 \t 0"},
      {"endless blanks before the comma dropped", "100" + std::string(kMax + 9, ' ') + ",x", "100"},
      {"a blank line, then blanks and a comma", "\r\n  , 100\r\n", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseBoardConfig(c.bytes, "WISH.CFG").nukeLevel, c.level) << c.what;
  }
}

TEST(BoardConfigParse, NoItemOrAnEndlessOneIsARunTimeFailure) {
  const std::string tooLong = "WISH.CFG: its first item is longer than " + std::to_string(kMax) + " bytes";
  struct Case {
    std::string bytes;
    std::string says;
  };
  const Case cases[] = {
      {"", "WISH.CFG is empty"},
      {"\r\n", "WISH.CFG is empty"},
      {"  \r\n\t\r\n", "WISH.CFG is empty"},
      {std::string(kMax + 1, '7'), tooLong},
      {"\"" + std::string(kMax + 1, '7'), tooLong},
      {"100" + std::string(kMax, ' ') + "1", tooLong},  // blanks the last byte makes the item's
  };
  for (const Case& c : cases) {
    try {
      parseBoardConfig(c.bytes, "WISH.CFG");
      // A parse that returns normally would otherwise pass unnoticed, as the message is only
      // checked in the catch.
      ADD_FAILURE() << "no failure for " << c.bytes.size() << " bytes";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.says);
    }
  }
}

// The file is read in blocks: an item across a block's end is whole, and
// what follows the item is never read.
TEST(BoardConfigRead, BlocksMakeNoDifference) {
  TempFolder folder;
  struct Case {
    std::string bytes;
    std::string level;
  };
  // The items lie around offset 8192. In the first case 100 starts exactly there; in the second "1
  // 2 3" covers bytes 8189 to 8193; in the third the opening quote is byte 8191 and its text
  // begins at 8192.
  const Case cases[] = {
      {std::string(8190, '\n') + "  100  , x\r\n", "100"},
      {std::string(8189, ' ') + "1 2 3\r\n", "1 2 3"},
      {"\r" + std::string(8190, '\n') + "\"1,0\"", "1,0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readBoardConfig(folder.write("WISH.CFG", c.bytes)).nukeLevel, c.level) << c.bytes.size() << " bytes";
  }
  EXPECT_THROW(readBoardConfig((folder.path() / "none").string()), std::runtime_error);
}

// What a child read from `path` under an address space of 256 MB more than
// it holds now: "level:" and the level, "failed:" and why, or "died" when
// it could not say.
std::string readUnderMemoryLimit(const std::string& path) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    // From what it holds already: a sanitizer's reserved shadow counts too.
    long long heldKb = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmSize:", 0) == 0) heldKb = std::atoll(line.c_str() + 7);
    }
    // VmSize is in kilobytes. A process holding 100000 kB gets 102400000 + 268435456 = 370835456
    // bytes, far too few to take in a gigabyte file whole.
    const rlim_t bound = static_cast<rlim_t>(heldKb) * 1024 + (256ULL << 20);
    const rlimit limit{bound, bound};
    std::string said;
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
      said = "failed:setrlimit";
    } else {
      // An allocation refused by the limit throws std::bad_alloc, which is caught here too and
      // reported as a failure.
      try {
        said = "level:" + readBoardConfig(path).nukeLevel;
      } catch (const std::exception& e) {
        said = std::string("failed:") + e.what();
      }
    }
    if (write(out[1], said.data(), said.size()) < 0) _exit(2);
    // _exit and not exit: the child must not run the parent's exit handlers or flush the output
    // buffers it inherited from it.
    _exit(0);
  }
  // The parent has to drop its own write end first, or the read loop would never see the end of
  // the pipe and would hang.
  close(out[1]);
  std::string said;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? said : "died";
}

TEST(BoardConfigRead, AGigabyteFileIsReadInBoundedMemory) {
  constexpr off_t kGigabyte = off_t{1} << 30;
  TempFolder folder;
  // A gigabyte of line ends before the item: real bytes, as a sparse file
  // holds none.
  const std::string newlines = folder.write("newlines", "");
  {
    const int fd = ::open(newlines.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string chunk(1 << 20, '\n');
    for (off_t done = 0; done < kGigabyte; done += static_cast<off_t>(chunk.size())) {
      ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    }
    ASSERT_EQ(::write(fd, "100, the sysop\r\n", 16), 16);
    ::close(fd);
  }
  // A gigabyte with no line end: one endless item, or a comment after it.
  const std::string endless = folder.write("endless", "");
  const std::string comment = folder.write("comment", "100, ");
  // Growing a file with truncate fills it with zero bytes, which are no line ends, so the item or
  // the comment simply goes on.
  ASSERT_EQ(::truncate(endless.c_str(), kGigabyte), 0);
  ASSERT_EQ(::truncate(comment.c_str(), kGigabyte), 0);

  EXPECT_EQ(readUnderMemoryLimit(newlines), "level:100");
  EXPECT_EQ(readUnderMemoryLimit(endless),
            "failed:" + endless + ": its first item is longer than " + std::to_string(kMax) + " bytes");
  EXPECT_EQ(readUnderMemoryLimit(comment), "level:100");
}

TEST(BoardConfigNukeRight, TheLevelsAreComparedAsTexts) {
  struct Case {
    const char* callerLevel;
    const char* nukeLevel;
    bool right;
  };
  // Equal numbers are not enough: "0100" does not match "100". An empty nuke level gives the right
  // to nobody, not even to a caller whose own level is empty.
  const Case cases[] = {
      {"100", "100", true},   {"0100", "100", false}, {"101", "100", false},
      {"100 ", "100", false}, {"", "", false},        {"10", "", false},
  };
  for (const Case& c : cases) {
    CallerInfo caller;
    caller.securityLevel = c.callerLevel;
    EXPECT_EQ(holdsNukeRight(caller, BoardConfig{c.nukeLevel}), c.right)
        << "\"" << c.callerLevel << "\" vs \"" << c.nukeLevel << "\"";
  }
}

}  // namespace
}  // namespace wishlizt
