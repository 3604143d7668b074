// The sysop's view of a headless node: the real door on a socketpair, a
// watcher on its monitor socket, and wishlizt-monitor itself.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "board/board.h"
#include "e2e/harness.h"
#include "platform/linux/monitor/client.h"
#include "platform/linux/monitor/folder.h"
#include "support/link_io.h"

namespace wishlizt::e2e {
namespace {

namespace fs = std::filesystem;

// The exact bytes the caller receives when a chat ends; the first test compares them as part of
// one unbroken stream, so every CR LF counts.
const std::string kChatEnd = "\r\n\r\nSysop Chat Mode Ended.\r\n\r\n";

// The name is passed as the door displays it: the drop file says JANE DOE, while the greeting is
// expected to read "Hello Jane Doe".
std::string chatOpening(const std::string& name) {
  return "\f\r\n\r\nSysop Chat Mode Entered...\r\n\r\nHello " + name + ", this is the Sysop.\r\n\r\n";
}

// The cast through uint8_t keeps characters above 0x7F positive: 0xE4 becomes 228, where a signed
// char would give -28 and look like one of the negative codes that alt() makes.
ConsoleKey plain(char c) { return ConsoleKey{std::string(1, c), static_cast<int16_t>(static_cast<uint8_t>(c)), false}; }
// An extended key carries two bytes of text, a NUL and the scan code, and the negated scan code as
// its number: ALT-C, scan 46, becomes "\0\x2E" and -46.
ConsoleKey alt(uint8_t scan) {
  return ConsoleKey{std::string{'\0', static_cast<char>(scan)}, static_cast<int16_t>(-scan), true};
}
// PC keyboard scan codes. The last two are above 127, so they need the unsigned type here, and the
// int16_t in alt() to be negated without wrapping.
constexpr uint8_t kAltC = 46, kAltJ = 36, kAltX = 45, kAltMinus = 130, kAltEquals = 131;

// The pid is the door's, not the watcher's: it is what tells several runs in one board folder
// apart, for the socket here and for the record below.
fs::path socketFile(const NodeFolder& node, pid_t pid) { return node.path() / ".wishlizt" / monitor::socketName(pid); }
fs::path recordFile(const NodeFolder& node, pid_t pid) { return node.path() / ".wishlizt" / monitor::recordName(pid); }

// Polls every 10 ms and looks once before the deadline can matter, so a file already there
// succeeds at once. Taking an error_code keeps a failed lookup from throwing; it counts as not
// there yet.
bool waitForFile(const fs::path& p, std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::error_code ec;
  while (!fs::exists(p, ec)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Both files must be gone for true. Tests that negate it therefore learn only that at least one of
// the two is still there.
bool leftNothing(const NodeFolder& node, pid_t pid) {
  std::error_code ec;
  return !fs::exists(socketFile(node, pid), ec) && !fs::exists(recordFile(node, pid), ec);
}

// Rows count from 1 and each ends in a newline, so a search text without "\n" matches within a
// single row, and one with "\n" also checks that the next row starts at its first column.
std::string screenText(const monitor::ScreenState& s) {
  std::string text;
  for (int r = 1; r <= kScreenRows; ++r) text += monitor::rowText(s, r, 1, kScreenCols) + "\n";
  return text;
}

// Waits for the door to create its socket before connecting. It returns nullptr both on a timeout
// and on a failed connection, and only the second records the reason, so callers have to check the
// pointer before using it.
std::unique_ptr<MonitorConnection> attach(const NodeFolder& node, pid_t pid) {
  if (!waitForFile(socketFile(node, pid))) return nullptr;
  std::string why;
  std::unique_ptr<MonitorConnection> c =
      MonitorConnection::connect(node.path().string(), kBoardIdentity.monitorFolder, pid, why);
  EXPECT_NE(c, nullptr) << why;
  return c;
}

// Checks the watcher's own copy of the screen as messages arrive, so it tests what the monitor
// link delivered and not what the caller was sent.
bool shows(MonitorConnection& watcher, const std::string& text, int timeoutMs = 5000) {
  return watcher.receiveUntil(
      [&text](const MonitorConnection& m) { return screenText(m.screen()).find(text) != std::string::npos; },
      timeoutMs);
}

// Everything taken from the connection is kept in the caller's vector, and the search covers all
// of it, including notices from earlier calls. A test that looks for a second notice clears the
// vector first, or an old one could satisfy it.
bool noticed(MonitorConnection& watcher, const std::string& part, std::vector<std::string>& notices) {
  return watcher.receiveUntil(
      [&](MonitorConnection& m) {
        for (std::string& n : m.takeNotices()) notices.push_back(std::move(n));
        for (const std::string& n : notices)
          if (n.find(part) != std::string::npos) return true;
        return false;
      },
      5000);
}

// A failed ASSERT here leaves only this helper: the remaining characters are not sent, the failure
// is recorded, and the calling test carries on to its next wait.
void type(MonitorConnection& watcher, const std::string& text) {
  for (char c : text) ASSERT_TRUE(watcher.sendKey(plain(c)));
}

// A door run of the demo board at its menu, for Jane Doe on node 1.
struct AtTheMenu {
  // The board's files have to be complete before the last statement, because creating the
  // DoorProcess starts the door on them.
  explicit AtTheMenu(const std::string& requests = sampleRequests()) {
    node.installDemo();
    node.write("REQ.DAT", requests);
    node.write("DOOR.SYS", doorSys("JANE DOE"));
    door = std::make_unique<DoorProcess>(node.path(), std::vector<std::string>{"DOOR.SYS"});
  }
  // Kept apart from the constructor because some tests need the door while it is still at the info
  // screen, or with a REQ.DAT that never lets it get to the menu. The Enter dismisses the info
  // screen.
  bool reachMenu() {
    if (!waitForInfoScreen(*door, node)) return false;
    door->send("\r");
    return door->waitFor("Want to add a request?");
  }
  // Declared before the door so that it is destroyed after it: the folder outlasts the process
  // that runs in it.
  NodeFolder node;
  std::unique_ptr<DoorProcess> door;
};

TEST(Monitor, AWatcherSeesTheScreenChatsAndGivesTime) {
  AtTheMenu run;
  ASSERT_TRUE(run.reachMenu()) << run.door->received();
  DoorProcess& door = *run.door;
  std::unique_ptr<MonitorConnection> watcher = attach(run.node, door.pid());
  ASSERT_NE(watcher, nullptr);

  ASSERT_TRUE(shows(*watcher, "Want to add a request?")) << screenText(watcher->screen());
  const monitor::ScreenState& screen = watcher->screen();
  EXPECT_TRUE(watcher->hasControl());
  // Rows 24 and 25 are the sysop's status lines. Row 25 is read in three column ranges, 2-41,
  // 42-71 and 72-80, so a field that ran into its neighbour's columns would fail its own
  // comparison.
  EXPECT_EQ(monitor::rowText(screen, 24, 1, 80), "ZYNTH WISHLIZT 1.11");
  EXPECT_EQ(monitor::rowText(screen, 25, 2, 41), "Jane Doe");
  EXPECT_EQ(monitor::rowText(screen, 25, 42, 71), "2400 Baud (Fossil)");
  EXPECT_EQ(monitor::rowText(screen, 25, 72, 80), "20 min.");
  EXPECT_EQ(screen.cells.at(25, 2).attr, 0x1B);

  // The menu's output has to be read to its end before the length is taken, so that the chat's
  // first byte sits exactly at this offset for the comparison further down.
  door.drain(100ms);
  const size_t before = door.received().size();
  ASSERT_TRUE(watcher->sendKey(alt(kAltC)));
  ASSERT_TRUE(door.waitFor("this is the Sysop.\r\n\r\n")) << door.received();
  ASSERT_TRUE(shows(*watcher, "Hello Jane Doe, this is the Sysop.")) << screenText(watcher->screen());
  // The cells hold raw code page bytes, so the small square is the single byte 0xFE and not its
  // UTF-8 form. The blank after it also ends the hex escape in the literal.
  EXPECT_NE(screenText(watcher->screen()).find("\xFE ESC to End Chat Mode"), std::string::npos);
  ASSERT_TRUE(shows(*watcher, "Paused"));

  // The sysop's Enter is sent as a lone CR, and the caller has to receive CR LF.
  type(*watcher, "Hi caller\r");
  ASSERT_TRUE(door.waitFor("Hi caller\r\n")) << door.received();
  door.send("hi sysop");
  ASSERT_TRUE(door.waitFor("hi sysop"));
  // The text spans two rows: the caller's words must start in the first column right below the
  // sysop's line, with nothing after them on that row.
  ASSERT_TRUE(shows(*watcher, "Hi caller\nhi sysop\n")) << screenText(watcher->screen());
  ASSERT_TRUE(watcher->sendKey(plain('\x1b')));
  ASSERT_TRUE(door.waitFor(kChatEnd)) << door.received();
  // Both sides' typing appears in the caller's stream in the order it was made. Comparing the
  // whole run of bytes also proves that nothing else, such as a status line meant for the sysop,
  // slipped in between.
  const std::string chat = chatOpening("Jane Doe") + "Hi caller\r\nhi sysop" + kChatEnd;
  EXPECT_EQ(door.received().substr(before, chat.size()), chat);
  // Then the caller's screen as the chat found it.
  ASSERT_TRUE(door.waitFor("Want to add a request?")) << door.received();
  ASSERT_TRUE(shows(*watcher, "Want to add a request?")) << screenText(watcher->screen());
  door.drain();

  // A minute a press.
  ASSERT_TRUE(watcher->sendKey(alt(kAltEquals)));
  ASSERT_TRUE(shows(*watcher, "21 min.")) << screenText(watcher->screen());
  ASSERT_TRUE(watcher->sendKey(alt(kAltMinus)));
  ASSERT_TRUE(shows(*watcher, "20 min.")) << screenText(watcher->screen());
  EXPECT_EQ(door.drain(100ms), "") << "the clock keys send the caller nothing";

  ASSERT_TRUE(watcher->sendKey(alt(kAltX)));
  EXPECT_EQ(door.wait(), 0) << door.errors();
  // The process has already ended, but what it wrote to the socket can still be read. This has to
  // come before the check for the closed connection, which would otherwise meet the unread screen
  // first.
  EXPECT_TRUE(shows(*watcher, "ZYNTH WISHLIZT 1.11 Terminated")) << "the last screen reaches the watcher";
  EXPECT_FALSE(watcher->receive(1000)) << "the door has gone";
  EXPECT_EQ(door.errors(), "");
}

TEST(Monitor, SocketAndRecordArePrivateAndSayWhoIsOn) {
  AtTheMenu run;
  const pid_t pid = run.door->pid();
  // Only the record is waited for, and the door is left at the info screen. The socket is then
  // examined with no wait of its own, so this holds only if the door creates the socket no later
  // than the record.
  ASSERT_TRUE(waitForFile(recordFile(run.node, pid)));
  struct stat st{};
  // lstat does not follow links, so a symlink in place of the folder would fail the type check.
  // Masking with 07777 keeps the set-id and sticky bits, so 0700 also says that none of them is
  // set.
  ASSERT_EQ(lstat((run.node.path() / ".wishlizt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(lstat(socketFile(run.node, pid).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  ASSERT_EQ(lstat(recordFile(run.node, pid).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  monitor::RunStatus status;
  ASSERT_TRUE(monitor::parseStatus(run.node.read(".wishlizt/" + monitor::recordName(pid)), status));
  EXPECT_EQ(status.pid, pid);
  EXPECT_EQ(status.record.callerName, "Jane Doe");
  EXPECT_EQ(status.record.node, "1");  // DOOR.SYS line 4
  EXPECT_EQ(status.record.dropFile, "DOOR.SYS");
  EXPECT_EQ(status.record.linkText, "2400 Baud (Fossil)");
  EXPECT_NEAR(static_cast<double>(status.started), static_cast<double>(std::time(nullptr)), 30);
}

TEST(Monitor, AltJIsRefusedAndASecondWatcherOnlyWatches) {
  AtTheMenu run;
  ASSERT_TRUE(run.reachMenu());
  DoorProcess& door = *run.door;
  std::unique_ptr<MonitorConnection> first = attach(run.node, door.pid());
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(shows(*first, "Want to add a request?"));
  // The order of attaching decides who has control: the first watcher is already connected and
  // served when this one arrives.
  std::unique_ptr<MonitorConnection> second = attach(run.node, door.pid());
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(shows(*second, "Want to add a request?")) << "the whole screen on attach";
  EXPECT_TRUE(first->hasControl());
  EXPECT_FALSE(second->hasControl());
  door.drain(100ms);

  std::vector<std::string> notices;
  ASSERT_TRUE(first->sendKey(alt(kAltJ)));
  EXPECT_TRUE(noticed(*first, "the shell needs the node's own terminal", notices));
  notices.clear();
  ASSERT_TRUE(second->sendKey(alt(kAltC)));
  EXPECT_TRUE(noticed(*second, "only watches", notices));
  // Silence can only be shown by waiting, so this drain listens for 300 ms after both notices have
  // come back.
  EXPECT_EQ(door.drain(300ms), "") << "neither reached the caller";

  // Destroying the connection is the detach. Control passes to the remaining watcher without its
  // asking, which the next line waits for.
  first.reset();  // the sysop detaches: the door goes on, the other takes the keys
  ASSERT_TRUE(second->receiveUntil([](const MonitorConnection& m) { return m.hasControl(); }, 5000));
  ASSERT_TRUE(second->sendKey(alt(kAltC)));
  EXPECT_TRUE(door.waitFor("Sysop Chat Mode Entered...")) << door.received();
  ASSERT_TRUE(second->sendKey(plain('\x1b')));
  EXPECT_TRUE(door.waitFor(kChatEnd));
  door.send("\r");  // No: the caller leaves
  EXPECT_EQ(door.wait(), 0);
}

// A watcher in another process sends ALT-J as fast as it can and reads
// nothing: the door still serves its caller, while the flood goes on.
TEST(Monitor, AnAltJFloodDoesNotHoldTheCaller) {
  AtTheMenu run;
  ASSERT_TRUE(run.reachMenu());
  DoorProcess& door = *run.door;
  ASSERT_TRUE(waitForFile(socketFile(run.node, door.pid())));
  const std::string base = run.node.path().string();
  const pid_t doorPid = door.pid();
  int started[2];
  ASSERT_EQ(pipe(started), 0);
  // The child leaves only through _exit: a normal return would run the destructors of its copies
  // of the folder and the door, and carry on with the test program a second time.
  const pid_t flooder = fork();
  if (flooder == 0) {
    alarm(20);  // ends it should the test not
    std::string why;
    std::unique_ptr<MonitorConnection> w = MonitorConnection::connect(base, kBoardIdentity.monitorFolder, doorPid, why);
    if (w == nullptr) _exit(1);
    std::string burst;
    // Whole messages are appended until the buffer holds at least 1 MiB, so every send hands over
    // a great many key presses.
    while (burst.size() < (1u << 20)) {
      monitor::appendMessage(burst, monitor::MessageType::Key, monitor::encodeKey(alt(kAltJ)));
    }
    // Until the door has gone.
    for (bool told = false; send(w->fd(), burst.data(), burst.size(), MSG_NOSIGNAL) >= 0; told = true) {
      if (!told && write(started[1], "x", 1) != 1) _exit(1);
    }
    _exit(0);
  }
  // With the parent's write end closed, a child that exits without reporting makes the read below
  // return 0. With it open, that read would wait forever.
  close(started[1]);
  char b = 0;
  const bool flooding = read(started[0], &b, 1) == 1;
  close(started[0]);
  // The door is waited for only if the caller was told to leave; without the flood it would still
  // sit at the menu and the wait could not succeed.
  if (flooding) door.send("\r");  // No: the caller leaves
  const int status = flooding ? door.wait() : -1;
  // The child is killed and reaped before the first assertion, because a failed ASSERT returns
  // from the test and would leave it running. If it has exited already, the signal does no harm:
  // its pid stays reserved until waitpid.
  kill(flooder, SIGKILL);
  waitpid(flooder, nullptr, 0);
  ASSERT_TRUE(flooding) << "the flood never started";
  EXPECT_EQ(status, 0) << door.errors();
  EXPECT_TRUE(leftNothing(run.node, doorPid));
}

// Runs `body` in a child under uid and gid 65534; its exit status.
template <typename Body>
int asNobody(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    // Groups go first, then the gid, then the uid: once the uid is dropped, the right to change
    // the others is gone. Setting real, effective and saved ids leaves no way back to root. 99
    // marks a failed drop, apart from the results of the body.
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
      _exit(99);
    _exit(body());
  }
  int st = 0;
  waitpid(child, &st, 0);
  // 100 stands for a child that did not exit by itself, for example one killed by a signal.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 100;
}

// 0: connected, then closed without a byte; 1: could not connect; 2: heard something.
int tryToWatch(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The structure is zeroed and one byte is left out of the copy, so the path is always
  // terminated; a path too long for the field is cut short.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return 1;
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char b = 0;
  // Only an orderly close, where recv returns 0, counts as refused. A timeout after five seconds
  // or an error gives -1 and so ends up as 2, together with a byte received.
  return recv(fd, &b, 1, 0) == 0 ? 0 : 2;
}

TEST(Monitor, AnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  AtTheMenu run;
  ASSERT_TRUE(run.reachMenu());
  DoorProcess& door = *run.door;
  const fs::path sock = socketFile(run.node, door.pid());
  ASSERT_TRUE(waitForFile(sock));
  EXPECT_EQ(asNobody([&] { return tryToWatch(sock.string()); }), 1) << "the folder and the socket keep others out";

  // Even with the folders and the socket opened up, the door asks who it is.
  fs::permissions(run.node.path(), fs::perms(0711));
  fs::permissions(run.node.path() / ".wishlizt", fs::perms(0711));
  fs::permissions(sock, fs::perms(0666));
  EXPECT_EQ(asNobody([&] { return tryToWatch(sock.string()); }), 0);
  door.drain(200ms);
  EXPECT_NE(door.errors().find(": monitor: refused a watcher with uid 65534"), std::string::npos) << door.errors();

  // The board's own user still gets in.
  std::unique_ptr<MonitorConnection> watcher = attach(run.node, door.pid());
  ASSERT_NE(watcher, nullptr);
  EXPECT_TRUE(shows(*watcher, "Want to add a request?"));
  door.send("\r");
  EXPECT_EQ(door.wait(), 0);
}

// Runs `body` in a child as `uid`, with `groups` beside a group of its
// own; its exit status.
template <typename Body>
int asUser(uid_t uid, const std::vector<gid_t>& groups, Body body) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(groups.size(), groups.data()) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)
      _exit(99);
    _exit(body());
  }
  int st = 0;
  waitpid(child, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 100;
}

// Nodes run as two users who share the board's group, as the guide sets
// them up: the sysop, a member of that group, lists both, watches either
// and chats; a user outside the group cannot, even through opened modes.
TEST(Monitor, ASecondNodeUserInTheGroupIsListedAndWatchedByTheSysop) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run doors as two users sharing a group";
  // Plain numbers are enough: the kernel compares ids and does not need matching accounts.
  constexpr gid_t kBoardGroup = 40000;
  constexpr uid_t kNodeUsers[] = {40001, 40002}, kSysop = 40003, kOutsider = 40004;
  NodeFolder node;
  node.installDemo();
  node.write("REQ.DAT", sampleRequests());
  node.write("DOOR.SYS", doorSys("JANE DOE"));
  // Root keeps ownership and the group gets write access, so both node users work on the same
  // files purely through their group.
  for (const auto& e : fs::directory_iterator(node.path())) {
    ASSERT_EQ(chown(e.path().c_str(), 0, kBoardGroup), 0);
    fs::permissions(e.path(), fs::perms(0664));
  }
  ASSERT_EQ(chown(node.path().c_str(), 0, kBoardGroup), 0);
  // 0775 lets group members create entries in the folder, and the set-group-id bit makes those
  // entries belong to the board's group whatever the creator's own group is.
  ASSERT_EQ(chmod(node.path().c_str(), 02775), 0);
  std::vector<std::unique_ptr<DoorProcess>> doors;
  // The doors start one after the other, each with its socket in place before the next, so it is
  // certain which user creates the monitor folder. Both read the same drop file and differ only in
  // uid and pid.
  for (const uid_t uid : kNodeUsers) {
    Launch launch;
    launch.uid = static_cast<int>(uid);
    launch.gid = static_cast<int>(kBoardGroup);
    doors.push_back(std::make_unique<DoorProcess>(node.path(), std::vector<std::string>{"DOOR.SYS"}, launch));
    ASSERT_TRUE(waitForInfoScreen(*doors.back(), node)) << doors.back()->errors();
    doors.back()->send("\r");
    ASSERT_TRUE(doors.back()->waitFor("Want to add a request?"));
    ASSERT_TRUE(waitForFile(socketFile(node, doors.back()->pid())));
  }
  const fs::path folder = node.path() / ".wishlizt";
  struct stat st{};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  // 03770 is 02000 for set-group-id, 01000 for sticky and 0770 for owner and group. A board used
  // by one user gets 0700 instead, as the earlier test checks.
  EXPECT_EQ(st.st_mode & 07777, 03770u) << "the group's, sticky: no user removes another's files";
  EXPECT_EQ(st.st_uid, kNodeUsers[0]) << "made by the first run";
  EXPECT_EQ(st.st_gid, kBoardGroup);
  for (size_t i = 0; i < doors.size(); ++i) {
    for (const fs::path& f : {socketFile(node, doors[i]->pid()), recordFile(node, doors[i]->pid())}) {
      ASSERT_EQ(lstat(f.c_str(), &st), 0) << f;
      EXPECT_EQ(st.st_uid, kNodeUsers[i]) << f;
      EXPECT_EQ(st.st_gid, kBoardGroup) << f;
      // Connecting needs write permission on a socket, so the group gets 0660 there, while the
      // record is only to be read by others in the group: 0640.
      EXPECT_EQ(st.st_mode & 07777, S_ISSOCK(st.st_mode) ? 0660u : 0640u) << f;
    }
  }

  const pid_t second = doors[1]->pid();
  const std::string board = node.path().string();
  // Assertions made in the forked child do not reach this process, so the body reports through its
  // exit status: 0 for success, 1 to 4 for the step that failed.
  EXPECT_EQ(asUser(kSysop, {kBoardGroup},
                   [&] {
                     std::string why;
                     const std::vector<RunListing> runs = listRuns(board, ".wishlizt", why);
                     if (runs.size() != 2) return 1;
                     for (const RunListing& r : runs)
                       if (r.elsewhere || minutesColumn(r.clock) != "20 min") return 2;
                     std::unique_ptr<MonitorConnection> c = MonitorConnection::connect(board, ".wishlizt", second, why);
                     if (c == nullptr || !shows(*c, "Want to add a request?") || !c->hasControl()) return 3;
                     // The child only sends the key; whether the chat really opened is checked
                     // from the caller's side once the child has exited.
                     return c->sendKey(alt(kAltC)) ? 0 : 4;
                   }),
            0);
  EXPECT_TRUE(doors[1]->waitFor("Hello Jane Doe, this is the Sysop.")) << doors[1]->received();

  const fs::path sock = socketFile(node, second);
  // Without the group the listing must be empty and give a reason, else the result is 9, a value
  // tryToWatch cannot return. After that the connection itself must fail, which is 1.
  EXPECT_EQ(asUser(kOutsider, {},
                   [&] {
                     std::string why;
                     return listRuns(board, ".wishlizt", why).empty() && !why.empty() ? tryToWatch(sock.string()) : 9;
                   }),
            1);
  // With the modes opened up, the door still asks who it is.
  fs::permissions(folder, fs::perms(0771) | fs::perms::set_gid | fs::perms::sticky_bit);
  fs::permissions(sock, fs::perms(0666));
  EXPECT_EQ(asUser(kOutsider, {}, [&] { return tryToWatch(sock.string()); }), 0);
  doors[1]->drain(200ms);
  EXPECT_NE(doors[1]->errors().find("monitor: refused a watcher with uid 40004 (pid "), std::string::npos)
      << doors[1]->errors();

  // The first door is still at its menu, where Enter chooses No. The second was last sent into
  // chat, so its line is dropped instead. Each has to remove its own files from the shared folder.
  doors[0]->send("\r");
  doors[1]->hangUp();
  for (const auto& door : doors) {
    EXPECT_EQ(door->wait(), 0) << door->errors();
    EXPECT_TRUE(leftNothing(node, door->pid()));
  }
}

// The end is a plain function pointer, so the lambdas in the table must not capture anything; what
// they act on comes in as the argument.
struct EndCase {
  const char* name;
  std::string requests;
  void (*end)(DoorProcess&);
};

TEST(Monitor, EveryEndTakesTheSocketAndTheRecordAway) {
  std::string shortFile;
  for (int i = 0; i < 9; ++i) shortFile += "line\r\n";
  const EndCase cases[] = {
      {"exitDoor", sampleRequests(), [](DoorProcess& d) { d.send("\r"); }},
      {"carrier loss", sampleRequests(), [](DoorProcess& d) { d.hangUp(); }},
      {"SIGTERM", sampleRequests(), [](DoorProcess& d) { d.signal(SIGTERM); }},
      {"SIGHUP", sampleRequests(), [](DoorProcess& d) { d.signal(SIGHUP); }},
  };
  // Each case gets a fresh folder and door, and a watcher stays attached while the run ends, so
  // the cleanup is tested with a connection open.
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    AtTheMenu run(c.requests);
    ASSERT_TRUE(run.reachMenu());
    std::unique_ptr<MonitorConnection> watcher = attach(run.node, run.door->pid());
    ASSERT_NE(watcher, nullptr);
    c.end(*run.door);
    EXPECT_EQ(run.door->wait(), 0);
    EXPECT_TRUE(leftNothing(run.node, run.door->pid()));
  }

  // The error trap, from a REQ.DAT that ends early.
  AtTheMenu run(shortFile);
  ASSERT_TRUE(waitForInfoScreen(*run.door, run.node));
  ASSERT_TRUE(waitForFile(recordFile(run.node, run.door->pid())));
  run.door->send("\r");
  EXPECT_EQ(run.door->wait(), 0);
  EXPECT_NE(run.door->errors().find(": ended by the error trap: REQ.DAT ends at line 9 where 22 lines are needed\n"),
            std::string::npos)
      << run.door->errors();
  EXPECT_TRUE(leftNothing(run.node, run.door->pid()));
}

TEST(Monitor, WhatKilledRunsLeftIsClearedByTheNext) {
  NodeFolder node;
  setUpCall(node, "JANE DOE");
  pid_t killed = 0;
  {
    DoorProcess door(node.path(), {"DOOR.SYS"});
    killed = door.pid();
    ASSERT_TRUE(waitForFile(recordFile(node, killed)));
    door.signal(SIGKILL);
    EXPECT_EQ(door.wait(), 128 + SIGKILL);
  }
  ASSERT_FALSE(leftNothing(node, killed));
  // A socket nobody listens on, named after a process that lives (this one).
  const fs::path deaf = socketFile(node, getpid());
  {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, deaf.c_str(), sizeof addr.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
  }
  node.write(".wishlizt/" + monitor::recordName(getpid()), "pid=1\n");

  DoorProcess next(node.path(), {"DOOR.SYS"});
  // The new run's record is the signal to look, and the leftovers are checked without further
  // waiting, so the door has to clear them before it writes that record.
  ASSERT_TRUE(waitForFile(recordFile(node, next.pid())));
  EXPECT_TRUE(leftNothing(node, killed));
  EXPECT_TRUE(leftNothing(node, getpid()));
  next.signal(SIGTERM);
  EXPECT_EQ(next.wait(), 0);
  EXPECT_TRUE(leftNothing(node, next.pid()));
}

TEST(Monitor, AFolderThatIsNotTheBoardsOwnIsNotUsed) {
  NodeFolder node;
  setUpCall(node, "JANE DOE");
  NodeFolder elsewhere;
  // The link leads to a perfectly usable folder, so the door has to notice the link itself. The
  // other folder must stay empty, which shows that nothing was written through it.
  fs::create_directory_symlink(elsewhere.path(), node.path() / ".wishlizt");
  DoorProcess door(node.path(), {"DOOR.SYS"});
  ASSERT_TRUE(waitForInfoScreen(door, node)) << "the door runs on unwatched";
  door.send("\r");
  ASSERT_TRUE(door.waitFor("Want to add a request?"));
  door.send("\r");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_NE(door.errors().find(", caller Jane Doe: no monitor for this run: "), std::string::npos) << door.errors();
}

// A board installed read-only, as a package installs it: a root run makes
// no monitor folder there and goes on unwatched.
TEST(Monitor, ARootRunInAFrozenBoardMakesNoFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: for anyone else a read-only folder keeps itself";
  NodeFolder node;
  setUpCall(node, "JANE DOE");
  // Root is not held back by mode bits and could create the folder anyway, so the refusal has to
  // come from the door reading the mode.
  fs::permissions(node.path(), fs::perms(0555));
  DoorProcess door(node.path(), {"DOOR.SYS"});
  ASSERT_TRUE(waitForInfoScreen(door, node)) << door.received();
  door.send("\r");
  ASSERT_TRUE(door.waitFor("Want to add a request?"));
  door.send("\r");
  EXPECT_EQ(door.wait(), 0);
  fs::permissions(node.path(), fs::perms(0755));
  EXPECT_FALSE(fs::exists(node.path() / ".wishlizt"));
  EXPECT_NE(door.errors().find(", caller Jane Doe: no monitor for this run: cannot create ./.wishlizt: "
                               "the board's folder is read-only"),
            std::string::npos)
      << door.errors();
}

// Returns standard output only and drops the exit status; a command that cannot be started gives
// an empty string, just like one that prints nothing.
std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST(MonitorTool, ListsTheRunsOfTheFolder) {
  NodeFolder empty;
  EXPECT_EQ(commandOutput("cd '" + empty.path().string() + "' && " WISHLIZT_MONITOR),
            "No door runs offer a monitor in this folder.\n");

  AtTheMenu run;
  ASSERT_TRUE(run.reachMenu());
  ASSERT_TRUE(waitForFile(recordFile(run.node, run.door->pid())));
  const std::string out = commandOutput("cd '" + run.node.path().string() + "' && " WISHLIZT_MONITOR);
  const std::string pid = std::to_string(run.door->pid());
  // The comparison is exact down to the column padding. ON reads 0:00 and LEFT the full 20 minutes
  // because the listing is taken right after the door has started.
  EXPECT_EQ(out, "NODE  CALLER                     LEFT      ON       PID\n"
                 "1     Jane Doe                   20 min    0:00     " +
                     pid + "\n");
  run.door->send("\r");
  EXPECT_EQ(run.door->wait(), 0);
}

TEST(MonitorTool, WatchesChatsAndDetachesOnTheSysopsTerminal) {
  if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  AtTheMenu run;
  ASSERT_TRUE(run.reachMenu());
  DoorProcess& door = *run.door;
  ASSERT_TRUE(waitForFile(recordFile(run.node, door.pid())));
  // The argument 1 matches the node number from the drop file; the hint test further down passes a
  // pid instead. The echo puts the monitor's exit status on the pane, and the sleep keeps the pane
  // open long enough to read it.
  TmuxPane pane("cd '" + run.node.path().string() +
                "' && LC_ALL=C.UTF-8 TERM=screen " WISHLIZT_MONITOR " 1; echo monitor-ended-$?; sleep 30");
  ASSERT_TRUE(pane.waitFor("Want to add a request?")) << pane.capture();
  EXPECT_NE(pane.capture().find("ZYNTH WISHLIZT 1.11"), std::string::npos) << pane.capture();
  EXPECT_NE(pane.capture().find("Jane Doe"), std::string::npos) << pane.capture();

  door.drain(100ms);
  pane.sendKeys("M-c");
  ASSERT_TRUE(door.waitFor("this is the Sysop.")) << door.received();
  ASSERT_TRUE(pane.waitFor("ESC to End Chat Mode")) << pane.capture();
  // With -l tmux sends the text literally instead of looking it up as key names. No Enter follows,
  // so the caller's words below continue on the same row.
  pane.sendKeys("-l 'from the sysop'");
  ASSERT_TRUE(door.waitFor("from the sysop"));
  door.send(" and the caller");
  ASSERT_TRUE(pane.waitFor("from the sysop and the caller")) << pane.capture();
  pane.sendKeys("Escape");
  ASSERT_TRUE(door.waitFor("Sysop Chat Mode Ended.")) << door.received();
  EXPECT_NE(door.drain(300ms).find("Want to add a request?"), std::string::npos) << "the screen put back";
  pane.sendKeys("M-j");
  EXPECT_EQ(door.drain(300ms), "") << "no shell over the monitor";

  // ALT-D ends only the monitor, with status 0; the door has to accept the caller's Enter
  // afterwards.
  pane.sendKeys("M-d");
  ASSERT_TRUE(pane.waitFor("monitor-ended-0")) << pane.capture();
  EXPECT_NE(pane.capture().find("detached; the door run goes on."), std::string::npos) << pane.capture();
  door.send("\r");  // the door ran on: the caller leaves it from the menu
  EXPECT_EQ(door.wait(), 0);
}

// The voluntary context switches of a process so far: its wakeups.
long wakeups(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // Matching at position 0 skips the nonvoluntary_ctxt_switches line, which contains the same
    // words. The label is 24 characters long, so the number follows from there, and stol passes
    // over the tab. A process or line that cannot be found gives -1.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

// Nothing happens on the node: the watcher sleeps as the door does. Loose
// on purpose: a wakeup every 100 ms would make 30.
TEST(MonitorTool, AWatcherOfAnIdleNodeSleeps) {
  if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  AtTheMenu run;
  ASSERT_TRUE(run.reachMenu());
  ASSERT_TRUE(waitForFile(recordFile(run.node, run.door->pid())));
  // The inner shell writes its own pid and then becomes the monitor through exec, which keeps the
  // pid, so the file names the process to be measured.
  TmuxPane pane("cd '" + run.node.path().string() +
                "' && sh -c 'echo $$ > monitor.pid; LC_ALL=C.UTF-8 TERM=screen exec " + WISHLIZT_MONITOR +
                " 1'; sleep 30");
  ASSERT_TRUE(pane.waitFor("Want to add a request?")) << pane.capture();
  const pid_t watcher = static_cast<pid_t>(std::stol(run.node.read("monitor.pid")));
  // Lets the wakeups of starting up and drawing the first screen pass before the count begins.
  std::this_thread::sleep_for(300ms);
  const long before = wakeups(watcher);
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(3s);
  EXPECT_LE(wakeups(watcher) - before, 5) << "the watcher woke without cause";
  pane.sendKeys("M-d");
  run.door->send("\r");
  EXPECT_EQ(run.door->wait(), 0);
}

// ALT-H drops the line only where the door can: on a stdio board's pty it
// ends the door, and the board decides about the caller. The run's record
// says which, and so does the hint line under the monitor's screen.
TEST(MonitorTool, TheHintSaysWhatAltHDoesOnTheRunsLine) {
  struct Case {
    const char* what;
    bool tcp;
    bool dropsCaller;
    const char* hint;
  };
  const Case cases[] = {
      {"a stdio board's pty", false, false, "ALT-H end (board decides)"},
      {"the caller's TCP socket, named by DOOR32.SYS", true, true, "ALT-H hang up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeFolder node;
    node.installDemo();
    node.write("REQ.DAT", sampleRequests());
    testing::TcpPair tcp;
    Launch launch;
    std::string dropFile = "DOOR.SYS";
    if (c.tcp) {
      ASSERT_GE(tcp.door, 0);
      dropFile = "DOOR32.SYS";
      node.write(dropFile, door32Sys(2, tcp.door));
      // The socket's descriptor number is written in the drop file, and standard input and output
      // lead nowhere, so the caller can be reached over the socket alone.
      launch.input = launch.output = Stream::Null;
    } else {
      node.write(dropFile, doorSys("JANE DOE"));
      launch.line = Line::Pty;
    }
    DoorProcess door(node.path(), {dropFile}, launch);
    // The started door holds its own copy of the descriptor, so the test gives up this one and
    // marks it with -1.
    close(tcp.door);
    tcp.door = -1;
    ASSERT_TRUE(waitForFile(recordFile(node, door.pid()))) << door.errors();
    monitor::RunStatus status;
    ASSERT_TRUE(monitor::parseStatus(node.read(".wishlizt/" + monitor::recordName(door.pid())), status));
    EXPECT_EQ(status.hangUpDropsCaller, c.dropsCaller);

    if (TmuxPane::available()) {
      // One row more than the screen, for the hint line.
      TmuxPane pane("tmux resize-window -y 26; cd '" + node.path().string() +
                    "' && LC_ALL=C.UTF-8 TERM=screen " WISHLIZT_MONITOR " " + std::to_string(door.pid()) +
                    "; echo monitor-ended-$?; sleep 30");
      // An EXPECT, so that a missing hint still lets the monitor be detached and the door be ended
      // below.
      EXPECT_TRUE(pane.waitFor(c.hint)) << pane.capture();
      EXPECT_NE(pane.capture().find("ALT-D detach"), std::string::npos) << "the whole line\n" << pane.capture();
      pane.sendKeys("M-d");
      EXPECT_TRUE(pane.waitFor("monitor-ended-0")) << pane.capture();
    }
    if (c.tcp) {
      // Closing the caller's end is this line's hang-up, as hangUp is for the pty. Either way the
      // door has to notice and exit with 0.
      close(tcp.caller);
      tcp.caller = -1;
    } else {
      door.hangUp();
    }
    EXPECT_EQ(door.wait(), 0) << door.errors();
  }
  monitor::RunStatus older;
  // The text has no entry about hanging up, so the true checked below has to come from the default
  // and not from parsing.
  ASSERT_TRUE(monitor::parseStatus("pid=41807\nnode=3\ncaller=Jane Doe\n", older));
  EXPECT_TRUE(older.hangUpDropsCaller) << "an older door's record: the hint it always had";
  if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed: only the records were checked";
}

}  // namespace
}  // namespace wishlizt::e2e
