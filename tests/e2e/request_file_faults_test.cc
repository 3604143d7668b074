// REQ.DAT against a hostile or broken machine, on the real binary: a lock
// held by someone else or not a file at all, links planted by another user
// and folders swapped under the door, a freeze the door runs as root past,
// no room for a lock file, a huge file, and nodes that run as different
// users of one group.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "e2e/harness.h"

namespace wishlizt::e2e {
namespace {

namespace fs = std::filesystem;

// lstat reads a link's own mode and does not follow it. A name that is not there gives 0, which
// equals none of the modes the tests expect.
mode_t modeOf(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// What the sysop was told: the log file and standard error, where the error
// trap reports too.
std::string toldSysop(DoorProcess& door, const NodeFolder& node) { return node.read("sysop.log") + door.errors(); }

// Past the info screen to the request screen's last bytes.
bool reachRequestScreen(DoorProcess& door, const NodeFolder& node) {
  if (!waitForInfoScreen(door, node)) return false;
  door.send("\r");
  // The last 12 bytes of REQUEST.ANS mark the end of the screen, so returning true means the door
  // has sent all of it and is about to read the list. The file must hold at least 12 bytes: with
  // fewer, the start position wraps round and substr throws.
  const std::string screen = node.read("REQUEST.ANS");
  return door.waitFor(screen.substr(screen.size() - 12));
}

// Another process holds the lock beside REQ.DAT (or at `lockPath`) as long
// as this lives.
class HeldLock {
 public:
  HeldLock(const NodeFolder& node, int how) : HeldLock(node.path() / ".REQ.DAT.lock", how) {}
  // flock needs no write access, so O_RDONLY is enough, and O_CREAT covers a node where the door
  // has not run yet. O_CLOEXEC matters: the lock belongs to the open file description, so a door
  // started while this lives would otherwise inherit it and keep it held after the close.
  HeldLock(const fs::path& lockPath, int how) : fd_(::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600)) {
    // LOCK_NB makes a lock that is already taken show up as ok() being false instead of hanging
    // the test.
    ok_ = fd_ >= 0 && ::flock(fd_, how | LOCK_NB) == 0;
  }
  ~HeldLock() {
    // Closing the descriptor is what releases the lock, so the end of the object's scope is the
    // moment a waiting door may go on.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice, and the first close would let the lock go too
  // early.
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

enum class End { HangUp, Sigterm, Sighup, TimeUp };

// The exclusive lock blocks even a reader, so each door stops between the request screen and the
// list. The four ways of ending the call run in threads of their own, each with its own node
// folder, so the slow time-up case does not add to the others. A failed ASSERT leaves only its own
// thread's lambda.
TEST(HeldLock, DoesNotHoldAReaderWhoseCallEnds) {
  const std::pair<const char*, End> cases[] = {
      {"hang-up", End::HangUp}, {"SIGTERM", End::Sigterm}, {"SIGHUP", End::Sighup}, {"time-up", End::TimeUp}};
  std::vector<std::thread> runs;
  for (const auto& [what, end] : cases) {
    // The init captures copy the structured bindings, which plain captures could not do before
    // C++20. The copies also stay valid after the loop has moved on to the next case.
    runs.emplace_back([what = what, end = end] {
      SCOPED_TRACE(what);
      NodeFolder node;
      // The time-up case gets a single minute so that the limit falls within the test. With 20
      // minutes the others can end only through what the test does to them.
      setUpCall(node, "JANE DOE", end == End::TimeUp ? 1 : 20);
      HeldLock held(node, LOCK_EX);
      ASSERT_TRUE(held.ok());
      DoorProcess door(node.path(), {logArg(node), "DOOR.SYS"});
      // What was sent before the wait is on the line.
      ASSERT_TRUE(reachRequestScreen(door, node)) << door.received();
      // Half a second gives the door time to get from the screen to the lock, so that the call
      // ends during the wait and not before it.
      door.drain(500ms);
      // The clock starts after the drain, so `took` counts only from the end of the call to the
      // exit.
      const auto start = std::chrono::steady_clock::now();
      switch (end) {
        case End::HangUp: door.hangUp(); break;
        case End::Sigterm: door.signal(SIGTERM); break;
        case End::Sighup: door.signal(SIGHUP); break;
        case End::TimeUp:
          // The sysop hears of a wait of a few seconds, before the clock
          // key spends the rest of the caller's minute.
          for (const auto until = start + 15s; std::chrono::steady_clock::now() < until && !door.exited() &&
                                               node.read("sysop.log").find("for the lock ") == std::string::npos;) {
            // The log is polled every 50 ms for at most 15 s, and the loop also stops if the door
            // exits. Running out of time is no failure here: a log line that never came is caught
            // by the check of toldSysop after the exit.
            std::this_thread::sleep_for(50ms);
          }
          ASSERT_FALSE(door.exited()) << "ended before its time";
          EXPECT_GT(takeTimeUntilTheEnd(door, node), 0) << "no watcher took the keyboard";
          break;
      }
      // The 5 s allowed here outlast the 2.5 s limit checked further down, so a door that takes 3
      // s still yields its exit status and fails with the measured time.
      const int status = door.wait(end == End::TimeUp ? 10s : 5s);
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      EXPECT_EQ(status, 0) << door.errors();
      EXPECT_TRUE(door.nothingLeftBehind());
      EXPECT_EQ(node.read("REQ.DAT"), sampleRequests());
      if (end == End::TimeUp) {
        door.drain();  // what the door sent before it went
        EXPECT_NE(door.received().find("**** Time Limit Exceeded. Call Back Tomorrow ****"), std::string::npos);
        EXPECT_NE(toldSysop(door, node).find("for the lock " + (node.path() / ".REQ.DAT.lock").string()),
                  std::string::npos)
            << toldSysop(door, node);
      } else {
        EXPECT_LT(took.count(), 2500) << "ms from the end of the call to the door's exit";
      }
    });
  }
  // Every thread must be joined before `runs` is destroyed, as destroying a joinable std::thread
  // ends the whole test program.
  for (std::thread& t : runs) t.join();
}

// Each thread of a process has one entry under /proc/<pid>/task. The error_code overloads keep a
// process that ends during the scan from throwing: the count stops there, and is 0 if the folder
// could not be opened at all.
size_t threadsOf(pid_t pid) {
  std::error_code ec;
  size_t n = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++n;
  }
  return n;
}

// The add waits asleep beside a thread of its own that sleeps in the
// kernel; let go, the lock is the door's and the add lands.
TEST(HeldLock, LetGoItIsTakenAndTheAddLands) {
  NodeFolder node;
  setUpCall(node, "JANE DOE");
  DoorProcess door(node.path(), {logArg(node), "DOOR.SYS"});
  ASSERT_TRUE(e2e::reachDescribe(door, node, "a wish let through")) << door.received();
  {
    // A shared lock conflicts only with an exclusive one, so the door is held up when it goes to
    // write. The inner scope ends the lock before door.wait(), which would otherwise wait for a
    // door that cannot go on.
    HeldLock held(node, LOCK_SH);
    ASSERT_TRUE(held.ok());
    // The count of one before Enter is the baseline: it makes the second thread seen below the one
    // that waits for the lock.
    EXPECT_EQ(threadsOf(door.pid()), 1U);
    door.send("\r");
    bool waiting = false;
    // At most 500 looks 10 ms apart, about 5 s, ending early if the door exits.
    for (int i = 0; i < 500 && !waiting && !door.exited(); ++i) {
      waiting = threadsOf(door.pid()) == 2;
      if (!waiting) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(waiting) << "no thread waits for the lock";
    // Checked while the lock is still held: the door may not have touched the list yet.
    EXPECT_EQ(node.read("REQ.DAT"), sampleRequests());
  }
  EXPECT_EQ(door.wait(), 0) << door.errors();
  EXPECT_TRUE(door.nothingLeftBehind());
  EXPECT_NE(node.read("REQ.DAT").find("a wish let through"), std::string::npos);
}

TEST(HeldLock, AnAddOrNukeWaitingForItEndsWithTheCallAndTellsTheSysopWhat) {
  struct Case {
    const char* what;
    // Each space moves the bar one choice on from No, so one space and Enter reach the add prompt,
    // and two spaces and Enter the nuke prompt.
    const char* bar;  // keys from the menu to the prompt
    const char* prompt;
    const char* typed;
    const char* logged;
    const char* detail;  // what the sysop needs to do it by hand
  };
  const Case cases[] = {
      {"add", " \r", "Describe your request: ", "a wish kept waiting", "request not saved",
       "by Jane Doe: a wish kept waiting"},
      {"nuke", "  \r", "What row (1-11) ", "1", "row 1 not nuked", "it holds "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeFolder node;
    setUpCall(node, "JANE DOE");
    DoorProcess door(node.path(), {logArg(node), "DOOR.SYS"});
    // The highlighted No shows that the menu is up and where the bar stands, which the counted
    // spaces in `bar` depend on.
    ASSERT_TRUE(reachRequestScreen(door, node) && door.waitFor("\x1b[33m[\x1b[37m No \x1b[33m]")) << door.received();
    door.send(c.bar);
    ASSERT_TRUE(door.waitFor(c.prompt)) << door.received();
    door.send(c.typed);
    // Once the typed text has been echoed, only Enter is missing. The lock is taken after that, so
    // the door has read and shown the list unhindered and meets the lock only when it comes to
    // write.
    ASSERT_TRUE(door.waitFor(c.typed)) << door.received();
    HeldLock held(node, LOCK_SH);
    ASSERT_TRUE(held.ok());
    door.send("\r");
    // The pause lets the door reach the lock before the line drops, so the hang-up falls into the
    // wait.
    door.drain(500ms);
    door.hangUp();
    EXPECT_EQ(door.wait(2500ms), 0) << door.errors();
    EXPECT_EQ(node.read("REQ.DAT"), sampleRequests());
    // The caller is gone and the list unchanged, so the log or standard error must carry the
    // action, the reason and the wish's text or the row's content.
    const std::string told = toldSysop(door, node);
    EXPECT_NE(told.find(c.logged), std::string::npos) << told;
    EXPECT_NE(told.find("was locked elsewhere"), std::string::npos) << told;
    EXPECT_NE(told.find(c.detail), std::string::npos) << told;
  }
}

TEST(LockFile, IsOpenOnlyToThoseWhoMayWriteTheList) {
  struct Case {
    mode_t requests;
    mode_t lockBefore;  // 0: no lock file yet
    mode_t lock;
  };
  // Whoever may write REQ.DAT gets read and write on the lock, and everyone else gets nothing:
  // 0644 is writable by its owner alone and gives 0600, 0664 gives 0660, and 0666 stays 0666. A
  // lock file that is already there is brought to the same mode, narrowed from 0644 to 0600 or
  // widened from 0600 to 0660.
  const Case cases[] = {
      {0644, 0, 0600},    {0664, 0, 0660},    {0600, 0, 0600},
      {0666, 0, 0666},    {0644, 0644, 0600},  // left wider by an older run
      {0664, 0600, 0660},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << "REQ.DAT " << c.requests << ", lock before " << c.lockBefore);
    NodeFolder node;
    setUpCall(node, "JANE DOE");
    ::chmod((node.path() / "REQ.DAT").c_str(), c.requests);
    // The mode is set by a separate chmod because the mode a file is created with passes through
    // the umask.
    if (c.lockBefore != 0) {
      node.write(".REQ.DAT.lock", "");
      ::chmod((node.path() / ".REQ.DAT.lock").c_str(), c.lockBefore);
    }
    DoorProcess door(node.path(), {"DOOR.SYS"});
    ASSERT_TRUE(reachRequestScreen(door, node)) << door.received();
    ASSERT_TRUE(door.waitFor("\x1b[33m[\x1b[37m No \x1b[33m]")) << door.received();
    // Enter on No leaves the list as it is, so the lock's mode must already be right after a run
    // that only reads.
    door.send("\r");
    EXPECT_EQ(door.wait(), 0) << door.errors();
    EXPECT_EQ(modeOf(node.path() / ".REQ.DAT.lock"), c.lock);
  }
}

// A folder only root may enter, holding a file a board user must not reach.
struct RootOnly {
  NodeFolder folder;
  RootOnly() {
    std::string accounts;
    // The lines run from account0:x:0: to account29:x:29:. The colon in the search for "account1:"
    // keeps it from matching account10 to account19.
    for (int i = 0; i < 30; ++i) accounts += "account" + std::to_string(i) + ":x:" + std::to_string(i) + ":\n";
    folder.write("accounts", accounts);
    ::chmod(folder.path().c_str(), 0700);
  }
  fs::path file() const { return folder.path() / "accounts"; }
};

// Root can open any target, so the door has to decide by ownership. A link is followed if root
// made it or if its maker also owns the target: uid 65534 pointing at a file of uid 0 is refused,
// while 0 to 0 and 65534 to 65534 are followed.
TEST(RequestLink, AsRootOnlyALinkItsTargetsOwnerMadeIsFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr uid_t kBoardUser = 65534;
  struct Case {
    const char* what;
    uid_t linkOwner, fileOwner;
    bool followed;
  };
  const Case cases[] = {
      {"a board user's link to root's file", kBoardUser, 0, false},
      {"root's link to root's file", 0, 0, true},
      {"a board user's link to that user's file", kBoardUser, kBoardUser, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RootOnly target;
    // A link that is followed needs a real list behind it, so that the add can be compared with
    // the expected file.
    if (c.followed) target.folder.write("accounts", sampleRequests());
    ::chown(target.file().c_str(), c.fileOwner, c.fileOwner);
    const std::string before = target.folder.read("accounts");
    // The names are noted before the run because a lock or temporary file would be made beside the
    // link's target, not beside the link.
    const std::set<std::string> entries = target.folder.names();
    NodeFolder node;
    node.installDemo();
    // The demo's own REQ.DAT has to go first, as create_symlink fails on a name that exists.
    fs::remove(node.path() / "REQ.DAT");
    fs::create_symlink(target.file(), node.path() / "REQ.DAT");
    // lchown changes the owner of the link itself, where chown would go through it to the target.
    ASSERT_EQ(::lchown((node.path() / "REQ.DAT").c_str(), c.linkOwner, c.linkOwner), 0);
    node.write("DOOR.SYS", doorSys("JANE DOE"));
    DoorProcess door(node.path(), {logArg(node), "DOOR.SYS"});
    if (c.followed) {
      ASSERT_TRUE(reachDescribe(door, node, "through the link")) << door.received();
      door.send("\r");
      EXPECT_EQ(door.wait(), 0) << door.errors();
      EXPECT_EQ(target.folder.read("accounts"), sampleRequestsAfterAdding("Jane Doe", "through the link"));
      continue;
    }
    // With the link refused there is no list and so no menu: after Enter the run ends by itself,
    // and no further key is sent.
    ASSERT_TRUE(waitForInfoScreen(door, node)) << door.received();
    door.send("\r");
    EXPECT_EQ(door.wait(), 0) << door.errors();
    EXPECT_EQ(door.received().find("account1:"), std::string::npos) << "the file reached the caller";
    EXPECT_EQ(target.folder.read("accounts"), before);
    EXPECT_EQ(target.folder.names(), entries) << "no lock or temporary file beside the target";
    EXPECT_NE(toldSysop(door, node).find("is not followed"), std::string::npos) << toldSysop(door, node);
  }
}

TEST(RequestFreeze, RootLeavesAReadOnlyListOrFolderAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // The flag picks what is frozen: true the folder (0555), false the file (0444). Root is not
  // stopped by mode bits, so a write would succeed unless the door looks at them itself.
  const std::pair<const char*, bool> cases[] = {{"read-only REQ.DAT", false}, {"read-only folder", true}};
  for (const auto& [what, folder] : cases) {
    SCOPED_TRACE(what);
    NodeFolder node;
    setUpCall(node, "JANE DOE");
    ::chmod((node.path() / (folder ? "." : "REQ.DAT")).c_str(), folder ? 0555 : 0444);
    DoorProcess door(node.path(), {logArg(node), "DOOR.SYS"});
    ASSERT_TRUE(reachDescribe(door, node, "past the freeze")) << door.received();
    door.send("\r");
    EXPECT_EQ(door.wait(), 0) << door.errors();
    ::chmod(node.path().c_str(), 0755);
    EXPECT_EQ(node.read("REQ.DAT"), sampleRequests());
    // A lock in a folder that may be written is the board's, not the list.
    for (const std::string& name : node.names()) {
      // In a read-only folder no name starting with .REQ.DAT. may appear. With only the file
      // read-only, .REQ.DAT.lock is allowed, but a leftover such as .REQ.DAT.tmp still fails.
      EXPECT_FALSE(name.rfind(".REQ.DAT.", 0) == 0 && (folder || name != ".REQ.DAT.lock")) << name;
    }
    EXPECT_NE(toldSysop(door, node).find("request not saved"), std::string::npos) << toldSysop(door, node);
    EXPECT_NE(toldSysop(door, node).find("Jane Doe: past the freeze"), std::string::npos) << toldSysop(door, node);
  }
}

// A tmpfs over the node folder with every inode in use.
struct FullFolder {
  // Only a reference is kept, so the NodeFolder must outlive this object.
  const NodeFolder& node;
  bool mounted = false;
  explicit FullFolder(const NodeFolder& n) : node(n) {
    // The mount covers whatever the folder held, so the call's files are set up after it, on the
    // small file system. If mounting fails, `mounted` stays false and the test is skipped.
    mounted = ::mount("tmpfs", node.path().c_str(), "tmpfs", 0, "size=1m,nr_inodes=64") == 0;
    if (!mounted) return;
    setUpCall(node, "JANE DOE");
    for (int i = 0;; ++i) {
      // Each filler is a new, empty file that uses up one inode. O_EXCL ensures that none is an
      // existing file opened again, and the first open that fails ends the loop.
      const int fd = ::open((node.path() / ("filler" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd < 0) break;
      ::close(fd);
    }
  }
  ~FullFolder() {
    // MNT_DETACH takes the mount out of the tree even if something still uses it, so the folder
    // beneath can be removed.
    if (mounted) ::umount2(node.path().c_str(), MNT_DETACH);
  }
};

TEST(RequestFileSpace, WithNoInodeForTheLockTheListIsStillShown) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  NodeFolder node;
  // Declared after `node`, so it is destroyed first and the mount is gone before the folder is
  // cleaned up.
  FullFolder full(node);
  if (!full.mounted) GTEST_SKIP() << "no tmpfs could be mounted here";
  // The probe and the errno check show that new files fail for lack of space and not for some
  // other reason, so the door's lock file meets the same error.
  ASSERT_LT(::open((node.path() / "probe").c_str(), O_WRONLY | O_CREAT, 0600), 0);
  ASSERT_EQ(errno, ENOSPC);
  // No log option is passed: a new log file would need an inode as well.
  DoorProcess door(node.path(), {"DOOR.SYS"});
  ASSERT_TRUE(reachRequestScreen(door, node)) << door.received();
  ASSERT_TRUE(door.waitFor("A11\r\n")) << door.received() << door.errors();
  ASSERT_TRUE(door.waitFor("Want to add a request?")) << door.errors();
  door.send("\r");
  EXPECT_EQ(door.wait(), 0) << door.errors();
}

TEST(RequestFileSize, AGigabyteFileIsReadInBoundedMemory) {
  struct Case {
    const char* what;
    std::string head;  // then zero bytes up to a gigabyte
    bool shown;
  };
  const Case cases[] = {
      {"the list, then a gigabyte more", sampleRequests(), true},
      {"a first line of a gigabyte", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeFolder node;
    node.installDemo();
    node.write("REQ.DAT", c.head);
    ASSERT_EQ(::truncate((node.path() / "REQ.DAT").c_str(), 1LL << 30), 0);
    node.write("DOOR.SYS", doorSys("JANE DOE"));
    DoorProcess door(node.path(), {"DOOR.SYS"});
    ASSERT_TRUE(reachRequestScreen(door, node)) << door.received();
    if (c.shown) {
      ASSERT_TRUE(door.waitFor("Want to add a request?")) << door.received() << door.errors();
      // The peak is taken at the menu, when the list has been read and shown. The limit of 262144
      // kB is a quarter of the file's size, so a door that held the whole file in memory would
      // fail.
      EXPECT_LT(door.peakMemoryKb(), 256 * 1024) << "kB";
      door.send("\r");
    }
    EXPECT_EQ(door.wait(), 0) << door.errors();
    if (!c.shown) {
      EXPECT_NE(door.errors().find("REQ.DAT line 1 is longer than"), std::string::npos) << door.errors();
    }
  }
}

// Someone other than root can give a file of his own only a group he belongs to. A member of 4242
// can therefore replace REQ.DAT and keep its group. The outsider may write to both folder and
// file, yet cannot give a new file that group, so his add must be refused and logged instead of
// changing who shares the list.
TEST(RequestFileGroup, ARewriteByAnotherUserKeepsTheGroupOrIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the door as other users";
  constexpr uid_t kOwner = 65534;
  constexpr gid_t kBoardGroup = 4242;
  constexpr int kNodeUser = 4243;
  struct Case {
    const char* what;
    std::vector<gid_t> groups;
    mode_t folder, requests;
    bool saved;
  };
  const Case cases[] = {
      {"a member of the board's group", {kBoardGroup}, 0775, 0664, true},
      {"a user outside the group, where everyone may write", {}, 0777, 0666, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeFolder node;
    setUpCall(node, "JANE DOE");
    for (const auto& e : fs::directory_iterator(node.path())) ::chown(e.path().c_str(), kOwner, kBoardGroup);
    ::chown(node.path().c_str(), kOwner, kBoardGroup);
    ::chmod(node.path().c_str(), c.folder);
    ::chmod((node.path() / "REQ.DAT").c_str(), c.requests);
    Launch launch;
    launch.uid = kNodeUser;
    launch.gid = kNodeUser;
    // The door's primary group is 4243 in both cases, so membership of the board's group comes
    // from this list alone.
    launch.groups = c.groups;
    DoorProcess door(node.path(), {logArg(node), "DOOR.SYS"}, launch);
    ASSERT_TRUE(reachDescribe(door, node, "from another node")) << door.received() << door.errors();
    door.send("\r");
    EXPECT_EQ(door.wait(), 0) << door.errors();
    struct stat st{};
    ASSERT_EQ(::stat((node.path() / "REQ.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, kBoardGroup);
    EXPECT_EQ(st.st_mode & 07777, c.requests);
    for (const std::string& name : node.names()) {
      // Neither a saved nor a refused add may leave a temporary file behind; only the lock may
      // stay.
      EXPECT_FALSE(name.rfind(".REQ.DAT.", 0) == 0 && name != ".REQ.DAT.lock") << name;
    }
    if (c.saved) {
      EXPECT_NE(node.read("REQ.DAT").find("from another node"), std::string::npos);
    } else {
      EXPECT_EQ(node.read("REQ.DAT"), sampleRequests());
      EXPECT_NE(toldSysop(door, node).find("keeping group 4242"), std::string::npos) << toldSysop(door, node);
      EXPECT_NE(toldSysop(door, node).find("Jane Doe: from another node"), std::string::npos);
    }
  }
}

// Anything but a regular file where the lock should be ends the run at
// once, as a list that cannot be read does, and the log names it; the
// guard is wait()'s own timeout.
TEST(LockFile, AFifoAFolderOrALinkInItsPlaceEndsTheRunAtOnce) {
  // Holds all that a caller receives when the list cannot be read. Each case below must give
  // exactly these bytes, so a bad lock looks no different on the line.
  std::string failedRead;
  {
    NodeFolder node;
    setUpCall(node, "JANE DOE");
    // Three lines of text and six empty ones make nine, which is the line number the log must
    // name.
    node.write("REQ.DAT", "only\r\nnine\r\nlines\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    DoorProcess door(node.path(), {logArg(node), "DOOR.SYS"});
    ASSERT_TRUE(reachRequestScreen(door, node)) << door.received();
    ASSERT_EQ(door.wait(), 0) << door.errors();
    ASSERT_NE(toldSysop(door, node).find("REQ.DAT ends at line 9"), std::string::npos) << toldSysop(door, node);
    failedRead = door.received();
  }
  // Opening a FIFO to read blocks until a writer comes, and none does here, so a door that simply
  // opened it would hang. The link points to an existing regular file, so opening it would succeed
  // if it were followed: the door has to look at the name itself.
  const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a symbolic link", [](const fs::path& p) { fs::create_symlink("REQ.DAT", p); }},
  };
  for (const auto& [what, plant] : cases) {
    SCOPED_TRACE(what);
    NodeFolder node;
    setUpCall(node, "JANE DOE");
    const fs::path lock = node.path() / ".REQ.DAT.lock";
    plant(lock);
    DoorProcess door(node.path(), {logArg(node), "DOOR.SYS"});
    ASSERT_TRUE(reachRequestScreen(door, node)) << door.received();
    EXPECT_EQ(door.wait(), 0) << door.errors();
    EXPECT_EQ(door.received(), failedRead);
    const std::string told = toldSysop(door, node);
    // The case's name is part of the expected text, so the log must say which kind of thing it
    // found, for example "is a FIFO, not a regular file".
    EXPECT_NE(told.find(lock.string() + " is " + what + ", not a regular file"), std::string::npos) << told;
    EXPECT_EQ(node.read("REQ.DAT"), sampleRequests());
  }
}

// Tells when a file in a folder is opened, however the folder is renamed.
class Opens {
 public:
  // An inotify watch follows the folder's inode and not its path, so it survives a rename.
  // IN_NONBLOCK lets waitFor read until nothing is left and leave the waiting to poll, which has a
  // time limit.
  explicit Opens(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN) < 0) throw std::runtime_error("inotify");
  }
  ~Opens() { ::close(fd_); }
  Opens(const Opens&) = delete;
  Opens& operator=(const Opens&) = delete;
  bool waitFor(const std::string& name, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // The events are read in place through a cast pointer, so the buffer needs the alignment of
      // inotify_event.
      alignas(inotify_event) char buf[4096];
      for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
        for (char* p = buf; p < buf + n;) {
          const auto* ev = reinterpret_cast<const inotify_event*>(p);
          // An event for the watched folder itself has len 0 and no name. Otherwise the name is
          // padded with NULs up to len, so it is compared as a C string. Events after the match in
          // the same buffer are dropped, and a later call will not see them.
          if (ev->len > 0 && name == ev->name) return true;
          // Events vary in size: the next one starts after the fixed part plus this one's padded
          // name.
          p += sizeof(inotify_event) + ev->len;
        }
      }
      // The time left is worked out afresh each round, so opens of other files cannot stretch the
      // timeout. Running out of time and a failing poll both return false.
      const auto left = deadline - std::chrono::steady_clock::now();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
      pollfd pfd{fd_, POLLIN, 0};
      if (ms <= 0 || ::poll(&pfd, 1, static_cast<int>(ms)) <= 0) return false;
    }
  }

 private:
  int fd_;
};

// A member of the board's group points REQ.DAT at sub/passwd, his link into
// his own folder (the rule allows it), and swaps sub for a link to a folder
// outside the board: before the door locks the list, or while it waits for
// the lock he holds. The door, as root or as another node's user, either
// refuses the link it now finds or keeps to the folder it checked.
TEST(RequestLink, AFolderSwappedByANodeUserChangesNothingOutsideTheBoard) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the door as other users";
  constexpr uid_t kAttacker = 65534;
  constexpr gid_t kBoardGroup = 4242;
  constexpr int kOtherNode = 4243;
  const std::string typed = "root::0:0::/:/bin/sh";
  // Two door users times two moments of the swap give four runs, each with new folders.
  for (const int doorUser : {0, kOtherNode}) {
    for (const bool duringTheWait : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (duringTheWait ? "during the lock wait" : "before the lock")
                                        << ", the door as uid " << doorUser);
      // A root file, or the other node user's own, in a folder only he enters.
      NodeFolder outside;
      std::string accounts;
      for (int i = 0; i < 27; ++i) accounts += "account" + std::to_string(i) + ":x:" + std::to_string(i) + ":\n";
      outside.write("passwd", accounts);
      const auto owner = static_cast<uid_t>(doorUser);
      ::chown(outside.path().c_str(), owner, owner);
      ::chown((outside.path() / "passwd").c_str(), owner, owner);

      NodeFolder node;
      setUpCall(node, "JANE DOE");
      ::chown(node.path().c_str(), 0, kBoardGroup);
      ::chmod(node.path().c_str(), 0775);
      const fs::path sub = node.path() / "sub";
      fs::create_directory(sub);
      node.write("sub/passwd", sampleRequests());
      // The lock belongs beside the link's target under the target's name, so it is .passwd.lock
      // in sub and not .REQ.DAT.lock in the node folder.
      node.write("sub/.passwd.lock", "");
      for (const fs::path& p : {sub, sub / "passwd", sub / ".passwd.lock"}) ::chown(p.c_str(), kAttacker, kBoardGroup);
      ::chmod(sub.c_str(), 0775);
      ::chmod((sub / "passwd").c_str(), 0664);
      ::chmod((sub / ".passwd.lock").c_str(), 0660);
      fs::remove(node.path() / "REQ.DAT");
      // The target is relative and looked up anew at each use, so REQ.DAT leads to whatever sub is
      // at that moment.
      fs::create_symlink("sub/passwd", node.path() / "REQ.DAT");
      ::lchown((node.path() / "REQ.DAT").c_str(), kAttacker, kBoardGroup);
      // After this, REQ.DAT still says sub/passwd but leads to the outside file, while the real
      // folder lives on as sub.old.
      auto swap = [&] {
        fs::rename(sub, node.path() / "sub.old");
        fs::create_symlink(outside.path(), sub);
        ::lchown(sub.c_str(), kAttacker, kBoardGroup);
      };

      Launch launch;
      if (doorUser != 0) {
        launch.uid = launch.gid = doorUser;
        // Membership of the board's group lets the other node's user write to sub (0775) and its
        // passwd (0664), so a refusal cannot be put down to missing permissions there.
        launch.groups = {kBoardGroup};
      }
      DoorProcess door(node.path(), {logArg(node), "DOOR.SYS"}, launch);
      // The list has been read through the good link by now, so the swap can affect only the
      // write.
      ASSERT_TRUE(reachDescribe(door, node, typed)) << door.received() << door.errors();
      if (duringTheWait) {
        HeldLock held(sub / ".passwd.lock", LOCK_EX);
        ASSERT_TRUE(held.ok());
        // The watch starts after HeldLock has opened the lock file, so the first open it reports
        // is the door's and not the test's own.
        Opens opens(sub);
        door.send("\r");
        // Once the door has the lock file open it is past the check.
        ASSERT_TRUE(opens.waitFor(".passwd.lock")) << door.errors();
        // The swap comes while the lock is still held. The end of this block releases it, and the
        // door goes on with the folder already exchanged.
        swap();
      } else {
        // The door is sitting at the prompt, so the swap is complete before Enter makes it look up
        // the link again.
        swap();
        door.send("\r");
      }
      EXPECT_EQ(door.wait(), 0) << door.errors();
      EXPECT_EQ(outside.read("passwd"), accounts);
      EXPECT_EQ(outside.names(), std::set<std::string>{"passwd"}) << "no lock or temporary file beside it";
      const std::string told = toldSysop(door, node);
      if (duringTheWait) {
        // A door that was past the check keeps to the folder it checked, now named sub.old, so the
        // wish lands there.
        EXPECT_EQ(node.read("sub.old/passwd"), sampleRequestsAfterAdding("Jane Doe", typed)) << told;
      } else {
        EXPECT_EQ(node.read("sub.old/passwd"), sampleRequests());
        // The link's maker, uid 65534, is neither root nor the owner of the outside file (uid 0 or
        // 4243), so the rule for links refuses it. The message names both uids and the path the
        // link now leads to.
        EXPECT_NE(told.find("request not saved (REQ.DAT is a link made by uid 65534 to " +
                            (outside.path() / "passwd").string() + " of uid " + std::to_string(doorUser) +
                            "; such a link is not followed); by Jane Doe: " + typed),
                  std::string::npos)
            << told;
      }
    }
  }
}

}  // namespace
}  // namespace wishlizt::e2e
