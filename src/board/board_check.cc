/*
 * Examines the board's files and gathers what it learns as findings, each with a level, a subject
 * and a text. checkBoard passes one list through the checks in turn, and a file that fails does
 * not stop the next one. The screen, request and config checks begin with foundFile, where an
 * empty result means the problem is already in the list. A std::runtime_error from a reader
 * becomes a finding too.
 */
#include "board/board_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "board/board.h"
#include "board/board_files.h"
#include "board/config.h"
#include "board/request_file.h"
#include "door/defaults.h"
#include "input/display.h"
#include "platform/files.h"
#include "platform/screen_buffer.h"
#include "term/screen_emulator.h"

namespace wishlizt {

namespace {

void add(CheckFindings& out, CheckLevel level, std::string_view subject, std::string text) {
  out.push_back(CheckFinding{level, std::string(subject), std::move(text)});
}

// The text window the board's screens are drawn in, as start-up sets it.
int windowRows() {
  const int rows = entry(boardDoorSettings(), DoorSetting::TextRows);
  // A setting of 24 stays 24, while 25 or more gives kScreenRows.
  return rows > 24 ? kScreenRows : rows;
}

bool inMyGroups(gid_t gid) {
  // Tested on its own because getgroups need not list the effective group.
  if (gid == ::getegid()) return true;
  // A size of 0 only asks how many groups there are; the second call fills the vector, and the
  // search stops at the count that call returned.
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Found, whatever the case of its name, and readable; empty when not.
std::string foundFile(CheckFindings& out, std::string_view name) {
  const std::optional<std::string> found = findBoardFile(name);
  if (!found) {
    add(out, CheckLevel::Problem, name, "missing: no file of that name, in any case, in the board folder");
    return {};
  }
  struct stat st{};
  const bool examined = ::stat(found->c_str(), &st) == 0;
  const std::string as = *found == name ? "found" : "found as " + *found;
  if (!readableHere(AT_FDCWD, *found)) {
    add(out, CheckLevel::Problem, name, as + ", not readable as this user");
    return {};
  }
  // When stat failed, st holds nothing of the file, so the file is reported as not writable
  // without looking at it.
  const bool writable = examined && writableHere(AT_FDCWD, *found, st);
  add(out, CheckLevel::Ok, name, as + ", readable" + (writable ? " and writable" : ", not writable") + " as this user");
  return *found;
}

void checkScreen(CheckFindings& out, std::string_view name) {
  const std::string file = foundFile(out, name);
  if (file.empty()) return;
  std::string bytes;
  try {
    bytes = readWholeFile(file);
  } catch (const std::runtime_error& e) {
    add(out, CheckLevel::Problem, name, e.what());
    return;
  }
  const int rows = windowRows();
  // The display hint goes out first, as every screen file is shown.
  const std::string hint = entry(boardDoorTexts(CallerInfo{}), DoorText::DisplayHint) + "\r\n";
  // With a window of 23 rows and a hint of one line, 22 rows are left: a plain file of 23 lines
  // scrolls one row away and gets the warning.
  const ScreenFit fit = screenFit(bytes, rows, hint);
  if (fit.rowsPastWindow > 0) {
    add(out, CheckLevel::Warning, name,
        "runs " + std::to_string(fit.rowsPastWindow) + (fit.rowsPastWindow == 1 ? " row" : " rows") +
            " past the window's " + std::to_string(rows) + " under the hint line: its top rows scroll away");
  }
  if (fit.sauceBytes > 0) {
    add(out, CheckLevel::Warning, name,
        "ends in a SAUCE record (" + std::to_string(fit.sauceBytes) + " bytes), which the door does not send");
  }
}

void checkLock(CheckFindings& out, const FileInFolder& target) {
  // For REQ.DAT this gives .REQ.DAT.lock, in the same folder and with the case of the name as
  // found.
  const std::string lockName = "." + target.base + ".lock";
  struct stat st{};
  // A symbolic link is examined itself, not its target, so it fails the regular file test below.
  if (::fstatat(target.folder.fd(), lockName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    add(out, CheckLevel::Ok, "lock", lockName + " is not there yet; the first run makes it");
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    add(out, CheckLevel::Problem, "lock", lockName + " is not a regular file; every read and change is refused");
    return;
  }
  const std::string shown = lockName + " " + modeAndOwner(st);
  if (!readableHere(target.folder.fd(), lockName)) {
    add(out, CheckLevel::Problem, "lock", shown + ": this user cannot open it, so no request can be added or nuked");
    return;
  }
  add(out, CheckLevel::Ok, "lock", shown);
}

void checkRequests(CheckFindings& out) {
  constexpr std::string_view kName = "REQ.DAT";
  const std::string file = foundFile(out, kName);
  if (file.empty()) return;
  FileInFolder target;
  try {
    // target owns the folder descriptor used from here on, so it has to outlive these checks,
    // checkLock's included.
    target = findFileChecked(file);
  } catch (const std::runtime_error& e) {
    add(out, CheckLevel::Problem, kName, e.what());
    return;
  }
  const int folder = target.folder.fd();
  struct stat dir{};
  const bool folderSeen = ::fstat(folder, &dir) == 0;
  // Only the first obstacle to a rewrite is reported. None of them returns, since a file that
  // cannot be changed may still be read and its rows counted.
  if (!writableHere(folder, target.base, target.st)) {
    add(out, CheckLevel::Problem, kName, "not writable as this user: no request can be added or nuked");
  } else if (!folderSeen || !writableHere(folder, ".", dir)) {
    add(out, CheckLevel::Problem, kName, "its folder is not writable as this user: no request can be added or nuked");
  } else if (::geteuid() != 0 && !inMyGroups(target.st.st_gid)) {
    // Root is exempt from the group test.
    add(out, CheckLevel::Problem, kName,
        "its group is not one of this user's, so a rewrite cannot keep it: no request can be added or nuked");
  }
  try {
    const RequestList list = readRequestFile(file);
    // A row counts as in use when its author name is not empty.
    const auto used =
        std::count_if(list.begin(), list.end(), [](const RequestEntry& e) { return !e.authorName.empty(); });
    add(out, CheckLevel::Ok, kName,
        std::to_string(kRequestLines) + " lines, " + std::to_string(used) + " of " + std::to_string(kRequestRows) +
            " rows in use");
  } catch (const std::runtime_error& e) {
    add(out, CheckLevel::Problem, kName, std::string(e.what()) + ": the board cannot be shown");
  }
  // Reached even when the list could not be read, so the lock is reported either way.
  checkLock(out, target);
}

void checkConfig(CheckFindings& out) {
  constexpr std::string_view kName = "WISH.CFG";
  const std::string file = foundFile(out, kName);
  if (file.empty()) return;
  try {
    const BoardConfig config = readBoardConfig(file);
    if (config.nukeLevel.empty()) {
      add(out, CheckLevel::Warning, kName, "the nuke level is empty: nobody may nuke another's request");
    } else {
      add(out, CheckLevel::Ok, kName, "nuke level \"" + shownText(config.nukeLevel) + "\"");
    }
  } catch (const std::runtime_error& e) {
    add(out, CheckLevel::Problem, kName, e.what());
  }
}

}  // namespace

ScreenFit screenFit(std::string_view bytes, int windowRows, std::string_view lead) {
  ScreenFit fit;
  // Only the last kSauceTail bytes are searched; for a shorter file the minimum makes the start 0,
  // which keeps substr within range.
  fit.sauceBytes = sauceLength(bytes.substr(bytes.size() - std::min(bytes.size(), kSauceTail)));
  LocalScreenEmulator emu;
  // The board's callers all read ANSI; an AVATAR caller sees the same rows.
  emu.avatarCaller = false;
  initLocalScreen(emu, windowRows);
  ScreenBuffer screen;
  // The lead and the file go through the same emulator, so the file starts where the lead left the
  // cursor, and rows scrolled by either are counted.
  interpret(emu, screen, lead);
  // The record is cut off first, or its bytes would be drawn as text and could add to the scrolled
  // rows.
  interpret(emu, screen, bytes.substr(0, bytes.size() - fit.sauceBytes));
  fit.rowsPastWindow = emu.linesScrolled;
  return fit;
}

CheckFindings checkBoard() {
  CheckFindings out;
  checkScreen(out, "INFO.ANS");
  checkScreen(out, "REQUEST.ANS");
  checkRequests(out);
  checkConfig(out);
  return out;
}

}  // namespace wishlizt
