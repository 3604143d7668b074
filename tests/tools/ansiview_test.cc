// The screen preview tool, run as sysops run it.
#include <gtest/gtest.h>
#include <png.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace wishlizt {
namespace {

namespace fs = std::filesystem;
using wishlizt::testing::ProgramResult;
using wishlizt::testing::runProgram;

const std::string kSmall = std::string(WISHLIZT_FIXTURES) + "/ansiview/small.ans";

// Builds one line of --attrs output: two hex digits for each cell, with start giving the first
// cells and 07, grey on black, the rest. attrRow("1E1E", 80) is two cells of 1E and 78 of 07.
std::string attrRow(const std::string& start, int len) {
  std::string row = start;
  while (row.size() < static_cast<size_t>(len) * 2) row += "07";
  return row + "\n";
}

// small.ans: bright yellow on blue "Hi", a blank, a full block and a light
// shade; on row 3 at column 5 an AVATAR attribute and repeat around "ok".
const std::string kRow1 = "Hi \xE2\x96\x88\xE2\x96\x91\n";
// As an ANSI terminal shows them, bytes 22 1 30 and 25 '-' 3 are glyphs.
const std::string kRow3Ansi = "    \xE2\x96\xAC\xE2\x98\xBA\xE2\x96\xB2ok\xE2\x86\x93-\xE2\x99\xA5\n";
// For an AVATAR caller 22 1 30 sets attribute 30, hex 1E, and shows nothing, and 25 '-' 3 draws
// the dash three times.
const std::string kRow3Avatar = "    ok---\n";

// LC_ALL for what the test starts, as it was again at the end: the output
// of a glyph depends on the locale, and the test's own may be POSIX.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* locale) {
    // The old value is copied before setenv runs, because the pointer getenv returns may not
    // outlive the change.
    if (const char* was = std::getenv("LC_ALL")) before_ = was;
    ::setenv("LC_ALL", locale, 1);
  }
  // An LC_ALL that was not set is removed again, not set to an empty string; before_ keeps the two
  // cases apart.
  ~ScopedLocale() {
    if (before_) {
      ::setenv("LC_ALL", before_->c_str(), 1);
    } else {
      ::unsetenv("LC_ALL");
    }
  }
  // A copy would put the old value back a second time, perhaps while another scope is still in
  // force.
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  std::optional<std::string> before_;
};

// Each screen row ends in one line end and loses its trailing blanks, so the empty row 2 is a bare
// "\n". With --attrs the attribute rows follow the text, one for each screen row. In colour,
// attribute 1E becomes SGR 93 on 44 and 07 becomes 37 on 40, and a row that wrote colours ends
// with a reset.
TEST(Ansiview, TextOutput) {
  const ScopedLocale utf8("C.UTF-8");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string out;
  } kCases[] = {
      {"an ANSI caller's screen by default", {kSmall, "--rows", "3"}, kRow1 + "\n" + kRow3Ansi},
      {"--plain, the same", {"--plain", kSmall, "--rows", "3"}, kRow1 + "\n" + kRow3Ansi},
      {"--avatar, as an AVATAR caller's", {kSmall, "--rows", "3", "--avatar"}, kRow1 + "\n" + kRow3Avatar},
      {"--attrs",
       {kSmall, "--rows", "3", "--attrs"},
       kRow1 + "\n" + kRow3Ansi + attrRow("1E1E", 80) + attrRow("", 80) + attrRow("", 80)},
      {"--attrs --avatar",
       {kSmall, "--rows", "3", "--attrs", "--avatar"},
       kRow1 + "\n" + kRow3Avatar + attrRow("1E1E", 80) + attrRow("", 80) + attrRow("070707071E1E1E1E1E", 80)},
      {"25 rows by default", {kSmall}, kRow1 + "\n" + kRow3Ansi + std::string(22, '\n')},
      {"--cp437: the bytes, controls as ?", {kSmall, "--rows", "3", "--cp437"}, "Hi \xDB\xB0\n\n    ???ok?-?\n"},
      {"--colour: 16-colour SGR, blanks on black left off",
       {kSmall, "--rows", "3", "--colour"},
       "\x1b[0;93;44mHi\x1b[0;37;40m \xE2\x96\x88\xE2\x96\x91\x1b[0m\n\n\x1b[0;37;40m" +
           kRow3Ansi.substr(0, kRow3Ansi.size() - 1) + "\x1b[0m\n"},
      {"--colour --cp437",
       {kSmall, "--rows", "3", "--colour", "--cp437"},
       "\x1b[0;93;44mHi\x1b[0;37;40m \xDB\xB0\x1b[0m\n\n\x1b[0;37;40m    ???ok?-?\x1b[0m\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const ProgramResult r = runProgram(WISHLIZT_ANSIVIEW, c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Ansiview, ColourGlyphsFollowTheLocale) {
  // Outside a UTF-8 locale a glyph the character set lacks shows as ?.
  const ProgramResult r = [] {
    // The lambda limits the C locale to this one run; LC_ALL is back before the checks.
    const ScopedLocale posix("C");
    return runProgram(WISHLIZT_ANSIVIEW, {kSmall, "--rows", "3", "--colour"});
  }();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\x1b[0;93;44mHi\x1b[0;37;40m ??\x1b[0m\n\n\x1b[0;37;40m    ???ok?-?\x1b[0m\n");
}

// Everything the program writes on a terminal of its own, up to its exit.
std::string onTerminal(const std::vector<std::string>& args) {
  // forkpty gives the child a new terminal as its standard input, output and error, so the program
  // finds a terminal where runProgram would capture its output.
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // execv wants writable char pointers, so the arguments are copied first. path and copy must
    // stay alive and unchanged until the call, since argv only points into them; the null pointer
    // marks the end of the list.
    std::vector<char*> argv;
    std::string path = WISHLIZT_ANSIVIEW;
    argv.push_back(path.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    execv(path.c_str(), argv.data());
    // Reached only when execv fails. _exit leaves without running the exit handlers or flushing
    // the buffers the child inherited from the test.
    _exit(127);
  }
  // The output is read to its end before waitpid. Waiting first could hang: a program that fills
  // the terminal's buffer stops until somebody reads.
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has gone
    }
  }
  close(master);
  int status = 0;
  // Reaps the child so that no zombie remains; its status is not looked at, only the output
  // counts.
  waitpid(pid, &status, 0);
  // The terminal turns each line end into CR LF.
  std::string plain;
  for (size_t i = 0; i < out.size(); ++i) {
    // Drops a CR only where LF follows, so that the result compares with captured output. A CR on
    // its own stays and would show up as a difference.
    if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) plain += out[i];
  }
  return plain;
}

TEST(Ansiview, DrawsInColourOnATerminal) {
  const ScopedLocale utf8("C.UTF-8");
  const ProgramResult colour = runProgram(WISHLIZT_ANSIVIEW, {kSmall, "--rows", "3", "--colour"});
  ASSERT_EQ(colour.status, 0) << colour.err;
  // On a terminal colour is the default, byte for byte what --colour writes into a capture;
  // --plain turns it off there as well.
  EXPECT_EQ(onTerminal({kSmall, "--rows", "3"}), colour.out);
  EXPECT_EQ(onTerminal({kSmall, "--rows", "3", "--plain"}), kRow1 + "\n" + kRow3Ansi);
}

TEST(Ansiview, DoorShowsTheHintAboveTheFileInTwentyThreeRows) {
  testing::TempFolder folder;
  // SGR 1;32 is bright green, attribute 0A, which the four letters of the menu must show in the
  // attribute rows.
  const std::string file = folder.write("menu.ans", "\x1b[1;32mMenu\r\n");
  const ProgramResult r = runProgram(WISHLIZT_ANSIVIEW, {file, "--door", "--attrs"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The hint clears the window in cyan and ends with the line end of its
  // own and the one the door adds, as the door sends it.
  std::string want = "Press S to Stop or P to Pause\n\nMenu\n" + std::string(20, '\n');
  std::string cyan;
  for (int col = 0; col < 80; ++col) cyan += "03";
  // Three line ends up to the menu and 20 after it make the 23 rows. On row 3 the four green cells
  // replace the first 8 hex digits of cyan, so the row keeps its 160 digits.
  for (int row = 1; row <= 23; ++row) want += (row == 3 ? "0A0A0A0A" + cyan.substr(8) : cyan) + "\n";
  EXPECT_EQ(r.out, want);
}

TEST(Ansiview, VersionAndHelp) {
  const ProgramResult version = runProgram(WISHLIZT_ANSIVIEW, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "ansiview 1.11\n");
  const ProgramResult help = runProgram(WISHLIZT_ANSIVIEW, {"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the very start, which makes this a test for the
  // beginning of the text.
  EXPECT_EQ(help.out.rfind("usage: ansiview", 0), 0u) << help.out;
  for (const char* option : {"--plain", "--attrs", "--colour", "--cp437", "--avatar", "--door", "--rows", "--png",
                             "--font", "--version", "--help"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

TEST(Ansiview, AnEndlessFileIsReadInBoundedPieces) {
  // The zero bytes show as blanks, hence two empty rows. Going over the limit is a notice on the
  // error output and not a failure: what was read is still drawn and the status is 0.
  const ProgramResult r = runProgram(WISHLIZT_ANSIVIEW, {"/dev/zero", "--rows", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\n\n");
  EXPECT_NE(r.err.find("/dev/zero is longer than 16 MiB"), std::string::npos) << r.err;
}

TEST(Ansiview, RendersArt) {
  const fs::path art = fs::path(WISHLIZT_ART_DIR) / "x84_tetris.ans";
  if (!fs::exists(art)) GTEST_SKIP() << "art file not found: " << art.string() << " (set WISHLIZT_ART_DIR)";
  const ProgramResult r = runProgram(WISHLIZT_ANSIVIEW, {art.string(), "--attrs"});
  ASSERT_EQ(r.status, 0) << r.err;
  // 25 rows of text and 25 of attributes make 50 line ends.
  size_t lines = 0;
  for (char c : r.out) lines += c == '\n';
  EXPECT_EQ(lines, 50u);
  EXPECT_NE(r.out.find("move block"), std::string::npos);
}

// Drawn as the door sends it: without the SAUCE record a file ends in, its
// comments and the byte 26 before them; a byte 26 in art without one is a
// glyph.
TEST(Ansiview, ASauceRecordIsNotDrawn) {
  testing::TempFolder folder;
  // A SAUCE record is 128 bytes long, and its byte at offset 104 counts the comment lines, here 1.
  // The comment block before it is "COMNT" and 64 bytes for each line, 69 in all. In the cases
  // without that block the count still says 1, and the art in front must be kept all the same.
  std::string record = "SAUCE00Title";
  record.resize(104, ' ');
  record += '\x01';
  record.resize(128, 'x');
  const std::string comment = "COMNT" + std::string(64, 'c');
  const struct {
    const char* what;
    std::string file, out;
  } cases[] = {
      {"record", "art\x1a" + record, "art\n"},
      {"record and comment", "art\x1a" + comment + record, "art\n"},
      {"record, no byte 26", "art" + record, "art\n"},
      {"no record", "art\x1a", "art\xe2\x86\x92\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = runProgram(WISHLIZT_ANSIVIEW, {folder.write("art.ans", c.file), "--plain", "--rows", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

TEST(Ansiview, ClearErrors) {
  testing::TempFolder folder;
  const std::string notFont = folder.write("font.psf", "no font here");
  const struct {
    // message is only a part of the error text, enough to tell the cause. "2x" makes sure that a
    // number is taken as a whole and not just up to its first wrong character.
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {"no file", {}, "usage: ansiview"},
      {"rows missing", {kSmall, "--rows"}, "--rows needs a number"},
      {"rows 0", {kSmall, "--rows", "0"}, "1 to 25"},
      {"rows 26", {kSmall, "--rows", "26"}, "1 to 25"},
      {"rows not a number", {kSmall, "--rows", "2x"}, "1 to 25"},
      {"door has its own rows", {kSmall, "--door", "--rows", "5"}, "leave out --rows"},
      {"plain or colour", {kSmall, "--plain", "--colour"}, "exclude each other"},
      {"unknown option", {kSmall, "--bold"}, "unknown option --bold"},
      {"two files", {kSmall, kSmall}, "only one file"},
      {"missing file", {"/nonexistent/screen.ans"}, "cannot read /nonexistent/screen.ans"},
      {"a folder", {WISHLIZT_FIXTURES}, "cannot read"},
      {"png without a name", {kSmall, "--png"}, "--png needs a file name"},
      {"no such font",
       {kSmall, "--png", folder.path() / "a.png", "--font", "/nonexistent/font.psf.gz"},
       "cannot read the font /nonexistent/font.psf.gz"},
      {"not a font", {kSmall, "--png", folder.path() / "a.png", "--font", notFont}, "not a console font"},
      {"picture not writable", {kSmall, "--png", "/nonexistent/a.png"}, "cannot write /nonexistent/a.png"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const ProgramResult r = runProgram(WISHLIZT_ANSIVIEW, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Two of the cases name a.png and then fail on the font, so this checks that the picture file is
  // not created before the font is known to be good.
  EXPECT_FALSE(fs::exists(folder.path() / "a.png")) << "a picture was left behind";
}

// The door builds and runs without the console font: a picture asked for
// without it says what is missing. In a user and mount namespace the
// fonts' folder is an empty one.
TEST(Ansiview, APictureWithoutTheDefaultFontSaysWhereItComesFrom) {
  // A trial run with the same options as below: -r maps the user to root in a new user namespace,
  // which allows the mount, and -m gives it a mount table of its own.
  if (testing::runProgram("/usr/bin/unshare", {"-rm", "true"}).status != 0) {
    GTEST_SKIP() << "no user namespaces here: the font cannot be hidden";
  }
  testing::TempFolder folder;
  // The word after the script becomes $0, so "$@" starts with the program's path. exec puts the
  // program in the shell's place, which makes status and error output its own. The mount exists
  // only in the new namespace and leaves the machine's fonts alone.
  const ProgramResult r =
      runProgram("/usr/bin/unshare", {"-rm", "sh", "-c", "mount -t tmpfs none /usr/share/consolefonts && exec \"$@\"",
                                      "sh", WISHLIZT_ANSIVIEW, kSmall, "--png", (folder.path() / "a.png").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("it is not installed: the console-data package has it, or --font names another"),
            std::string::npos)
      << r.err;
}

// ---- Pictures.

struct Picture {
  // Both stay 0, with rgb empty, when a picture could not be read.
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row
  // x and y count from 0 and must lie inside the picture, as the index is not checked. In a
  // picture 640 wide, x 8 and y 16 give 16 * 640 + 8 = 10248.
  uint32_t at(int x, int y) const {
    return rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

// Reads a PNG of any kind as RGB; empty when it cannot.
Picture readPng(const std::string& path) {
  // libpng's simplified reader wants the structure zeroed and its version set before the first
  // call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture p;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return p;
  // The format is chosen between the two read calls and makes libpng convert what the file holds
  // to three bytes a pixel. PNG_IMAGE_SIZE depends on it, so the buffer comes afterwards.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  // Width and height are filled in only after this call, so a file that breaks off in the middle
  // also gives an empty Picture. A row stride of 0 means rows without padding, which lets the loop
  // below run straight through.
  if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) return p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
    // Red goes to the top byte and blue to the bottom one: FF FF 55 becomes 0xFFFF55.
    p.rgb.push_back(uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2]);
  }
  return p;
}

// The colours one 8x16 cell holds, by row and column from 1.
std::set<uint32_t> cellColours(const Picture& p, int row, int col) {
  std::set<uint32_t> colours;
  for (int y = 0; y < 16; ++y) {
    // Cell (25, 80) covers x 632 to 639 and y 384 to 399, the last corner of a 640 by 400 picture.
    for (int x = 0; x < 8; ++x) colours.insert(p.at((col - 1) * 8 + x, (row - 1) * 16 + y));
  }
  return colours;
}

TEST(Ansiview, PngIsTheWholeScreenInPcColours) {
  testing::TempFolder folder;
  const std::string png = (folder.path() / "small.png").string();
  const ProgramResult r = runProgram(WISHLIZT_ANSIVIEW, {kSmall, "--png", png});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const Picture p = readPng(png);
  // The size is settled before a pixel is read, because at() does not check its range: 80 columns
  // of 8 and 25 rows of 16.
  ASSERT_EQ(p.width, 640);
  ASSERT_EQ(p.height, 400);
  const uint32_t black = 0x000000, blue = 0x0000AA, grey = 0xAAAAAA, yellow = 0xFFFF55;
  EXPECT_EQ(cellColours(p, 1, 1), (std::set<uint32_t>{blue, yellow})) << "H, bright yellow on blue";
  EXPECT_EQ(cellColours(p, 1, 3), (std::set<uint32_t>{black})) << "a blank";
  EXPECT_EQ(cellColours(p, 1, 4), (std::set<uint32_t>{grey})) << "a full block";
  EXPECT_EQ(cellColours(p, 1, 5), (std::set<uint32_t>{black, grey})) << "a light shade";
  EXPECT_EQ(cellColours(p, 25, 80), (std::set<uint32_t>{black})) << "the last cell";
  // The picture has the 25 rows the status area uses: blink shows as on.
  const std::string blink = folder.write("blink.ans", "\x1b[25;1H\x1b[5;31;42m\xDB");
  ASSERT_EQ(runProgram(WISHLIZT_ANSIVIEW, {blink, "--png", png}).status, 0);
  EXPECT_EQ(cellColours(readPng(png), 25, 1), (std::set<uint32_t>{0xAA0000}));
}

std::string findInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Without a PATH two usual folders are searched.
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    // The last folder has no colon after it, so its end is the end of the string; start then goes
    // one past that and the loop stops. An empty entry leaves the bare name, looked up in the
    // current folder as a shell does.
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "";
}

// Beside another renderer's picture of the same art, cell for cell and pixel
// for pixel, where the two should agree: the files chosen fit the screen,
// both leave out a SAUCE record, and glyphs its font draws otherwise than
// the console font are left out.
TEST(Ansiview, PngMatchesAnsiloveOverArt) {
  const std::string ansilove = findInPath("ansilove");
  if (ansilove.empty()) GTEST_SKIP() << "ansilove not installed: the picture has nothing to be compared with";
  const fs::path artDir = WISHLIZT_ART_DIR;
  if (!fs::is_directory(artDir))
    GTEST_SKIP() << "art folder not found: " << artDir.string() << " (set WISHLIZT_ART_DIR)";
  testing::TempFolder folder;
  // Draws the same bytes with both programs. ASSERT leaves the function it stands in with a plain
  // return, so the lambda has to return void and hands back the pictures by reference.
  const auto render = [&](const std::string& name, const std::string& bytes, Picture& ours, Picture& theirs) {
    const std::string file = folder.write(name, bytes);
    const std::string oursPng = file + ".ours.png", theirsPng = file + ".theirs.png";
    const ProgramResult a = runProgram(WISHLIZT_ANSIVIEW, {file, "--png", oursPng});
    const ProgramResult b = runProgram(ansilove, {"-q", "-o", theirsPng, file});
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    ours = readPng(oursPng);
    theirs = readPng(theirsPng);
    // Equal widths make a row and column mean the same cell in both. Heights may differ, as the
    // other picture may end with the art.
    ASSERT_EQ(theirs.width, ours.width);
  };
  const auto sameCell = [](const Picture& a, const Picture& b, int row, int col) {
    for (int y = (row - 1) * 16; y < row * 16; ++y) {
      for (int x = (col - 1) * 8; x < col * 8; ++x) {
        if (a.at(x, y) != b.at(x, y)) return false;
      }
    }
    return true;
  };

  // Every glyph but the controls, once, in grey on black.
  std::string chart;
  for (int ch = 32; ch < 256; ++ch) {
    chart += static_cast<char>(ch);
    // Breaks after 95, 159 and 223, so 64 glyphs stand on a row and the last 32 on row 4.
    if (ch % 64 == 31) chart += "\r\n";
  }
  Picture ours, theirs;
  render("chart.ans", chart, ours, theirs);
  std::set<int> drawnOtherwise;
  for (int ch = 32; ch < 256; ++ch) {
    // The chart's layout turned round: glyph 160 gives 128 / 64 + 1 = row 3 and 128 % 64 + 1 =
    // column 1.
    if (!sameCell(ours, theirs, (ch - 32) / 64 + 1, (ch - 32) % 64 + 1)) drawnOtherwise.insert(ch);
  }

  for (const char* name : {"x84_tetris.ans", "x84_lc.ans", "x84_jah-menu.ans", "enigma_MMENU.ANS",
                           "enigma_demo_ticker_status_bar.ans", "ansilove_dMG-ansilove.asc"}) {
    SCOPED_TRACE(name);
    if (!fs::exists(artDir / name)) {
      ADD_FAILURE() << "art file missing: " << (artDir / name).string();
      continue;
    }
    const std::string bytes = testing::readFile((artDir / name).string());
    render("art.ans", bytes, ours, theirs);
    // The --cp437 text tells which glyph stands in each cell, needed to leave out those in
    // drawnOtherwise. Control bytes come out as ? and are looked up as that.
    const ProgramResult text = runProgram(WISHLIZT_ANSIVIEW, {folder.path() / "art.ans", "--cp437", "--rows", "25"});
    ASSERT_EQ(text.status, 0) << text.err;
    // Starts with one empty row and adds another at each line end, so 25 line ends give 26 entries
    // and the rows 1 to 25 used below all exist.
    std::vector<std::string> rows(1);
    for (char c : text.out) {
      if (c == '\n') {
        rows.emplace_back();
      } else {
        rows.back() += c;
      }
    }
    // Keeps the loop below inside our picture and inside rows.
    ASSERT_LE(theirs.height, ours.height) << "the art does not fit the screen";
    int compared = 0, differ = 0;
    for (int row = 1; row <= theirs.height / 16; ++row) {
      for (int col = 1; col <= 80; ++col) {
        // Trailing blanks are missing from the text, so a column past the end of the line counts
        // as a blank. The cast to uint8_t matters from 128 up, where a signed char would be
        // negative and not match the set.
        const std::string& line = rows[static_cast<size_t>(row - 1)];
        const int ch =
            col <= static_cast<int>(line.size()) ? static_cast<uint8_t>(line[static_cast<size_t>(col - 1)]) : ' ';
        if (drawnOtherwise.count(ch) != 0) continue;
        ++compared;
        if (!sameCell(ours, theirs, row, col)) {
          // Only the first five differences are reported one by one; differ goes on counting for
          // the total below.
          if (differ++ < 5) ADD_FAILURE() << "cell " << row << "," << col << " differs";
        }
      }
    }
    EXPECT_EQ(differ, 0) << "of " << compared << " cells compared";
  }
}

}  // namespace
}  // namespace wishlizt
