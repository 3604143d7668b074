// The sysop's wall tool, run as sysops run it, beside real door runs.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board/request_file.h"
#include "e2e/harness.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace wishlizt {
namespace {

namespace fs = std::filesystem;
using e2e::DoorProcess;
using e2e::NodeFolder;
using testing::ProgramResult;
using testing::runProgram;
using namespace std::chrono_literals;

// Goes into the arguments ahead of the subcommand, so a test names only what follows the board,
// such as nuke 4. The vector is taken by value, which leaves a caller's own list as it was for the
// next run.
ProgramResult wall(const NodeFolder& board, std::vector<std::string> args) {
  args.insert(args.begin(), {"--board", board.path().string()});
  return runProgram(WISHLIZT_WALL, args);
}

// Runs the tool in a child of its own, its output in files, so a test can
// signal it or run it as another user.
class WallProcess {
 public:
  // A uid of -1 keeps the current user; 0 or more switches the child to that uid, with the same
  // number as its group. The constructor returns while the child is still running, so a test can
  // act on it before it calls wait().
  WallProcess(const NodeFolder& board, const std::vector<std::string>& args, int uid = -1) : board_(board) {
    std::vector<std::string> all{WISHLIZT_WALL, "--board", board.path().string()};
    all.insert(all.end(), args.begin(), args.end());
    // Both files lie in the board folder itself, so a second WallProcess on the same board writes
    // over what the first one left.
    const std::string out = (board.path() / ".wall.out").string(), err = (board.path() / ".wall.err").string();
    pid_ = fork();
    if (pid_ == 0) {
      // Opened before the user is changed: the new user may have no right to create files in the
      // board folder, yet can go on writing through descriptors already open.
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      // The order matters: supplementary groups first, then the group, then the user. Once setuid
      // has given up root, the process may no longer change its groups, and it would keep root's.
      if (uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 ||
                       setuid(static_cast<uid_t>(uid)) != 0)) {
        // _exit leaves without running the exit handlers or flushing the buffers copied from the
        // test process. 99 tells a failed change of user from the tool's own statuses.
        _exit(99);
      }
      // execv wants writable char pointers ending in a null one. They point into the strings of
      // all, which stay in place until the new program takes over.
      std::vector<char*> argv;
      argv.reserve(all.size() + 1);
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv failed, since on success it does not return.
      _exit(98);
    }
  }
  ~WallProcess() {
    // Reaps a child the test has not waited for, so that none outlives its board folder when an
    // assertion leaves the test early.
    if (status_ == -2) wait();
  }
  WallProcess(const WallProcess&) = delete;
  WallProcess& operator=(const WallProcess&) = delete;

  void signal(int sig) const { kill(pid_, sig); }
  int wait() {
    int raw = 0;
    waitpid(pid_, &raw, 0);
    // A death by signal becomes 128 plus its number, as a shell reports it: SIGINT is 2, so 130. A
    // tool that catches the signal and exits with 130 itself gives the same value.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
  }
  // Complete only after wait(): until then the child may still be writing.
  std::string out() const { return board_.read(".wall.out"); }
  std::string err() const { return board_.read(".wall.err"); }

 private:
  // A reference, so the NodeFolder must be declared before the process and outlive it.
  const NodeFolder& board_;
  pid_t pid_ = -1;
  // -2 means not waited for yet. wait() stores only values from 0 up, so the two cannot be
  // confused.
  int status_ = -2;
};

// Rows 1 to 11, oldest first: CP437 text with an accent, box drawing, a
// quote, a backslash and a control byte, and a row nuked.
std::string cp437Wall() {
  // Each row is two CR LF lines, the author and then the text, which makes 22 lines for the 11
  // rows.
  std::string out;
  for (int k = 1; k <= 11; ++k) {
    // The literal is split after \xA4 because a hex escape takes every hex digit that follows, and
    // the final a of the name is one. In CP437 0x82 is e acute, 0xA4 is n tilde, and C9 CD BB draw
    // a double-lined box top.
    if (k == 2)
      out += "Jos\x82 Pe\xA4"
             "a\r\n\xC9\xCD\xBB \"box\" C:\\\x01\r\n";
    else if (k == 3) out += "Nuked\r\nNuked\r\n";
    else out += "Author " + std::to_string(k) + "\r\nA" + std::to_string(k) + "\r\n";
  }
  return out;
}

TEST(WishliztWall, ListsTheRowsOldestFirstInTheTerminalsCharacterSet) {
  NodeFolder board;
  board.write("REQ.DAT", cp437Wall());
  const std::string row2Utf8 = "Jos\xC3\xA9 Pe\xC3\xB1"
                               "a";

  const ProgramResult json = wall(board, {"list", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  std::vector<std::string> lines;
  // Only text closed by a newline counts as a line, so finding 11 of them also shows that the last
  // object ends with one.
  for (size_t at = 0, end; (end = json.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(json.out.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 11u) << json.out;
  EXPECT_EQ(lines[0], R"({"row":1,"author":"Author 1","text":"A1","nuked":false})");
  EXPECT_EQ(lines[1],
            "{\"row\":2,\"author\":\"" + row2Utf8 +
                "\",\"text\":\"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \\\"box\\\" C:\\\\\\u0001\",\"nuked\":false}");
  EXPECT_EQ(lines[2], R"({"row":3,"author":"Nuked","text":"Nuked","nuked":true})");
  EXPECT_EQ(lines[10], R"({"row":11,"author":"Author 11","text":"A11","nuked":false})");

  // The listing: UTF-8 where the locale has it, else what the locale can show,
  // and never a control byte for the terminal to act on.
  const struct {
    const char* locale;
    // The author column is padded by characters, not bytes: the name has 9 characters and 16
    // blanks follow, 25 in all, though its UTF-8 form takes 11 bytes. In the C locale each
    // character it lacks becomes one question mark, so the padding is the same.
    std::string row2;
  } kLocales[] = {
      {"C.UTF-8",
       " 2   " + row2Utf8 + std::string(16, ' ') + "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \"box\" C:\\\xE2\x98\xBA"},
      {"C", " 2   Jos? Pe?a" + std::string(16, ' ') + "??? \"box\" C:\\?"},
  };
  for (const auto& l : kLocales) {
    SCOPED_TRACE(l.locale);
    ::setenv("LC_ALL", l.locale, 1);
    // The tool takes LC_ALL from this process. It is unset again before the checks, because a
    // failed ASSERT returns from the test at once and would leave the locale set for later ones.
    const ProgramResult text = wall(board, {});
    ::unsetenv("LC_ALL");
    ASSERT_EQ(text.status, 0) << text.err;
    // Only the heading and rows 1 to 3 are spelled out; from row 4 on the expected text is cut
    // from the output itself. Row 11 is therefore checked on its own below, where its two digits
    // fill the number column.
    EXPECT_EQ(text.out, "ROW  AUTHOR                    REQUEST\n"
                        " 1   Author 1                 A1\n" +
                            l.row2 + "\n 3   (nuked)\n" + text.out.substr(text.out.find(" 4   ")));
    EXPECT_NE(text.out.find("\n11   Author 11                A11\n"), std::string::npos) << text.out;
  }
}

// The door's own nuke at a sysop level, as a caller would make it.
std::string doorNukes(int row) {
  // Plays a whole call against a fresh board and returns the REQ.DAT it leaves. Each key is sent
  // only after its prompt has been seen, so none reaches an earlier screen.
  NodeFolder node;
  e2e::setUpBoard(node);
  node.write("WISH.CFG", "255\r\n");
  node.write("DOOR.SYS", e2e::doorSys("SYS OP", 20, "255"));
  DoorProcess door(node.path(), {"DOOR.SYS"});
  EXPECT_TRUE(e2e::waitForInfoScreen(door, node)) << door.received();
  door.send("\r");
  EXPECT_TRUE(door.waitFor("Want to add a request?")) << door.received();
  // Two blanks step the menu bar from No over Yes to Nuke, and Enter takes it.
  door.send("  \r");
  EXPECT_TRUE(door.waitFor("What row (1-11) ")) << door.received();
  door.send(std::to_string(row) + "\r");
  // The menu coming back shows that the door is done with the nuke, and only then is the line
  // dropped. The file is read after the door has ended.
  EXPECT_TRUE(door.waitFor("Want to add a request?")) << door.received();
  door.hangUp();
  door.wait();
  return node.read("REQ.DAT");
}

TEST(WishliztWall, NukeAndClearWriteTheDoorsBytes) {
  const std::string byDoor = doorNukes(4);
  // Without this, a door and a tool that both changed nothing would pass the comparison below.
  ASSERT_NE(byDoor, e2e::sampleRequests());
  NodeFolder board;
  board.write("REQ.DAT", e2e::sampleRequests());
  const ProgramResult nuked = wall(board, {"nuke", "4"});
  EXPECT_EQ(nuked.status, 0) << nuked.err;
  EXPECT_EQ(nuked.out, "row 4 nuked: it held A4 by Author 4\n");
  EXPECT_EQ(board.read("REQ.DAT"), byDoor);

  // Several rows in one rewrite, a nuked one again as the door would.
  EXPECT_EQ(wall(board, {"nuke", "4", "11", "1"}).status, 0);
  RequestList rows = parseRequestList(board.read("REQ.DAT"), "REQ.DAT");
  // Indexes count from 0, so 0, 3 and 10 are rows 1, 4 and 11. The tool was given them out of
  // order, and row 4 for the second time.
  for (size_t k : {0u, 3u, 10u}) EXPECT_EQ(rows[k], (RequestEntry{"Nuked", "Nuked"})) << "row " << k + 1;
  EXPECT_EQ(rows[1], (RequestEntry{"Author 2", "A2"}));

  const ProgramResult cleared = wall(board, {"clear"});
  EXPECT_EQ(cleared.status, 0) << cleared.err;
  // A cleared wall is byte for byte the template's REQ.DAT, not an empty file.
  EXPECT_EQ(board.read("REQ.DAT"), testing::readFile(std::string(WISHLIZT_DATA_DIR) + "/template/REQ.DAT"));
}

TEST(WishliztWall, BackupIsANewFileAndRestoreTakesOnlyAWall) {
  NodeFolder board, elsewhere;
  board.write("REQ.DAT", cp437Wall());
  const std::string copy = (elsewhere.path() / "wall.bak").string();
  ASSERT_EQ(wall(board, {"backup", copy}).status, 0);
  EXPECT_EQ(elsewhere.read("wall.bak"), cp437Wall());

  // Never over a file or through a link without --force; never over a link.
  elsewhere.write("target", "keep me");
  fs::create_symlink(elsewhere.path() / "target", elsewhere.path() / "link");
  const ProgramResult again = wall(board, {"backup", copy});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
  // The flag goes in at index 1, between the subcommand and the path. Both rounds must fail:
  // --force allows a plain file to be replaced, but not a link.
  for (const char* forced : {"", "--force"}) {
    std::vector<std::string> args{"backup", (elsewhere.path() / "link").string()};
    if (*forced != '\0') args.insert(args.begin() + 1, forced);
    EXPECT_EQ(wall(board, args).status, 1) << forced;
    EXPECT_EQ(elsewhere.read("target"), "keep me");
  }
  // The link must also survive as a link, not be swapped for a regular file of the same name.
  EXPECT_TRUE(fs::is_symlink(elsewhere.path() / "link"));

  ASSERT_EQ(wall(board, {"clear"}).status, 0);
  // The wall now differs from the first copy, so the forced backup has something new to write and
  // the comparison shows that it did.
  board.write("REQ.DAT", e2e::sampleRequests());
  ASSERT_EQ(wall(board, {"backup", "--force", copy}).status, 0);
  EXPECT_EQ(elsewhere.read("wall.bak"), e2e::sampleRequests());
  // Cleared once more, so that the sample rows found after the restore can only have come from the
  // copy.
  ASSERT_EQ(wall(board, {"clear"}).status, 0);
  const ProgramResult restored = wall(board, {"restore", copy});
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(board.read("REQ.DAT"), e2e::sampleRequests());
  // REQ.DAT itself is only ever replaced under the rewrite's lock.
  const ProgramResult over = wall(board, {"backup", "--force", (board.path() / "REQ.DAT").string()});
  EXPECT_EQ(over.status, 1);
  EXPECT_NE(over.err.find("is REQ.DAT itself"), std::string::npos) << over.err;
  // No temporary file of ours is left beside the copy.
  EXPECT_EQ(elsewhere.names(), (std::set<std::string>{"link", "target", "wall.bak"}));
}

TEST(WishliztWall, RefusesAndLeavesTheWallAsItWas) {
  const std::string shortWall = e2e::sampleRequests().substr(0, 60);
  NodeFolder elsewhere;
  elsewhere.write("short.bak", shortWall);
  elsewhere.write("good.bak", e2e::sampleRequests());
  const std::string shortBackup = (elsewhere.path() / "short.bak").string();
  // The backups are shared by the cases, while each case gets a board of its own. The pair 2 and
  // 12 puts a good row before a bad one: as the file must stay unchanged, every row has to be
  // checked before the first is written.
  const struct {
    const char* what;
    std::string reqDat;  // empty: none in the folder
    std::vector<std::string> args;
    std::string message;
  } kCases[] = {
      {"no REQ.DAT", "", {"list"}, "is not a board folder: it holds no REQ.DAT, in any case"},
      {"no REQ.DAT to clear", "", {"clear"}, "is not a board folder"},
      {"a short REQ.DAT listed", shortWall, {"list"}, "req.dat ends at line 9 where 22 lines are needed"},
      {"a short REQ.DAT nuked", shortWall, {"nuke", "1"}, "req.dat ends at line 9 where 22 lines are needed"},
      {"a short REQ.DAT cleared", shortWall, {"clear"}, "req.dat ends at line 9"},
      {"a short REQ.DAT backed up", shortWall, {"backup", (elsewhere.path() / "new.bak").string()}, "ends at line 9"},
      {"a short REQ.DAT restored over", shortWall, {"restore", (elsewhere.path() / "good.bak").string()}, "line 9"},
      {"a row out of range", e2e::sampleRequests(), {"nuke", "2", "12"}, "no row 12: rows are 1 to 11"},
      {"row 0", e2e::sampleRequests(), {"nuke", "0"}, "no row 0"},
      {"a short backup", e2e::sampleRequests(), {"restore", shortBackup}, "short.bak ends at line 9"},
      {"no backup", e2e::sampleRequests(), {"restore", (elsewhere.path() / "none").string()}, "could not be opened"},
      {"a folder as backup", e2e::sampleRequests(), {"restore", elsewhere.path().string()}, "not a regular file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    NodeFolder board;
    // Written in lower case on purpose. The tool has to find the file in any case, and its
    // messages quote the name as it stands in the folder.
    if (!c.reqDat.empty()) board.write("req.dat", c.reqDat);
    const ProgramResult r = wall(board, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the tool's name.
    EXPECT_EQ(r.err.rfind("wishlizt-wall: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (!c.reqDat.empty()) {
      EXPECT_EQ(board.read("req.dat"), c.reqDat);
    }
    // A backup that is refused must not leave even an empty file at its destination.
    EXPECT_FALSE(fs::exists(elsewhere.path() / "new.bak"));
  }
}

TEST(WishliztWall, AForeignLockIsWaitedForAFewSecondsAndCtrlCEndsTheWait) {
  NodeFolder board;
  board.write("REQ.DAT", e2e::sampleRequests());
  // O_CLOEXEC matters here: an flock lasts until every copy of its descriptor is closed. A tool
  // started with a copy would keep the lock it waits for, and close(lock) below would not release
  // it.
  const int lock = open((board.path() / ".REQ.DAT.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);

  const auto start = std::chrono::steady_clock::now();
  const ProgramResult r = wall(board, {"nuke", "3"});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("REQ.DAT is locked by another process"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing changed"), std::string::npos) << r.err;
  // The lower bound shows that the tool waited for the lock and did not give up at once, the upper
  // one that it does not wait forever.
  EXPECT_GE(took, 4s);
  EXPECT_LT(took, 10s);

  WallProcess waiting(board, {"clear"});
  // Gives the tool time to start and reach the lock before the signal comes.
  std::this_thread::sleep_for(300ms);
  waiting.signal(SIGINT);
  EXPECT_EQ(waiting.wait(), 130);
  EXPECT_NE(waiting.err().find("interrupted; nothing changed"), std::string::npos) << waiting.err();
  EXPECT_EQ(board.read("REQ.DAT"), e2e::sampleRequests());

  // Once it is let go the same change goes through.
  WallProcess later(board, {"nuke", "3"});
  // The lock is still held when the tool starts, so this run has to wait and then go on by itself
  // once the descriptor is closed.
  std::this_thread::sleep_for(200ms);
  close(lock);
  EXPECT_EQ(later.wait(), 0) << later.err();
  EXPECT_EQ(parseRequestList(board.read("REQ.DAT"), "REQ.DAT")[2], (RequestEntry{"Nuked", "Nuked"}));
}

TEST(WishliztWall, DoorsAddingMeanwhileLoseNoAdd) {
  constexpr int kCallers = 6;
  NodeFolder board;
  e2e::setUpCall(board, "JANE DOE");
  std::vector<std::unique_ptr<DoorProcess>> doors;
  for (int n = 1; n <= kCallers; ++n) {
    doors.push_back(std::make_unique<DoorProcess>(board.path(), std::vector<std::string>{"DOOR.SYS"}));
    // Each door is taken to the point where its wish is typed and only Enter is missing, so that
    // all of them can store at nearly the same moment.
    ASSERT_TRUE(e2e::reachDescribe(*doors.back(), board, "wish " + std::to_string(n))) << doors.back()->received();
  }
  // The callers store while the sysop nukes the oldest row and backs the
  // wall up, again and again.
  std::thread sysop([&] {
    // From here until join() only EXPECT is used. A failed ASSERT would return with the thread
    // still running, and destroying a joinable std::thread ends the program.
    for (int round = 0; round < 12; ++round) {
      const ProgramResult n = wall(board, {"nuke", "1"});
      EXPECT_EQ(n.status, 0) << n.err;
      const std::string copy = (board.path() / ("copy" + std::to_string(round))).string();
      const ProgramResult b = wall(board, {"backup", copy});
      EXPECT_EQ(b.status, 0) << b.err;
      // A copy taken halfway through a rewrite would have too few lines, and parsing it would
      // throw.
      EXPECT_NO_THROW(parseRequestList(testing::readFile(copy), copy));
    }
  });
  // All are sent Enter before any is waited for; one loop doing both would let the doors store one
  // after another.
  for (auto& door : doors) door->send("\r");
  for (auto& door : doors) EXPECT_EQ(door->wait(), 0) << door->errors();
  sysop.join();

  const RequestList after = parseRequestList(board.read("REQ.DAT"), "REQ.DAT");
  std::set<std::string> newest;
  // Adds go in at the newest end, so six wishes in 11 rows end up in rows 6 to 11, out of reach of
  // the nukes on row 1. They are compared as sets because the order in which the doors get the
  // lock is not fixed.
  for (size_t k = kRequestRows - kCallers; k < kRequestRows; ++k) newest.insert(after[k].requestText);
  std::set<std::string> wished;
  for (int n = 1; n <= kCallers; ++n) wished.insert("wish " + std::to_string(n));
  EXPECT_EQ(newest, wished);
}

TEST(WishliztWall, AUserOutsideTheBoardsGroupCanReadButNotChange) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as nobody";
  NodeFolder board;
  board.write("REQ.DAT", e2e::sampleRequests());
  // The board's user and group may write; others, as the guide sets it up,
  // may not even make a lock.
  fs::permissions(board.path(), fs::perms(0775));
  // 0664 lets others read the wall but not write it, and 0775 on the folder keeps them from
  // creating files in it.
  fs::permissions(board.path() / "REQ.DAT", fs::perms(0664));
  constexpr int kNobody = 65534;
  {
    WallProcess reading(board, {"list"}, kNobody);
    EXPECT_EQ(reading.wait(), 0) << reading.err();
    EXPECT_NE(reading.out().find("Author 11"), std::string::npos);
  }
  for (const std::vector<std::string>& change :
       {std::vector<std::string>{"nuke", "2"}, std::vector<std::string>{"clear"}}) {
    WallProcess changing(board, change, kNobody);
    EXPECT_EQ(changing.wait(), 1) << change[0];
    EXPECT_NE(changing.err().find("Permission denied"), std::string::npos) << changing.err();
    // The listing above went to the same output file, so this also relies on each WallProcess
    // emptying it when it starts.
    EXPECT_EQ(changing.out(), "");
  }
  EXPECT_EQ(board.read("REQ.DAT"), e2e::sampleRequests());
}

// syslog(3) speaks to /dev/log alone: in a user and mount namespace of its
// own the tool finds the test's socket there; nothing of the machine changes.
TEST(WishliztWall, EveryChangeIsLoggedWithItsUser) {
  // Having the program is not enough: a system may forbid user namespaces, so a harmless command
  // is tried in one first.
  if (!fs::exists("/usr/bin/unshare") || runProgram("/usr/bin/unshare", {"-rm", "true"}).status != 0) {
    GTEST_SKIP() << "no user namespaces here: the system log cannot be stood in for";
  }
  NodeFolder dev, board;
  board.write("REQ.DAT", cp437Wall());
  const int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (dev.path() / "log").string();
  // Strictly less, so that one byte of the zeroed sun_path is left to end the name.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  path.copy(addr.sun_path, path.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  fs::permissions(dev.path(), fs::perms(0755));
  // If no message comes, recv fails after 5 seconds and next() returns an empty string, so the
  // test fails instead of hanging.
  timeval patience{5, 0};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);

  auto inNamespace = [&](const std::vector<std::string>& args) {
    // sh takes the first word after the script as $0, here the folder with the socket, and the
    // rest as $@, the tool and its arguments. The folder is mounted over /dev, which makes its log
    // the /dev/log the tool finds, and the tool runs only if the mount worked.
    std::vector<std::string> all{"-rm",
                                 "sh",
                                 "-c",
                                 "mount --rbind \"$0\" /dev && exec \"$@\"",
                                 dev.path().string(),
                                 WISHLIZT_WALL,
                                 "--board",
                                 board.path().string()};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram("/usr/bin/unshare", all);
  };
  auto next = [&] {
    char buf[4096];
    // A datagram socket hands over one message per call, so each next() is one log entry, in the
    // order sent.
    const ssize_t n = recv(sock, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  };
  const std::string where = "board " + board.path().string() + ": ";
  const ProgramResult nuked = inNamespace({"nuke", "2"});
  ASSERT_EQ(nuked.status, 0) << nuked.err;
  // LOG_USER | LOG_INFO; the text as UTF-8, its control byte escaped.
  const std::string line = next();
  // The facility LOG_USER is 8 and the severity LOG_INFO is 6, which gives the 14 in front.
  EXPECT_EQ(line.rfind("<14>", 0), 0u) << line;
  EXPECT_NE(line.find(" wishlizt-wall["), std::string::npos) << line;
  // The text's own backslash stands as it is and is followed by the four characters \x01 for the
  // control byte. The user is root whoever runs the test, because unshare -r maps the caller to
  // root.
  EXPECT_NE(line.find(where + "row 2 nuked: it held \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \"box\" C:\\\\x01 by "
                              "Jos\xC3\xA9 Pe\xC3\xB1"
                              "a, by root"),
            std::string::npos)
      << line;
  ASSERT_EQ(inNamespace({"clear"}).status, 0);
  EXPECT_NE(next().find(where + "wall cleared, by root"), std::string::npos);
  close(sock);
}

}  // namespace
}  // namespace wishlizt
