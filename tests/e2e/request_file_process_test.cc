// REQ.DAT under real door processes: nodes adding at the same moment, and a
// run killed while it rewrites the file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "board/board_files.h"
#include "board/request_file.h"
#include "e2e/harness.h"
#include "platform/files.h"

namespace wishlizt {
namespace {

using e2e::DoorProcess;
using e2e::NodeFolder;
using namespace std::chrono_literals;

RequestList sample() { return parseRequestList(e2e::sampleRequests(), "REQ.DAT"); }

TEST(RequestFileProcesses, TwoNodesAddingAtTheSameMomentBothKeepTheirRequest) {
  enum class Layout { OneFolder, LinkedFolders };
  for (Layout layout : {Layout::OneFolder, Layout::LinkedFolders}) {
    for (int round = 0; round < 4; ++round) {
      NodeFolder shared, node1, node2;
      std::vector<const NodeFolder*> nodes{&shared, &shared};
      e2e::setUpCall(shared, "JANE DOE");
      if (layout == Layout::LinkedFolders) {
        nodes = {&node1, &node2};
        for (const NodeFolder* n : nodes) {
          n->installDemo();
          std::filesystem::remove(n->path() / "REQ.DAT");
          std::filesystem::create_symlink(shared.path() / "REQ.DAT", n->path() / "REQ.DAT");
          n->write("DOOR.SYS", e2e::doorSys("JANE DOE"));
        }
      }
      DoorProcess a(nodes[0]->path(), {"DOOR.SYS"});
      DoorProcess b(nodes[1]->path(), {"DOOR.SYS"});
      ASSERT_TRUE(e2e::reachDescribe(a, *nodes[0], "wish from A")) << a.received();
      ASSERT_TRUE(e2e::reachDescribe(b, *nodes[1], "wish from B")) << b.received();
      // Both saw the same list; both store now.
      a.send("\r");
      b.send("\r");
      EXPECT_EQ(a.wait(), 0) << a.errors();
      EXPECT_EQ(b.wait(), 0) << b.errors();

      const RequestList after = parseRequestList(shared.read("REQ.DAT"), "REQ.DAT");
      const RequestList before = sample();
      for (size_t k = 0; k < 9; ++k) EXPECT_EQ(after[k], before[k + 2]) << "row " << k + 1;
      const std::set<Text> newest{after[9].requestText, after[10].requestText};
      EXPECT_EQ(newest, (std::set<Text>{"wish from A", "wish from B"})) << "round " << round;
      if (layout == Layout::LinkedFolders) {
        EXPECT_TRUE(std::filesystem::is_symlink(node1.path() / "REQ.DAT"));
        EXPECT_TRUE(std::filesystem::is_symlink(node2.path() / "REQ.DAT"));
      }
    }
  }
}

TEST(RequestFileProcesses, ARunKilledWhileItRewritesLeavesTheOldListOrTheNew) {
  NodeFolder node;
  e2e::setUpCall(node, "JANE DOE");
  std::mt19937 random(20240601);
  int killedBeforeTheEnd = 0, leftOld = 0, leftNew = 0;
  for (int round = 0; round < 25; ++round) {
    const std::string before = node.read("REQ.DAT");
    RequestList next = parseRequestList(before, "REQ.DAT");
    for (size_t k = 1; k < next.size(); ++k) next[k - 1] = next[k];
    next.back() = {"Jane Doe", "round " + std::to_string(round)};

    DoorProcess door(node.path(), {"DOOR.SYS"});
    ASSERT_TRUE(e2e::reachDescribe(door, node, "round " + std::to_string(round))) << door.received();
    door.send("\r");
    // Anywhere from before the rewrite starts to after it is done.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    door.signal(SIGKILL);
    if (door.wait() == 128 + SIGKILL) ++killedBeforeTheEnd;

    const std::string after = node.read("REQ.DAT");
    EXPECT_EQ(splitLines(after).size(), static_cast<size_t>(kRequestLines)) << "round " << round;
    EXPECT_TRUE(after == before || after == formatRequestList(next)) << "round " << round << ":\n" << after;
    (after == before ? leftOld : leftNew) += 1;
  }
  std::cout << "SIGKILL rounds: " << killedBeforeTheEnd << " of 25 killed before the end, " << leftOld
            << " left the old list, " << leftNew << " the new\n";
  EXPECT_GT(killedBeforeTheEnd, 0) << "no run was killed before it ended";
  // Whatever a killed run left behind goes with the next rewrite.
  DoorProcess door(node.path(), {"DOOR.SYS"});
  ASSERT_TRUE(e2e::reachDescribe(door, node, "last")) << door.received();
  door.send("\r");
  EXPECT_EQ(door.wait(), 0) << door.errors();
  EXPECT_EQ(node.names(), (std::set<std::string>{".REQ.DAT.lock", ".wishlizt", "DOOR.SYS", "INFO.ANS", "REQ.DAT",
                                                 "REQUEST.ANS", "WISH.CFG"}));
  // The monitor folder stays; the sockets and records of the killed runs do
  // not. Where no system log listens, the log's own file is there too.
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(node.path() / ".wishlizt")) {
    if (e.path().filename() != "wishlizt.log") left.insert(e.path().filename().string());
  }
  EXPECT_TRUE(left.empty()) << *left.begin();
}

// Each snapshot of the file is eleven consecutive adds in the order the lock
// granted them; chained by their overlap they give the whole order.
class GrantOrder {
 public:
  explicit GrantOrder(const RequestList& first) : last_(first) {}
  // False when the snapshot does not overlap the last one.
  bool see(const RequestList& now) {
    if (now == last_) return true;
    for (size_t m = 1; m < now.size(); ++m) {
      if (std::equal(now.begin(), now.end() - static_cast<long>(m), last_.begin() + static_cast<long>(m))) {
        for (size_t k = now.size() - m; k < now.size(); ++k) order_.push_back(now[k]);
        widest_ = std::max(widest_, m);
        last_ = now;
        return true;
      }
    }
    return false;
  }
  // Goes on from a snapshot after adds that went by unseen.
  void restart(const RequestList& now) {
    ++gaps_;
    for (const RequestEntry& e : now) order_.push_back(e);
    last_ = now;
  }
  const std::vector<RequestEntry>& order() const { return order_; }
  size_t widest() const { return widest_; }  // the most adds seen at once
  int gaps() const { return gaps_; }

 private:
  size_t widest_ = 0;
  int gaps_ = 0;
  RequestList last_;
  std::vector<RequestEntry> order_;
};

// How many rewrites have replaced REQ.DAT in a folder so far: each renames
// a temporary file of its own name away. (Renames onto REQ.DAT itself carry
// the same name each time, and the kernel merges such events.)
class Rewrites {
 public:
  explicit Rewrites(const std::filesystem::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM) < 0) throw std::runtime_error("inotify");
  }
  ~Rewrites() { close(fd_); }
  Rewrites(const Rewrites&) = delete;
  Rewrites& operator=(const Rewrites&) = delete;
  int count() {
    alignas(inotify_event) char buf[8192];
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) {
      for (char* p = buf; p < buf + n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(p);
        const std::string name = ev->len > 0 ? ev->name : "";
        if (name.rfind(".REQ.DAT.", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") ++count_;
        p += sizeof(inotify_event) + ev->len;
      }
    }
    return count_;
  }

 private:
  int fd_;
  int count_ = 0;
};

TEST(RequestFileProcesses, FiftyNodesAddingAtOnceKeepEveryAddInTheLocksOrder) {
  constexpr size_t kNodes = 50;
  NodeFolder shared;
  shared.write("REQ.DAT", e2e::sampleRequests());
  std::vector<std::unique_ptr<NodeFolder>> nodes;
  for (size_t n = 1; n <= kNodes; ++n) {
    nodes.push_back(std::make_unique<NodeFolder>());
    const NodeFolder& node = *nodes.back();
    node.installDemo();
    std::filesystem::remove(node.path() / "REQ.DAT");
    std::filesystem::create_symlink(shared.path() / "REQ.DAT", node.path() / "REQ.DAT");
    node.write("DOOR.SYS", e2e::doorSys("NODE " + std::to_string(n) + " CALLER"));
  }
  Rewrites renames(shared.path());

  // Every caller waits at "Describe your request: " with the text typed;
  // then all press Enter at once.
  std::mutex mutex;
  std::condition_variable cv;
  size_t ready = 0;
  bool go = false;
  std::vector<int> status(kNodes, -2);
  std::vector<std::string> errors(kNodes);
  std::vector<std::thread> callers;
  for (size_t n = 1; n <= kNodes; ++n) {
    callers.emplace_back([&, n] {
      DoorProcess door(nodes[n - 1]->path(), {"DOOR.SYS"});
      const bool typed = e2e::reachDescribe(door, *nodes[n - 1], "wish from node " + std::to_string(n));
      EXPECT_TRUE(typed) << door.received();
      {
        std::unique_lock<std::mutex> lock(mutex);
        ++ready;
        cv.notify_all();
        cv.wait(lock, [&] { return go; });
      }
      if (typed) door.send("\r");
      status[n - 1] = door.wait(30s);
      errors[n - 1] = door.errors();
    });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return ready == kNodes; });
    go = true;
    cv.notify_all();
  }
  std::atomic<bool> done = false;
  std::thread joiner([&] {
    for (auto& t : callers) t.join();
    done = true;
  });
  // Watch the file change while they store. Two snapshots with fewer than
  // eleven renames between them must overlap, or an add was lost.
  GrantOrder grants(sample());
  int lastLook = 0;
  bool lost = false;
  for (bool last = false; !last;) {
    last = done;
    const int before = renames.count();
    const RequestList now = parseRequestList(shared.read("REQ.DAT"), "REQ.DAT");
    if (!grants.see(now)) {
      if (before - lastLook <= 10) lost = true;
      grants.restart(now);
    }
    lastLook = renames.count();
    if (!last) std::this_thread::sleep_for(50us);
  }
  joiner.join();
  const std::string finalBytes = shared.read("REQ.DAT");
  const RequestList final = parseRequestList(finalBytes, "REQ.DAT");

  for (size_t n = 0; n < kNodes; ++n) EXPECT_EQ(status[n], 0) << "node " << n + 1 << ": " << errors[n];
  EXPECT_EQ(finalBytes, formatRequestList(final)) << "22 CR LF lines";
  EXPECT_EQ(renames.count(), static_cast<int>(kNodes)) << "one rewrite per add";

  std::string log = "lock order:";
  std::set<Text> seen;
  for (const RequestEntry& e : grants.order()) {
    const Text node = e.requestText.substr(e.requestText.rfind(' ') + 1);
    log += " " + node;
    seen.insert(e.requestText);
    EXPECT_EQ(e.authorName, "Node " + node + " Caller") << "a request under another caller's name";
  }
  std::cout << log << " (at most " << grants.widest() << " adds between two looks, " << grants.gaps() << " gaps)\n";
  EXPECT_FALSE(lost) << log;
  if (grants.gaps() == 0) {
    EXPECT_EQ(grants.order().size(), kNodes) << log;
    EXPECT_EQ(seen.size(), kNodes) << "every node's add, once: " << log;
  }
  // The file holds the last eleven adds, oldest first.
  for (size_t k = 0; k < final.size(); ++k) {
    EXPECT_EQ(final[k], grants.order()[grants.order().size() - final.size() + k]) << "row " << k + 1;
  }
}

TEST(RequestFileProcesses, AFullDiskDuringTheRewriteLeavesTheOldFileWhole) {
  NodeFolder node;
  e2e::setUpCall(node, "JANE DOE");
  const std::string before = node.read("REQ.DAT");
  // Room for a quarter of the new list: the write stops part-way, as on a
  // full disk.
  e2e::Launch launch;
  launch.fileSizeLimit = static_cast<long long>(before.size() / 4);
  DoorProcess door(node.path(), {"DOOR.SYS"}, launch);
  ASSERT_TRUE(e2e::reachDescribe(door, node, "lost to a full disk")) << door.received();
  door.send("\r");
  // The error trap ends the run: a size limit is a failed write, not a
  // signal that kills the door.
  EXPECT_EQ(door.wait(), 0) << door.errors();
  EXPECT_NE(door.errors().find("REQ.DAT could not be rewritten (write)"), std::string::npos) << door.errors();
  EXPECT_EQ(node.read("REQ.DAT"), before);
  for (const auto& e : std::filesystem::directory_iterator(node.path())) {
    EXPECT_NE(e.path().extension(), ".tmp") << "a temporary file was left: " << e.path();
  }
}

}  // namespace
}  // namespace wishlizt
