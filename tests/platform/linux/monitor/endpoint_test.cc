// The door's monitor endpoint in process: which folders it will use, and
// how often and how much it sends a watcher.
#include "platform/linux/monitor/endpoint.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "platform/linux/monitor/client.h"
#include "support/temp_folder.h"

namespace wishlizt {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

const RunRecord kRecord{"Jane Doe", "DOOR.SYS", "1", "2400 Baud"};
// The monitor folder of the program these runs belong to.
constexpr const char* kFolder = ".testdoor";

TEST(MonitorEndpoint, UsesOnlyAFolderOfTheBoardsUserThatOthersCannotWrite) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& folder);
    bool rootOnly;
  };
  const Case cases[] = {
      {"a file in its place", [](const fs::path& f) { std::ofstream(f).put('x'); }, false},
      {"a symbolic link", [](const fs::path& f) { fs::create_directory_symlink("/tmp", f); }, false},
      {"group-writable",
       [](const fs::path& f) {
         fs::create_directory(f);
         fs::permissions(f, fs::perms(0770));
       },
       false},
      {"shared, but by a group other than the board's",
       [](const fs::path& f) {
         fs::create_directory(f);
         if (chown(f.c_str(), 65534, 65534) != 0) throw std::runtime_error("chown");
         fs::permissions(f, fs::perms(0770) | fs::perms::set_gid | fs::perms::sticky_bit);
       },
       true},
      {"another user's",
       [](const fs::path& f) {
         fs::create_directory(f, fs::path("/tmp"));
         fs::permissions(f, fs::perms(0700));
         if (chown(f.c_str(), 65534, 65534) != 0) throw std::runtime_error("chown");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rootOnly && geteuid() != 0) continue;
    TempFolder base;
    c.make(base.path() / kFolder);
    std::string why;
    EXPECT_EQ(MonitorEndpoint::open(base.path().string(), kFolder, kRecord, why), nullptr);
    EXPECT_NE(why.find(kFolder), std::string::npos) << why;
  }

  TempFolder base;
  std::string why;
  {
    const std::unique_ptr<MonitorEndpoint> m = MonitorEndpoint::open(base.path().string(), kFolder, kRecord, why);
    ASSERT_NE(m, nullptr) << why;
    EXPECT_TRUE(fs::exists(base.path() / kFolder / monitor::socketName(getpid())));
    EXPECT_FALSE(m->watched());
  }
  EXPECT_TRUE(fs::is_empty(base.path() / kFolder)) << "the endpoint takes its files with it";
}

// The endpoint works in the folder it checked, through its handle: a name
// of the board folder swapped afterwards leads it nowhere else, and how
// long the board folder's path is does not matter to the socket.
TEST(MonitorEndpoint, WorksThroughTheFolderItCheckedWhateverItsNameLeadsToLater) {
  TempFolder top;
  const fs::path board = top.path() / std::string(120, 'b');
  fs::create_directory(board);
  TempFolder elsewhere;  // stands in for a folder of the one who swaps
  const std::string sock = monitor::socketName(getpid()), record = monitor::recordName(getpid());
  elsewhere.write(sock, "theirs");
  elsewhere.write(record, "theirs");
  std::string why;
  {
    const std::unique_ptr<MonitorEndpoint> m = MonitorEndpoint::open(board.string(), kFolder, kRecord, why);
    ASSERT_NE(m, nullptr) << why;
    std::unique_ptr<MonitorConnection> watcher = MonitorConnection::connect(board.string(), kFolder, getpid(), why);
    ASSERT_NE(watcher, nullptr) << why;
    fs::rename(board / kFolder, board / "moved");
    fs::create_directory_symlink(elsewhere.path(), board / kFolder);
  }
  EXPECT_TRUE(fs::is_empty(board / "moved")) << "the run took its own files away";
  EXPECT_EQ(testing::readFile((elsewhere.path() / sock).string()), "theirs");
  EXPECT_EQ(testing::readFile((elsewhere.path() / record).string()), "theirs");
}

// Root passes every permission check, so it reads the mode bits: a board
// folder that nobody may write gets no monitor folder from a root run.
TEST(MonitorEndpoint, RootMakesNoFolderInAFrozenBoard) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: for anyone else a read-only folder keeps itself";
  TempFolder base;
  fs::permissions(base.path(), fs::perms(0555));
  std::string why;
  EXPECT_EQ(MonitorEndpoint::open(base.path().string(), kFolder, kRecord, why), nullptr);
  EXPECT_NE(why.find("read-only"), std::string::npos) << why;
  EXPECT_FALSE(fs::exists(base.path() / kFolder));

  // One made before the board was frozen is the run's as it was.
  fs::permissions(base.path(), fs::perms(0755));
  fs::create_directory(base.path() / kFolder);
  fs::permissions(base.path() / kFolder, fs::perms(0700));
  fs::permissions(base.path(), fs::perms(0555));
  EXPECT_NE(MonitorEndpoint::open(base.path().string(), kFolder, kRecord, why), nullptr) << why;
  fs::permissions(base.path(), fs::perms(0755));
}

// Without /proc the folder's handle cannot be bound through: the run goes
// unwatched rather than reach the folder by its name again.
TEST(MonitorEndpoint, WithoutProcTheRunGoesUnwatched) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hide /proc in a mount namespace";
  TempFolder base;
  const pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/proc", "tmpfs", 0, "size=16k") != 0) {
      _exit(2);
    }
    std::string why;
    const bool refused = MonitorEndpoint::open(base.path().string(), kFolder, kRecord, why) == nullptr;
    _exit(refused && why.find("/proc/self/fd") != std::string::npos && fs::is_empty(base.path() / kFolder) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MonitorEndpoint, SendsChangesAtMostThirtyTimesASecond) {
  TempFolder base;
  std::string why;
  const std::unique_ptr<MonitorEndpoint> m = MonitorEndpoint::open(base.path().string(), kFolder, kRecord, why);
  ASSERT_NE(m, nullptr) << why;
  pollfd fds[MonitorEndpoint::kMaxPollFds];
  EXPECT_EQ(m->pollFds(fds, MonitorEndpoint::kMaxPollFds), 1u) << "unwatched: the listening socket alone";

  std::unique_ptr<MonitorConnection> watcher = MonitorConnection::connect(base.path().string(), kFolder, getpid(), why);
  ASSERT_NE(watcher, nullptr) << why;
  std::deque<ConsoleKey> keys;
  m->service(keys, 16);
  ASSERT_TRUE(m->watched());
  EXPECT_EQ(m->pollFds(fds, MonitorEndpoint::kMaxPollFds), 2u);

  monitor::ScreenState screen;
  int64_t now = 1000000000;
  m->publish(screen, now, false);
  ASSERT_TRUE(watcher->receiveUntil([](const MonitorConnection& c) { return c.frames() == 1; }, 2000));
  EXPECT_TRUE(watcher->hasControl());

  screen.cells.at(3, 4) = Cell{'x', 0x1E};
  m->publish(screen, now + 10000000, false);
  EXPECT_EQ(m->nanosUntilDue(now + 10000000), MonitorEndpoint::kFrameIntervalNs - 10000000) << "held back";
  EXPECT_TRUE(watcher->receive(50));
  EXPECT_EQ(watcher->frames(), 1u);

  screen.cells.at(3, 5) = Cell{'y', 0x1E};
  m->publish(screen, now + MonitorEndpoint::kFrameIntervalNs, false);
  EXPECT_EQ(m->nanosUntilDue(now + MonitorEndpoint::kFrameIntervalNs), -1);
  ASSERT_TRUE(watcher->receiveUntil([](const MonitorConnection& c) { return c.frames() == 2; }, 2000));
  EXPECT_EQ(watcher->screen(), screen) << "both changes in one frame";

  // The last screen, as the run ends, goes at once.
  screen.cursorRow = 7;
  m->publish(screen, now + MonitorEndpoint::kFrameIntervalNs + 1, true);
  ASSERT_TRUE(watcher->receiveUntil([](const MonitorConnection& c) { return c.frames() == 3; }, 2000));
  EXPECT_EQ(watcher->screen().cursorRow, 7);

  // Keys wait in the socket while the door's queue is full.
  for (char c : std::string("abc")) ASSERT_TRUE(watcher->sendKey(ConsoleKey{std::string(1, c), c, false}));
  usleep(50000);
  m->service(keys, 2);
  ASSERT_EQ(keys.size(), 2u);
  keys.clear();
  m->service(keys, 2);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.front().key, "c");

  watcher.reset();
  usleep(50000);
  m->service(keys, 16);
  EXPECT_FALSE(m->watched()) << "a watcher that detaches is gone";
}

const ConsoleKey kAltJ{std::string("\0\x24", 2), -36, true};

// A watcher's socket kept as full of one message as it takes without
// waiting; a message cut short by a full socket goes on at the next fill.
struct Flood {
  Flood(int socket, const ConsoleKey& key) : fd(socket) {
    std::string one;
    monitor::appendMessage(one, monitor::MessageType::Key, monitor::encodeKey(key));
    while (burst.size() < 65536) burst += one;
  }
  void fill() {
    for (ssize_t n; (n = send(fd, burst.data() + at, burst.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL)) > 0;) {
      at = (at + static_cast<size_t>(n)) % burst.size();
    }
  }
  int fd;
  std::string burst;
  size_t at = 0;
};

// A watcher that sends ALT-J after ALT-J and reads none of the answers:
// the door's answers wait no longer than its frames would, and once the
// watcher reads again it hears the door again.
TEST(MonitorEndpoint, AWatcherFloodingKeysItNeverReadsTheAnswersToIsHeldToItsBacklog) {
  TempFolder base;
  std::string why;
  const std::unique_ptr<MonitorEndpoint> m = MonitorEndpoint::open(base.path().string(), kFolder, kRecord, why);
  ASSERT_NE(m, nullptr) << why;
  std::unique_ptr<MonitorConnection> watcher = MonitorConnection::connect(base.path().string(), kFolder, getpid(), why);
  ASSERT_NE(watcher, nullptr) << why;
  std::unique_ptr<MonitorConnection> second = MonitorConnection::connect(base.path().string(), kFolder, getpid(), why);
  ASSERT_NE(second, nullptr) << why;
  std::deque<ConsoleKey> keys;
  m->service(keys, 16);
  ASSERT_TRUE(watcher->receiveUntil([](const MonitorConnection& c) { return c.hasControl(); }, 2000));

  Flood altJ(watcher->fd(), kAltJ);
  Flood plainKeys(second->fd(), ConsoleKey{"x", 'x', false});  // the one that only watches: told once
  size_t most = 0;
  for (int round = 0; round < 20; ++round) {
    altJ.fill();
    plainKeys.fill();
    m->service(keys, 16);
    most = std::max(most, m->queuedBytes());
  }
  EXPECT_TRUE(keys.empty()) << "neither flood reached the door's keys";
  EXPECT_LT(most, 64u * 1024) << "for two watchers that sent megabytes of keys";

  // Once both have read all there is and the door has read all they sent,
  // the next ALT-J is answered again.
  auto unread = [](int fd) {
    int n = 0;
    return ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
  };
  for (int i = 0; i < 2000 && (m->queuedBytes() > 0 || unread(watcher->fd()) != 0 || unread(second->fd()) != 0); ++i) {
    watcher->receive(0);
    second->receive(0);
    m->service(keys, 16);
  }
  ASSERT_EQ(m->queuedBytes(), 0u);
  ASSERT_EQ(unread(watcher->fd()), 0);
  watcher->takeNotices();
  ASSERT_TRUE(watcher->sendKey(kAltJ));
  std::vector<std::string> notices;
  ASSERT_TRUE(watcher->receiveUntil(
      [&](MonitorConnection& c) {
        m->service(keys, 16);
        for (std::string& n : c.takeNotices()) notices.push_back(std::move(n));
        return !notices.empty();
      },
      2000));
  EXPECT_NE(notices.back().find("the shell needs the node's own terminal"), std::string::npos) << notices.back();
}

// One short wait of the door on the console's own descriptors.
void waitOn(LinuxConsole& console) {
  pollfd fds[LinuxConsole::kMaxPollFds];
  const size_t n = console.pollFds(fds, LinuxConsole::kMaxPollFds);
  poll(fds, n, 100);
  console.afterWait(fds, n);
}

// The console of a headless run with a watcher: the watcher's keys queue
// as the node's own, and ALT chords that arrive together all reach the
// sysop console rather than the door's ordinary reads.
TEST(LinuxConsoleMonitor, AWatchersKeysAreLocalKeys) {
  TempFolder base;
  const testing::InFolder in(base.path());
  {
    LinuxConsole console;
    console.setMonitorFolder(kFolder);
    console.startMonitor(kRecord);
    std::string why;
    std::unique_ptr<MonitorConnection> watcher = MonitorConnection::connect(".", kFolder, getpid(), why);
    ASSERT_NE(watcher, nullptr) << why;
    waitOn(console);
    console.writeText("MENU", 21, 1, 0x1E);
    console.placeCursor(21, 5);
    console.present();
    ASSERT_TRUE(watcher->receiveUntil([](const MonitorConnection& c) { return c.frames() > 0; }, 2000));
    EXPECT_EQ(monitor::rowText(watcher->screen(), 21, 1, 80), "MENU");
    EXPECT_EQ(watcher->screen().cursorCol, 5);

    const ConsoleKey altEquals{std::string("\0\x83", 2), -131, true};
    for (const ConsoleKey& k : {altEquals, altEquals, ConsoleKey{"x", 'x', false}}) ASSERT_TRUE(watcher->sendKey(k));
    usleep(50000);
    waitOn(console);
    for (int i = 0; i < 2; ++i) {
      EXPECT_FALSE(console.localKeyWaiting()) << "ALT is held: nothing for the ordinary reads";
      EXPECT_EQ(console.pollLocalKey(), "");
      EXPECT_TRUE(console.altHeld());
      EXPECT_EQ(console.readScanKey(), -131);
    }
    EXPECT_FALSE(console.altHeld());
    EXPECT_TRUE(console.localKeyWaiting());
    EXPECT_EQ(console.pollLocalKey(), "x");
  }
  EXPECT_TRUE(fs::is_empty(base.path() / kFolder));
}

// A program that names no monitor folder has its headless runs unwatched:
// nothing is made beside its files.
TEST(LinuxConsoleMonitor, NoFolderNamedNoMonitor) {
  TempFolder base;
  const testing::InFolder in(base.path());
  {
    LinuxConsole console;
    console.startMonitor(kRecord);
  }
  EXPECT_TRUE(fs::is_empty(base.path()));
}

// A process that waits to be killed: a live run's pid for the folder.
struct LiveProcess {
  pid_t pid = fork();
  LiveProcess() {
    if (pid == 0) {
      pause();
      _exit(0);
    }
  }
  ~LiveProcess() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// The files a run keeps in the folder: its socket, listening (unless
// `listening` is false) and its record, as the endpoint writes them.
struct RunFiles {
  fs::path socket, record;
  int fd = -1;
  RunFiles(const fs::path& folder, pid_t pid, int64_t processStart, bool withRecord = true) {
    socket = folder / monitor::socketName(pid);
    record = folder / monitor::recordName(pid);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << socket;
    EXPECT_EQ(listen(fd, 8), 0);
    if (withRecord) {
      const monitor::RunStatus status{pid, kRecord, 0, processStart, true, monitor::thisMachine().id, {}};
      std::ofstream(record) << monitor::formatStatus(status);
    }
  }
  ~RunFiles() { ::close(fd); }
  bool there() const { return fs::exists(socket); }
  // Whether anyone knocked on the socket.
  bool asked() const {
    const int c = accept(fd, nullptr, nullptr);
    if (c >= 0) ::close(c);
    return c >= 0;
  }
};

TEST(MonitorEndpoint, AStartClearsWhatRunsLeftAndAsksNoLiveRun) {
  TempFolder base;
  const fs::path folder = base.path() / kFolder;
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms(0700));

  LiveProcess live, reused, starting, laterProcess, olderVersion;
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const RunFiles liveRun(folder, live.pid, monitor::processStartTime(live.pid));
  // The pid now names a later process than the one whose record it is.
  const RunFiles reusedRun(folder, reused.pid, monitor::processStartTime(reused.pid) - 100);
  const RunFiles goneRun(folder, gone, 12345);
  const RunFiles olderRun(folder, olderVersion.pid, 0);  // its record has no start time
  // Between its socket and its record; and one killed there a while ago.
  const RunFiles startingRun(folder, starting.pid, 0, false);
  std::ofstream(folder / (std::to_string(starting.pid) + ".info.new")).put('x');
  const fs::path oldTemp = folder / (std::to_string(laterProcess.pid) + ".new");
  std::ofstream(oldTemp).put('x');
  const timespec longAgo[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, oldTemp.c_str(), longAgo, 0), 0);

  std::string why;
  const std::unique_ptr<MonitorEndpoint> m = MonitorEndpoint::open(base.path().string(), kFolder, kRecord, why);
  ASSERT_NE(m, nullptr) << why;
  EXPECT_TRUE(liveRun.there());
  EXPECT_TRUE(fs::exists(liveRun.record));
  EXPECT_FALSE(liveRun.asked()) << "a live run is not woken by another's start";
  EXPECT_FALSE(reusedRun.there());
  EXPECT_FALSE(fs::exists(reusedRun.record));
  EXPECT_TRUE(olderRun.there()) << "a live run of the version before";
  EXPECT_FALSE(goneRun.there());
  EXPECT_FALSE(fs::exists(goneRun.record));
  EXPECT_TRUE(startingRun.there()) << "a run starting up keeps its socket";
  EXPECT_TRUE(fs::exists(folder / (std::to_string(starting.pid) + ".info.new")));
  EXPECT_FALSE(fs::exists(oldTemp)) << "a name left by a start long ago, its pid since given to another";
}

// Root's listing reads the folders of other users, who may put a FIFO
// where a record goes; a start of the door reads its own folder the same way.
TEST(MonitorFolder, AFifoForARecordStallsNeitherTheListingNorAStart) {
  TempFolder base;
  const fs::path folder = base.path() / kFolder;
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms(0700));
  LiveProcess live;
  const RunFiles run(folder, live.pid, monitor::processStartTime(live.pid), false);
  ASSERT_EQ(mkfifo(run.record.c_str(), 0600), 0);
  const pid_t child = fork();
  if (child == 0) {
    std::string why;
    const std::vector<RunListing> runs = listRuns(base.path().string(), kFolder, why);
    const std::unique_ptr<MonitorEndpoint> m = MonitorEndpoint::open(base.path().string(), kFolder, kRecord, why);
    _exit(runs.empty() && m != nullptr ? 0 : 1);
  }
  int status = -1;
  for (int i = 0; i < 500 && waitpid(child, &status, WNOHANG) == 0; ++i) usleep(10000);
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "stalled on the FIFO";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// However many runs share the folder, a start looks at a few: what killed
// runs left goes over the next starts.
TEST(MonitorEndpoint, AStartLooksAtAFewRunsOfAFullFolder) {
  TempFolder base;
  const fs::path folder = base.path() / kFolder;
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms(0700));
  constexpr pid_t kFirst = 2000000000;  // above any pid the kernel hands out
  for (pid_t pid = kFirst; pid < kFirst + 20; ++pid) {
    std::ofstream(folder / monitor::socketName(pid)).put('x');
    std::ofstream(folder / monitor::recordName(pid)).put('x');
  }
  auto left = [&] {
    size_t n = 0;
    for (pid_t pid = kFirst; pid < kFirst + 20; ++pid) n += fs::exists(folder / monitor::socketName(pid));
    return n;
  };
  std::vector<size_t> after;
  for (int start = 0; start < 3; ++start) {
    std::string why;
    ASSERT_NE(MonitorEndpoint::open(base.path().string(), kFolder, kRecord, why), nullptr) << why;
    after.push_back(left());
  }
  EXPECT_EQ(after, (std::vector<size_t>{12, 4, 0}));
  EXPECT_TRUE(fs::is_empty(folder));
}

// A run in pid and UTS namespaces of its own, as on another machine
// sharing the folder: it opens its endpoint, says so on `ready` and keeps
// it until `go` is closed. Its exit status 0 when all went well; 2 when no
// namespaces can be made here.
pid_t runInNamespaces(const fs::path& base, const char* host, int ready, const int go[2]) {
  const pid_t outer = fork();
  if (outer != 0) return outer;
  close(go[1]);
  if (unshare(CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWUTS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || sethostname(host, std::strlen(host)) != 0) {
    _exit(2);
  }
  const pid_t inner = fork();
  if (inner == 0) {
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) _exit(2);
    std::string why;
    std::unique_ptr<MonitorEndpoint> m = MonitorEndpoint::open(base.string(), kFolder, kRecord, why);
    if (m == nullptr || write(ready, "r", 1) != 1) _exit(1);
    char b = 0;
    while (read(go[0], &b, 1) > 0) {}
    m.reset();
    _exit(0);
  }
  int status = 0;
  waitpid(inner, &status, 0);
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

std::vector<std::string> socketsIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".sock") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Nodes on two machines sharing one board folder: a start judges and
// clears only its own machine's runs, and a listing shows the others'
// runs as theirs without reaching for their sockets.
TEST(MonitorEndpoint, RunsOnAnotherMachineAreLeftAloneAndListedAsTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make pid and UTS namespaces";
  TempFolder base;
  const fs::path folder = base.path() / kFolder;
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms(0700));
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  auto started = [&] {
    char b = 0;
    pollfd p{ready[0], POLLIN, 0};
    return poll(&p, 1, 5000) == 1 && read(ready[0], &b, 1) == 1;
  };
  const pid_t a = runInNamespaces(base.path(), "node-a", ready[1], go);
  if (!started()) {
    close(go[1]);
    int status = 0;
    waitpid(a, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "no namespaces can be made here";
    FAIL() << "the run in its namespaces did not start";
  }
  const std::vector<std::string> first = socketsIn(folder);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].rfind("1.", 0), 0u) << "the first process of its namespace: " << first[0];
  // Its pid means nothing out here, and the same pid is in use there.
  const pid_t b = runInNamespaces(base.path(), "node-b", ready[1], go);
  ASSERT_TRUE(started());
  const std::vector<std::string> both = socketsIn(folder);
  ASSERT_EQ(both.size(), 2u) << "the second machine's start left the first one's run alone";

  // What killed runs of this machine left, in this version's names and in
  // an older door's; and a run another machine's crash left.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const RunFiles goneRun(folder, gone, 12345);
  const fs::path olderSocket = folder / monitor::socketName(gone, ""),
                 olderRecord = folder / monitor::recordName(gone, "");
  std::ofstream(olderSocket).put('x');
  std::ofstream(olderRecord) << "pid=" << gone << "\n";
  monitor::RunStatus theirs{gone, kRecord, 0, 12345, true, "another boot/4026531836", "node-c"};
  const std::string tag = monitor::machineTag(theirs.machine);
  std::ofstream(folder / monitor::socketName(gone, tag)).put('x');
  std::ofstream(folder / monitor::recordName(gone, tag)) << monitor::formatStatus(theirs);

  std::string why;
  {
    const std::unique_ptr<MonitorEndpoint> m = MonitorEndpoint::open(base.path().string(), kFolder, kRecord, why);
    ASSERT_NE(m, nullptr) << why;
    EXPECT_FALSE(goneRun.there());
    EXPECT_FALSE(fs::exists(goneRun.record));
    EXPECT_FALSE(fs::exists(olderSocket)) << "an older door's record is judged as it always was";
    EXPECT_FALSE(fs::exists(olderRecord));
    EXPECT_TRUE(fs::exists(folder / monitor::recordName(gone, tag))) << "another machine's record is not judged";
    for (const std::string& name : both) EXPECT_TRUE(fs::exists(folder / name)) << name;

    const std::vector<RunListing> runs = listRuns(base.path().string(), kFolder, why);
    std::vector<std::string> hosts;
    for (const RunListing& r : runs) {
      EXPECT_TRUE(r.elsewhere) << r.status.pid << " on " << r.status.host;
      hosts.push_back(r.status.host);
    }
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(hosts, (std::vector<std::string>{"node-a", "node-b", "node-c"})) << "this run has no screen yet";
    EXPECT_EQ(findRun(runs, "1"), 0) << "a run elsewhere is not watched from here";
    EXPECT_EQ(findRun(runs, "1", true), 1) << "pid 1 on each of the other machines";
  }
  close(go[1]);
  for (const pid_t child : {a, b}) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(socketsIn(folder), std::vector<std::string>{monitor::socketName(gone, tag)})
      << "each run took its own files away";
  close(ready[0]);
  close(ready[1]);
  close(go[0]);
}

}  // namespace
}  // namespace wishlizt
