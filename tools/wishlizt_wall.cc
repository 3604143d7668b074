// wishlizt-wall: the sysop's tool for the board's wall, REQ.DAT, from the
// shell: lists it, nukes rows, clears it, backs it up and restores it. Every
// change goes through the door's own lock and whole-file rewrite, so a door
// run at the same moment loses nothing, and is logged with who made it.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_files.h"
#include "board/request_file.h"
#include "board/requests.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/linux/linux_log.h"
#include "platform/sysop_log.h"

namespace {

using wishlizt::RequestEntry;
using wishlizt::RequestList;
using wishlizt::userNameOf;

constexpr const char* kUsage = "usage: wishlizt-wall [--board DIR] [list] [--json]\n"
                               "       wishlizt-wall [--board DIR] nuke ROW...\n"
                               "       wishlizt-wall [--board DIR] clear\n"
                               "       wishlizt-wall [--board DIR] backup [--force] FILE\n"
                               "       wishlizt-wall [--board DIR] restore FILE\n"
                               "  works on REQ.DAT in the board folder: the current one, or DIR\n"
                               "  list: the eleven rows, row 1 the oldest; --json: one JSON object a row, a line each\n"
                               "  nuke: marks the rows (1-11) nuked, as the door's sysop nuke does\n"
                               "  clear: eleven empty rows\n"
                               "  backup: copies the wall to a new FILE (--force replaces one)\n"
                               "  restore: puts the wall in FILE back, once it is checked to be one\n"
                               "  --version: prints the name and version\n";

constexpr std::string_view kNuked = "Nuked";
// A door holds the lock for a rewrite's moment; longer is a stuck holder.
constexpr auto kLockPatience = std::chrono::seconds(5);
// The most a wall of 22 lines at the door's longest can take, CR LF ends.
constexpr size_t kMostWallBytes = wishlizt::kRequestLines * (wishlizt::kMaxRequestLineBytes + 2);

volatile sig_atomic_t gStop = 0;
extern "C" void noteStop(int) { gStop = 1; }

// Why a change was not made; REQ.DAT is as it was.
struct NotDone {
  std::string why;
  int status = 1;
};

[[noreturn]] void interrupted() { throw NotDone{"interrupted; nothing changed", 130}; }

// Asleep until the lock is taken: a signal or the end of the patience ends
// the wait, before anything is read or changed.
wishlizt::LockWait boundedWait() {
  return [deadline = std::chrono::steady_clock::now() + kLockPatience](const std::string& lockPath, int readyFd) {
    // A stop between the look at it and the sleep would wait out the rest.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    const bool stopped = gStop != 0;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (!stopped && left > left.zero()) {
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      pollfd ready{readyFd, POLLIN, 0};
      if (::ppoll(&ready, 1, &timeout, &before) > 0) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return;
      }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (gStop) interrupted();
    if (std::chrono::steady_clock::now() >= deadline) {
      throw NotDone{"REQ.DAT is locked by another process (" + lockPath + ") for more than " +
                    std::to_string(kLockPatience.count()) + " s; nothing changed, try again"};
    }
  };
}

// Signals end a lock wait at once (no restart), and never a rewrite halfway.
void catchStops() {
  struct sigaction stop{};
  stop.sa_handler = noteStop;
  sigemptyset(&stop.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &stop, nullptr);
}

// ---- Showing the rows.

enum class Charset { Utf8, Locale };

// Code page 437 as this terminal can show it; every byte has a glyph, so
// no control byte reaches the terminal.
std::string shown(std::string_view cp437, Charset charset) {
  std::string out;
  for (const char c : cp437) {
    const auto b = static_cast<unsigned char>(c);
    if (charset == Charset::Utf8) {
      wishlizt::appendCp437AsUtf8(b, out);
      continue;
    }
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    const size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(wishlizt::cp437ToUnicode(b)), &state);
    if (n == static_cast<size_t>(-1)) out += '?';
    else out.append(bytes, n);
  }
  return out;
}

bool isNuked(const RequestEntry& row) { return row.authorName == kNuked && row.requestText == kNuked; }

// A caller's text as a JSON string: UTF-8, controls escaped.
std::string jsonString(std::string_view cp437) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : wishlizt::callerText(cp437)) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

constexpr size_t kAuthorWidth = 25;

void printList(const RequestList& rows, bool json, Charset charset) {
  if (!json) std::cout << "ROW  AUTHOR" << std::string(kAuthorWidth - 5, ' ') << "REQUEST\n";
  for (size_t k = 0; k < rows.size(); ++k) {
    const RequestEntry& row = rows[k];
    const int number = static_cast<int>(k) + 1;
    if (json) {
      std::cout << "{\"row\":" << number << ",\"author\":" << jsonString(row.authorName)
                << ",\"text\":" << jsonString(row.requestText) << ",\"nuked\":" << (isNuked(row) ? "true" : "false")
                << "}\n";
      continue;
    }
    std::string line = (number < 10 ? " " : "") + std::to_string(number) + "   ";
    if (isNuked(row)) {
      line += "(nuked)";
    } else {
      line += shown(row.authorName, charset);
      const size_t used = row.authorName.size();
      line += std::string(used < kAuthorWidth ? kAuthorWidth - used : 1, ' ');
      line += shown(row.requestText, charset);
    }
    // No blanks at the end of an empty row.
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::cout << line << "\n";
  }
}

// ---- The log.

// The Unix user, and the login behind it where it is another (a sudo to the
// board's user): the kernel keeps the login's uid, which its user cannot set.
std::string whoIsThis() {
  const uid_t uid = ::getuid();
  std::string who = userNameOf(uid);
  std::ifstream loginFile("/proc/self/loginuid");
  long long login = -1;
  if (loginFile >> login && login >= 0 && login != static_cast<long long>(static_cast<uid_t>(-1)) &&
      static_cast<uid_t>(login) != uid) {
    who += " (logged in as " + userNameOf(static_cast<uid_t>(login)) + ")";
  }
  return who;
}

void logChange(const std::string& what) {
  static bool opened = false;
  if (!opened) {
    ::openlog("wishlizt-wall", LOG_PID, LOG_USER);
    opened = true;
  }
  const std::string line = wishlizt::printableLine(wishlizt::sysopLine("", "", what + ", by " + whoIsThis()));
  ::syslog(LOG_INFO, "%s", line.c_str());
}

bool isEmpty(const RequestEntry& row) { return row.authorName.empty() && row.requestText.empty(); }

std::string heldText(const RequestEntry& row) {
  if (isEmpty(row)) return "it was empty";
  return "it held " + wishlizt::callerText(row.requestText) + " by " + wishlizt::callerText(row.authorName);
}

// ---- The commands.

// REQ.DAT's name on disk, in the folder the tool now works in.
std::string requestFile(const std::string& board) {
  std::optional<std::string> name = wishlizt::findBoardFile("REQ.DAT");
  if (!name) throw NotDone{board + " is not a board folder: it holds no REQ.DAT, in any case"};
  return *name;
}

// Under the exclusive lock, with the rows as they are now; a stop that came
// while it waited changes nothing.
void rewrite(const std::string& name, const std::function<void(RequestList&)>& edit) {
  wishlizt::rewriteRequestFile(
      name,
      [&](RequestList& rows) {
        if (gStop) interrupted();
        edit(rows);
        return true;
      },
      boundedWait());
}

int list(const std::string& name, bool json, Charset charset) {
  printList(wishlizt::loadRequestFile(name, boundedWait()), json, charset);
  return 0;
}

int nuke(const std::string& name, const std::vector<std::string>& rowArgs, Charset charset) {
  if (rowArgs.empty()) throw NotDone{"nuke: which rows? give one or more numbers, 1 to 11"};
  std::vector<size_t> at;
  for (const std::string& arg : rowArgs) {
    const int k = wishlizt::requestRowNumber(arg);
    if (k == 0) throw NotDone{"nuke: no row " + arg + ": rows are 1 to 11; nothing changed"};
    at.push_back(static_cast<size_t>(k - 1));
  }
  std::vector<std::pair<size_t, RequestEntry>> removed;
  rewrite(name, [&](RequestList& rows) {
    removed.clear();
    for (const size_t k : at) {
      removed.emplace_back(k, rows[k]);
      rows[k] = RequestEntry{std::string(kNuked), std::string(kNuked)};
    }
  });
  for (const auto& [k, row] : removed) {
    logChange("row " + std::to_string(k + 1) + " nuked: " + heldText(row));
    std::cout << "row " << k + 1 << " nuked: ";
    if (isEmpty(row)) std::cout << "it was empty\n";
    else std::cout << "it held " << shown(row.requestText, charset) << " by " << shown(row.authorName, charset) << "\n";
  }
  return 0;
}

int clear(const std::string& name) {
  rewrite(name, [](RequestList& rows) { rows = RequestList{}; });
  logChange("wall cleared");
  std::cout << "wall cleared\n";
  return 0;
}

// A new file: never through a link, never over one there unless `force`,
// and never left half written. A forced one goes in by rename, so what was
// there stays whole until the copy is complete.
void writeNewFile(const std::string& path, const std::string& bytes, bool force) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  std::error_code ec;
  const fs::file_status there = fs::symlink_status(target, ec);
  if (fs::exists(there)) {
    if (!force) throw NotDone{path + " is there already; --force replaces it"};
    if (!fs::is_regular_file(there)) throw NotDone{path + " is not a regular file; it is not replaced"};
  }
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const fs::path temp =
      force ? parent / ("." + target.filename().string() + ".wall-" + std::to_string(getpid())) : target;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    const int err = errno;
    throw NotDone{path + " could not be made: " + std::strerror(err)};
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  const int err = errno;
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok && force && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    const int why = errno != 0 ? errno : err;
    ::unlink(temp.c_str());
    throw NotDone{path + " could not be written: " + std::strerror(why)};
  }
}

int backup(const std::string& name, const std::string& file, bool force) {
  // Read under the shared lock: no rewrite is halfway, and what is read is
  // the wall as the door reads it, in the form the door writes it.
  const RequestList rows = wishlizt::loadRequestFile(name, boundedWait());
  if (gStop) interrupted();
  // Replacing REQ.DAT itself would skip the lock a rewrite takes.
  std::error_code ec;
  if (std::filesystem::equivalent(file, name, ec)) throw NotDone{file + " is REQ.DAT itself; it is not replaced"};
  writeNewFile(file, wishlizt::formatRequestList(rows), force);
  std::cout << "wall copied to " << file << "\n";
  return 0;
}

// The file's bytes, no more than a wall can hold; only a regular file is
// read, and never waited on.
std::string readBackup(const std::string& file) {
  std::string bytes;
  try {
    wishlizt::readFileBlocks(file, 8192, [&bytes](std::string_view block) {
      bytes.append(block);
      return bytes.size() < kMostWallBytes;
    });
  } catch (const std::runtime_error& e) {
    throw NotDone{std::string(e.what()) + "; nothing changed"};
  }
  return bytes;
}

int restore(const std::string& name, const std::string& file) {
  RequestList wall;
  try {
    wall = wishlizt::parseRequestList(readBackup(file), file);
  } catch (const std::runtime_error& e) {
    throw NotDone{std::string(e.what()) + ": not a wall the door can read; nothing changed"};
  }
  rewrite(name, [&](RequestList& rows) { rows = wall; });
  logChange("wall restored from " + file);
  std::cout << "wall restored from " << file << "\n";
  return 0;
}

struct Command {
  std::string board;
  std::string name = "list";
  std::vector<std::string> operands;
  bool json = false;
  bool force = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  const Charset charset = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? Charset::Utf8 : Charset::Locale;
  Command c;
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "wishlizt-wall " << WISHLIZT_VERSION << "\n";
      return 0;
    }
    if (arg == "--json") {
      c.json = true;
    } else if (arg == "--force") {
      c.force = true;
    } else if (arg == "--board" || arg.rfind("--board=", 0) == 0) {
      if (arg == "--board" && i + 1 == argc) {
        std::cerr << "wishlizt-wall: --board needs a folder\n" << kUsage;
        return 2;
      }
      c.board = arg == "--board" ? argv[++i] : arg.substr(8);
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "wishlizt-wall: unknown option " << arg << "\n" << kUsage;
      return 2;
    } else if (!named) {
      c.name = arg;
      named = true;
    } else {
      c.operands.push_back(arg);
    }
  }
  const bool known =
      c.name == "list" || c.name == "nuke" || c.name == "clear" || c.name == "backup" || c.name == "restore";
  const bool fileCommand = c.name == "backup" || c.name == "restore";
  std::string misuse;
  if (!known) misuse = "unknown command " + c.name;
  else if (c.json && c.name != "list") misuse = "--json goes with list";
  else if (c.force && c.name != "backup") misuse = "--force goes with backup";
  else if ((c.name == "list" || c.name == "clear") && !c.operands.empty()) misuse = c.name + " takes no operand";
  else if (fileCommand && c.operands.size() != 1) misuse = c.name + " takes one FILE";
  if (!misuse.empty()) {
    std::cerr << "wishlizt-wall: " << misuse << "\n" << kUsage;
    return 2;
  }

  catchStops();
  try {
    // A FILE is named from where the sysop stands, not from the board.
    std::string file;
    if (fileCommand) file = std::filesystem::absolute(c.operands[0]).string();
    std::string board = ".";
    if (!c.board.empty()) {
      board = c.board;
      if (::chdir(c.board.c_str()) != 0) {
        const int err = errno;
        throw NotDone{c.board + " is not a board folder: " + std::strerror(err)};
      }
    }
    const std::string name = requestFile(board);
    if (c.name == "list") return list(name, c.json, charset);
    if (c.name == "nuke") return nuke(name, c.operands, charset);
    if (c.name == "clear") return clear(name);
    if (c.name == "backup") return backup(name, file, c.force);
    return restore(name, file);
  } catch (const NotDone& e) {
    std::cerr << "wishlizt-wall: " << e.why << "\n";
    return e.status;
  } catch (const std::exception& e) {
    const bool changes = c.name != "list" && c.name != "backup";
    std::cerr << "wishlizt-wall: " << e.what() << (changes ? "; nothing changed" : "") << "\n";
    return 1;
  }
}
