// The folder where headless door runs offer their monitor: the program's
// monitor folder (the board's `.wishlizt/`) beside its files, private to
// the board's user, with `<pid>.sock` and a status record `<pid>.info` for
// every run.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_console.h"

struct sockaddr_un;

namespace wishlizt::monitor {

// Opens the monitor folder `name` in `base` ("." for the current one),
// creating it when `create` and it is missing: for its owner alone (0700),
// or, where the board folder is writable for its group and no others,
// shared by that group (3770: setgid, sticky). A symbolic link, a folder
// others may write, another user's private folder (root may use anyone's
// unless `create`) or a shared one that is not the board folder's group's
// or whose group this user is not in is refused: -1, and `why` says what
// was wrong. Root creates none in a folder that nobody may write (a frozen
// board).
int openFolder(const std::string& base, std::string_view name, bool create, std::string& why);

// Whether the folder open as `dirFd` is shared by a group (what openFolder
// accepted as such), and which.
bool folderShared(int dirFd, gid_t& group);

// A socket address reaching `name` in the folder open as `dirFd` through
// that handle, short enough for a Unix socket wherever the folder lies.
// False, with `why` set, when there is none.
bool socketAddress(int dirFd, const std::string& name, sockaddr_un& addr, std::string& why);

// Which machine and pid namespace this process runs on: a pid means
// something only there. `id` is the boot id and the pid namespace's inode
// ("<boot id>/<inode>"), `host` the host name, shown to the sysop.
struct Machine {
  std::string id;
  std::string host;
};
const Machine& thisMachine();
// A short tag of a machine id for the names of its runs, so that runs on
// machines sharing one folder never share a name.
std::string machineTag(std::string_view id);

// A run's names: "<pid>.<tag>.sock" and "<pid>.<tag>.info", the tag this
// machine's unless given. An older door's names have no tag.
std::string socketName(pid_t pid);
std::string recordName(pid_t pid);
std::string socketName(pid_t pid, std::string_view tag);
std::string recordName(pid_t pid, std::string_view tag);

// A name of the folder taken apart: pid, machine tag (empty for an older
// door's names) and kind (".sock", ".info", ".new" or ".info.new"). False
// for a name that is none of ours.
struct RunName {
  pid_t pid = 0;
  std::string tag;
  std::string kind;
};
bool parseRunName(std::string_view name, RunName& out);

// The status record: a few `key=value` lines.
struct RunStatus {
  pid_t pid = 0;
  RunRecord record;
  int64_t started = 0;  // seconds since the epoch
  // The process's start time (processStartTime), which tells this run from
  // a later process given the same pid: 0 when the record has none.
  int64_t processStart = 0;
  // The sysop's hang-up reaches the caller. Not on a stdio board's pty or
  // pipes: there it only ends the door, and the board decides about the
  // caller. A record without it comes from a door that always said so.
  bool hangUpDropsCaller = true;
  // The machine the run is on (Machine::id and host): empty in an older
  // door's record, which is judged by its pid alone.
  std::string machine;
  std::string host;
};
std::string formatStatus(const RunStatus& status);
bool parseStatus(std::string_view text, RunStatus& status);

// When process `pid` started, in clock ticks since boot; -1 when there is
// no such process (or it cannot be read).
int64_t processStartTime(pid_t pid);

// Every name in the folder open as `dirFd`, "." and ".." included.
std::vector<std::string> folderNames(int dirFd);
// The runs whose socket is in the folder, lowest pid first.
std::vector<RunName> socketNames(int dirFd);

// The pid a name of the folder belongs to and what follows it
// ("1234.sock" gives 1234 and ".sock"); 0 when it is none of ours.
pid_t pidOfName(std::string_view name, std::string_view& rest);

}  // namespace wishlizt::monitor
