// A shared file of lines through the handle of its folder: the walk that
// finds it, a folder swapped for a link at any point after the check, and
// whatever may stand where the lock file should be.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/line_file.h"
#include "support/temp_folder.h"

namespace wishlizt {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::WorkFolder;

// A file of 22 lines.
constexpr LineFileShape kShape{22, 65536};

FileLines sampleLines() {
  FileLines lines;
  for (int k = 1; k <= 22; ++k) lines.push_back("Line " + std::to_string(k));
  return lines;
}

std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// Aborts the test binary should a step block: a guard, not a measure. Its
// own timer, since the lock wait's alarm would cancel alarm(2)'s.
class HangGuard {
 public:
  HangGuard() {
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGABRT;
    const itimerspec in10s{{0, 0}, {10, 0}};
    armed_ = ::timer_create(CLOCK_MONOTONIC, &ev, &timer_) == 0 && ::timer_settime(timer_, 0, &in10s, nullptr) == 0;
  }
  ~HangGuard() {
    if (armed_) ::timer_delete(timer_);
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  timer_t timer_{};
  bool armed_ = false;
};

// link1 to link40, each to the next, the last to `to`: the longest chain
// followed.
void makeChainOf40(const std::string& to) {
  for (int i = 1; i <= 40; ++i) {
    fs::create_symlink(i == 40 ? to : "link" + std::to_string(i + 1), "link" + std::to_string(i));
  }
}

bool sameFile(int fd, const std::string& path) {
  struct stat a{}, b{};
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TEST(LineFileWalk, EveryLinkOnTheWayIsFollowedByHandToTheFileItself) {
  WorkFolder board;
  const std::string here = fs::canonical(".").string();
  fs::create_directory("shared");
  WorkFolder::write("shared/req.dat", "x");
  WorkFolder::write("LIST.DAT", "x");
  fs::create_symlink("shared", "via");
  fs::create_symlink("via/req.dat", "through-folder");
  fs::create_symlink("through-folder", "chain");
  fs::create_symlink(here + "/shared/req.dat", "absolute");
  fs::create_symlink("../" + fs::path(here).filename().string() + "/shared/./req.dat", "up-and-back");
  fs::create_symlink("req.dat", "shared/inner");
  fs::create_symlink("shared/inner", "into-folder-link");
  makeChainOf40("LIST.DAT");
  struct Case {
    const char* name;
    std::string folder;
    const char* base;
  };
  const Case cases[] = {
      {"LIST.DAT", here, "LIST.DAT"},
      {"./shared/../LIST.DAT", here, "LIST.DAT"},
      {"via/req.dat", here + "/shared", "req.dat"},
      {"chain", here + "/shared", "req.dat"},
      {"absolute", here + "/shared", "req.dat"},
      {"up-and-back", here + "/shared", "req.dat"},
      {"into-folder-link", here + "/shared", "req.dat"},
      {"link1", here, "LIST.DAT"},  // 40 links: the most followed
  };
  for (const Case& c : cases) {
    const FileInFolder found = findFileChecked(c.name);
    EXPECT_EQ(found.folderPath, c.folder) << c.name;
    EXPECT_EQ(found.base, c.base) << c.name;
    EXPECT_EQ(found.pathOf(".x"), c.folder + "/.x") << c.name;
    EXPECT_TRUE(sameFile(found.folder.fd(), c.folder)) << c.name;
  }
}

TEST(LineFileWalk, AStepThatCannotBeTakenNamesTheFile) {
  WorkFolder board;
  WorkFolder::write("LIST.DAT", "x");
  fs::create_directory("folder");
  fs::create_symlink("nowhere", "dangling");
  fs::create_symlink("loop", "loop");
  fs::create_symlink("folder", "to-folder");
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  makeChainOf40("LIST.DAT");
  fs::create_symlink("link1", "link41");
  const std::pair<const char*, const char*> cases[] = {
      {"missing", "missing could not be examined: No such file or directory"},
      {"dangling", "dangling could not be examined: No such file or directory"},
      {"folder/missing", "folder/missing could not be examined: No such file or directory"},
      {"LIST.DAT/", "LIST.DAT/ could not be examined: Not a directory"},
      {"LIST.DAT/x", "LIST.DAT/x could not be examined: Not a directory"},
      {"loop", "loop could not be resolved: Too many levels of symbolic links"},
      {"link41", "link41 could not be resolved: Too many levels of symbolic links"},
      {"folder", "folder is not a regular file"},
      {"to-folder", "to-folder is not a regular file"},
      {"folder/..", "folder/.. is not a regular file"},
      {"fifo", "fifo is not a regular file"},
      {"", " could not be examined: No such file or directory"},
  };
  HangGuard guard;
  for (const auto& [name, message] : cases) {
    EXPECT_EQ(messageOf([name = name] { findFileChecked(name); }), message) << name;
  }
}

constexpr uid_t kAttacker = 65534;  // a node user of the board's group
constexpr gid_t kBoardGroup = 4242;
constexpr uid_t kOtherNode = 4243;  // the door of another node user

// A file outside the board: a root file, or a node user's own (his
// profile, say), in a folder only its owner may enter.
struct Outside {
  TempFolder folder;
  std::string before;
  uid_t owner;
  explicit Outside(uid_t who) : owner(who) {
    for (int i = 0; i < 27; ++i) before += "account" + std::to_string(i) + ":x:" + std::to_string(i) + ":\n";
    folder.write("passwd", before);
    ::chown(folder.path().c_str(), owner, owner);
    ::chown(file().c_str(), owner, owner);
    ::chmod(folder.path().c_str(), 0700);
  }
  std::string file() const { return (folder.path() / "passwd").string(); }
  bool untouched() const {
    return testing::readFile(file()) == before &&
           WorkFolder::names(folder.path()) == std::vector<std::string>{"passwd"};
  }
};

enum class Swap { BeforeTheDoor, DuringTheLockWait, BetweenReadAndRename };

// The attacker's side of the board: LIST.DAT his link to sub/passwd, sub his
// folder, both allowed by the rule; the lock beside passwd open to the group.
void plantAttackersLink(bool sysopsLink) {
  ::chown(".", 0, kBoardGroup);
  ::chmod(".", 0775);
  fs::create_directory("sub");
  WorkFolder::write("sub/passwd", formatLines(sampleLines()));
  WorkFolder::write("sub/.passwd.lock", "");
  for (const char* p : {"sub", "sub/passwd", "sub/.passwd.lock"}) ::chown(p, kAttacker, kBoardGroup);
  ::chmod("sub", 0775);
  ::chmod("sub/passwd", 0664);
  ::chmod("sub/.passwd.lock", 0660);
  fs::create_symlink("sub/passwd", "LIST.DAT");
  if (!sysopsLink) ::lchown("LIST.DAT", kAttacker, kBoardGroup);
}

// sub becomes his link to the folder outside.
void swapSub(const Outside& outside) {
  fs::rename("sub", "sub.old");
  fs::create_symlink(outside.folder.path(), "sub");
  ::lchown("sub", kAttacker, kBoardGroup);
}

// The child's byte for "at the swap point", before its result.
constexpr char kAtSwapPoint = '\x01';

// Reads what the child writes until it closes its end, answering
// kAtSwapPoint by `swap`; nullopt when it stalls.
std::optional<std::string> serveChild(int fromChild, int toChild, const std::function<void()>& swap) {
  std::string got;
  for (;;) {
    pollfd p{fromChild, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return std::nullopt;
    char c = 0;
    const ssize_t n = ::read(fromChild, &c, 1);
    if (n <= 0) return got;
    if (c == kAtSwapPoint) {
      swap();
      (void)!::write(toChild, "g", 1);
    } else {
      got.push_back(c);
    }
  }
}

TEST(LineFileSwap, AFolderSwappedAfterTheCheckChangesNothingOutsideTheBoard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the files to other users";
  struct Case {
    const char* what;
    Swap at;
    bool sysopsLink;  // LIST.DAT root's link, sub the attacker's link on the way
    bool refused;
  };
  const Case cases[] = {
      {"swapped before the door starts", Swap::BeforeTheDoor, false, true},
      {"a folder link on the way under the sysop's link", Swap::BeforeTheDoor, true, true},
      {"swapped while the door waits for the lock", Swap::DuringTheLockWait, false, false},
      {"swapped between the read and the rename", Swap::BetweenReadAndRename, false, false},
  };
  for (const uid_t door : {uid_t{0}, kOtherNode}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.what << ", the door as uid " << door);
      WorkFolder board;
      Outside outside(door);
      plantAttackersLink(c.sysopsLink);
      // Where the door is to wait, the attacker holds the lock from the start.
      const int held = ::open("sub/.passwd.lock", O_RDONLY | O_CLOEXEC);
      ASSERT_GE(held, 0);
      if (c.at == Swap::DuringTheLockWait) {
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
      }
      if (c.at == Swap::BeforeTheDoor) swapSub(outside);
      int up[2], down[2];
      ASSERT_EQ(::pipe(up), 0);
      ASSERT_EQ(::pipe(down), 0);
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(held);
        const gid_t groups[] = {kBoardGroup};
        if (door != 0 && (::setgroups(1, groups) != 0 || ::setgid(door) != 0 || ::setuid(door) != 0)) ::_exit(2);
        auto atSwapPoint = [&] {
          char go = 0;
          if (::write(up[1], &kAtSwapPoint, 1) != 1 || ::read(down[0], &go, 1) != 1) ::_exit(3);
        };
        bool waited = false;
        std::string result = "saved";
        try {
          rewriteLineFile(
              "LIST.DAT", kShape,
              [&](FileLines& lines) {
                if (c.at == Swap::BetweenReadAndRename) atSwapPoint();
                lines[20] = "Intruder";
                lines[21] = "root::0:0::/:/bin/sh";
                return true;
              },
              [&](const std::string&, int) {
                if (c.at == Swap::DuringTheLockWait && !waited) atSwapPoint();
                waited = true;
              });
        } catch (const std::exception& e) {
          result = e.what();
        }
        if (c.at == Swap::DuringTheLockWait && !waited) result = "the lock was not waited for";
        (void)!::write(up[1], result.data(), result.size());
        ::_exit(0);
      }
      ::close(up[1]);
      ::close(down[0]);
      const std::optional<std::string> result = serveChild(up[0], down[1], [&] {
        swapSub(outside);
        ::close(held);  // lets the door have the lock
      });
      if (c.at != Swap::DuringTheLockWait) ::close(held);
      if (!result) ::kill(pid, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ::close(up[0]);
      ::close(down[1]);
      ASSERT_TRUE(result) << "the door stalled";
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

      EXPECT_TRUE(outside.untouched()) << testing::readFile(outside.file());
      const std::string original = testing::readFile("sub.old/passwd");
      if (c.refused) {
        EXPECT_EQ(*result, "LIST.DAT is a link made by uid 65534 to " + outside.file() + " of uid " +
                               std::to_string(door) + "; such a link is not followed");
        EXPECT_EQ(original, formatLines(sampleLines()));
      } else {
        EXPECT_EQ(*result, "saved");
        EXPECT_EQ(parseLines(original, "passwd", kShape)[21], "root::0:0::/:/bin/sh");
      }
    }
  }
}

struct LockInPlace : ::testing::Test {
  WorkFolder board;
  void SetUp() override { WorkFolder::write("LIST.DAT", formatLines(sampleLines())); }
};

// Every node would wait on a FIFO's open or a device's, or write through a
// link; none is used, and the caller is served as a failed read serves him.
TEST_F(LockInPlace, AnythingButARegularFileIsRefusedAtOnce) {
  struct Case {
    const char* what;
    std::function<bool()> plant;
    fs::file_type stays;
  };
  std::vector<Case> cases = {
      {"a FIFO", [] { return ::mkfifo(".LIST.DAT.lock", 0600) == 0; }, fs::file_type::fifo},
      {"a folder", [] { return fs::create_directory(".LIST.DAT.lock"); }, fs::file_type::directory},
      {"a symbolic link", [] { return ::symlink("LIST.DAT", ".LIST.DAT.lock") == 0; }, fs::file_type::symlink},
      {"a symbolic link", [] { return ::symlink("nowhere", ".LIST.DAT.lock") == 0; }, fs::file_type::symlink},
  };
  if (::geteuid() == 0) {
    // Like /dev/null: opening it would do no harm, but a tape's would.
    cases.push_back({"a character device", [] { return ::mknod(".LIST.DAT.lock", S_IFCHR | 0600, makedev(1, 3)) == 0; },
                     fs::file_type::character});
  }
  const std::string lockPath = fs::canonical(".").string() + "/.LIST.DAT.lock";
  HangGuard guard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(".LIST.DAT.lock");
    ASSERT_TRUE(c.plant());
    const std::string refused =
        "the lock beside LIST.DAT could not be opened: " + lockPath + " is " + c.what + ", not a regular file";
    EXPECT_EQ(messageOf([] { lockLineFile("LIST.DAT", LockKind::Shared); }), refused);
    EXPECT_EQ(messageOf([] { loadLineFile("LIST.DAT", kShape, [](const std::string&, int) { FAIL() << "waited"; }); }),
              refused);
    EXPECT_EQ(messageOf([] { rewriteLineFile("LIST.DAT", kShape, [](FileLines&) { return true; }); }), refused);
    EXPECT_EQ(fs::symlink_status(".LIST.DAT.lock").type(), c.stays);
    EXPECT_EQ(WorkFolder::read("LIST.DAT"), formatLines(sampleLines()));
  }
}

// The file itself swapped for a FIFO while the door waits: the read does not
// wait for a writer that never comes.
TEST_F(LockInPlace, AFifoPutInPlaceOfTheListDuringTheWaitIsNotWaitedOn) {
  const int held = ::open(".LIST.DAT.lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  HangGuard guard;
  const std::string message = messageOf([&] {
    rewriteLineFile(
        "LIST.DAT", kShape, [](FileLines&) { return true; },
        [&, swapped = false](const std::string&, int) mutable {
          if (swapped) return;
          swapped = true;
          fs::remove("LIST.DAT");
          ::mkfifo("LIST.DAT", 0600);
          ::close(held);
        });
  });
  EXPECT_EQ(message, "LIST.DAT is not a regular file");
  EXPECT_EQ(fs::symlink_status("LIST.DAT").type(), fs::file_type::fifo);
}

}  // namespace
}  // namespace wishlizt
