// The nine drop-file layouts and the caller record each one yields.
// A kind is told from the path alone; the file is read whole, once.
#include "door/drop_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "door/log.h"
#include "door/startup.h"
#include "platform/files.h"
#include "term/output.h"

namespace wishlizt {

namespace {

constexpr size_t kPcBoardBytes = 127;

// A drop file that cannot give what its kind needs; readDropFile reports it.
struct DropFileShort : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string kindName(DropFileKind kind) { return std::string(dropFileFormat(kind).name); }

// Lines end at CR LF, or at a bare LF as Unix-hosted boards write them; a
// bare CR stays inside its line, unlike in the board's own files
// (splitLines), because the drop-file layouts were only ever CR LF and a
// field may not be cut short by a stray byte the board wrote.
std::vector<Text> textLines(std::string_view bytes, DropFileKind kind, size_t needed) {
  std::vector<Text> lines;
  size_t start = 0;
  while (start < bytes.size() && lines.size() < needed) {
    size_t end = bytes.find('\n', start);
    const size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end == std::string_view::npos) end = bytes.size();
    else if (end > start && bytes[end - 1] == '\r') --end;
    lines.emplace_back(bytes.substr(start, end - start));
    start = next;
  }
  if (lines.size() < needed) {
    const std::string want = std::to_string(needed) + (needed == 1 ? " line is" : " lines are");
    if (lines.empty()) throw DropFileShort(std::string(kindName(kind)) + " is empty and " + want + " needed");
    throw DropFileShort(std::string(kindName(kind)) + " ends at line " + std::to_string(lines.size()) + " and " + want +
                        " needed");
  }
  return lines;
}

// The numeric value of a text as the old boards' readers took it: leading
// blanks, an optional sign, digits, an optional fraction.
double numericValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  double value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) value += (text[i] - '0') * scale;
  }
  return negative ? -value : value;
}

// Nearest whole number, a half to the even neighbour; empty when it does not
// fit the range.
bool roundInto(double value, double lowest, double highest, int64_t& out) {
  const double r = std::nearbyint(value);  // the default rounding mode ties to even
  if (!(r >= lowest && r <= highest)) return false;
  out = static_cast<int64_t>(r);
  return true;
}

Text lastChar(const Text& line) { return line.empty() ? Text() : line.substr(line.size() - 1); }

// Line n, numbered from 1.
const Text& at(const std::vector<Text>& lines, size_t n) { return lines[n - 1]; }

CallerInfo readDorinfo(const std::vector<Text>& l, std::string_view) {
  CallerInfo c;
  c.userName = at(l, 7) + " " + at(l, 8);
  c.baudText = at(l, 5);
  c.comPort = lastChar(at(l, 4));
  c.minutesLeft = at(l, 12);
  c.securityLevel = at(l, 11);
  c.ansiFlag = at(l, 10);
  return c;
}

CallerInfo readDoorSys(const std::vector<Text>& l, std::string_view) {
  CallerInfo c;
  c.userName = at(l, 10);
  c.baudText = at(l, 2) + " Baud";
  c.comPort = at(l, 1).size() >= 4 ? at(l, 1).substr(3, 1) : Text();
  c.minutesLeft = at(l, 19);
  c.securityLevel = at(l, 15);
  c.ansiFlag = at(l, 20) == "GR" || at(l, 20) == "RIP" ? "1" : "";
  c.node = at(l, 4);
  return c;
}

CallerInfo readInfoBbs(const std::vector<Text>& l, std::string_view) {
  CallerInfo c;
  c.userName = at(l, 1);
  c.baudText = at(l, 2);
  c.comPort = at(l, 5) == "TRUE" ? Text("0") : at(l, 3);
  c.minutesLeft = at(l, 7);
  c.securityLevel = at(l, 4);
  c.ansiFlag = at(l, 8) == "TRUE" ? "1" : "";
  return c;
}

CallerInfo readCallinfo(const std::vector<Text>& l, std::string_view) {
  CallerInfo c;
  c.userName = at(l, 1);
  int64_t code = 0;
  if (!roundInto(numericValue(at(l, 2)), INT16_MIN, INT16_MAX, code)) {
    throw DropFileShort("CALLINFO line 2 holds a speed code too large for its integer: " + at(l, 2));
  }
  c.baudText = numberText(static_cast<int32_t>(code));
  if (c.baudText == "1") c.baudText = "300 Baud";
  else if (c.baudText == "2") c.baudText = "1200 Baud";
  else if (c.baudText == "3") c.baudText = "9600 Baud";
  else if (c.baudText == "4") c.baudText = "2400 Baud";
  c.comPort = at(l, 28) == "LOCAL" ? Text("0") : lastChar(at(l, 29));
  c.minutesLeft = at(l, 5);
  c.ansiFlag = at(l, 6) == "MONO" ? "" : "1";
  return c;
}

CallerInfo readSfDat(const std::vector<Text>& l, std::string_view) {
  CallerInfo c;
  c.userName = at(l, 2);
  c.baudText = at(l, 5) + " Baud";
  c.comPort = at(l, 6);
  c.minutesLeft = at(l, 7);
  c.ansiFlag = at(l, 10) == "TRUE" ? "1" : "";
  return c;
}

CallerInfo readChainTxt(const std::vector<Text>& l, std::string_view) {
  CallerInfo c;
  c.userName = at(l, 3);
  c.baudText = at(l, 20);
  c.comPort = at(l, 21);
  int64_t seconds = 0;
  if (!roundInto(numericValue(at(l, 16)), INT32_MIN, INT32_MAX, seconds)) {
    throw DropFileShort("CHAIN.TXT line 16 holds a seconds value too large for its integer: " + at(l, 16));
  }
  const int64_t minutes = seconds / 60;
  c.minutesLeft = (minutes >= 0 ? " " : "") + std::to_string(minutes);
  c.securityLevel = at(l, 11);
  c.ansiFlag = at(l, 14);
  return c;
}

CallerInfo readPcBoard(const std::vector<Text>&, std::string_view bytes) {
  if (bytes.size() < kPcBoardBytes) {
    throw DropFileShort("PCBOARD.SYS holds " + std::to_string(bytes.size()) + " bytes and " +
                        std::to_string(kPcBoardBytes) + " are needed");
  }
  // Positions count from 1.
  auto span = [bytes](size_t from, size_t to) { return bytes.substr(from - 1, to - from + 1); };
  auto byte = [bytes](size_t pos) { return static_cast<uint8_t>(bytes[pos - 1]); };
  CallerInfo c;
  c.userName = trimRight(span(85, 109));
  c.baudText = trimRight(span(19, 23));
  // The minutes field is a little-endian word: its high byte counts too.
  c.minutesLeft = numberText(byte(110) | byte(111) << 8);
  c.comPort = Text(span(126, 126));
  c.ansiFlag = byte(12) == 'Y' ? "1" : "";
  return c;
}

CallerInfo readDobbs(const std::vector<Text>& l, std::string_view) {
  const std::vector<Text> items = splitFields(at(l, 1), ' ', 3);
  CallerInfo c;
  c.userName = "Unknown";
  c.baudText = items.size() > 1 ? items[1] : Text();
  c.comPort = items.size() > 2 ? items[2] : Text();
  c.minutesLeft = "180";
  c.securityLevel = "32768";
  c.ansiFlag = "1";
  c.location = "";
  return c;
}

CallerInfo readDoor32(const std::vector<Text>& l, std::string_view) {
  CallerInfo c;
  // The request list is public, and many callers keep their real name private.
  c.userName = at(l, 7).empty() ? at(l, 6) : at(l, 7);
  c.baudText = at(l, 3) + " Baud";
  // Never local mode: Linux boards write comm type 0 for a remote caller on a
  // pty, and local mode would hand that caller the sysop's console.
  c.comPort = "1";
  c.minutesLeft = at(l, 9);
  c.securityLevel = at(l, 8);
  // RIP and the richer graphics modes all speak ANSI; anything unknown is
  // taken as plain text.
  switch (parseNumber(at(l, 10))) {
    case 1:
    case 3:
    case 4: c.ansiFlag = "1"; break;
    case 2: c.ansiFlag = "2"; break;
    default: c.ansiFlag = "0"; break;
  }
  c.commType = at(l, 1);
  c.commHandle = at(l, 2);
  c.node = at(l, 11);
  return c;
}

CallerInfo readKind(DropFileKind kind, std::string_view bytes) {
  const DropFileFormat& format = dropFileFormat(kind);
  const std::vector<Text> lines =
      format.linesNeeded > 0 ? textLines(bytes, kind, format.linesNeeded) : std::vector<Text>{};
  return format.read(lines, bytes);
}

bool namesDorinfo(std::string_view p) { return contains(p, "DORINFO"); }
bool namesDoorSys(std::string_view p) { return contains(p, "DOOR.SYS"); }
bool namesInfoBbs(std::string_view p) { return p.size() >= 8 && p.substr(p.size() - 8) == "INFO.BBS"; }
bool namesCallinfo(std::string_view p) { return contains(p, "CALLINF"); }
bool namesSfDat(std::string_view p) { return contains(p, "SF") && contains(p, ".DAT"); }
bool namesChainTxt(std::string_view p) { return contains(p, "CHAIN.TXT"); }
bool namesPcBoard(std::string_view p) { return contains(p, "PCBOARD"); }
bool namesDobbs(std::string_view p) { return contains(p, "DOBBS.BAT"); }
bool namesDoor32(std::string_view p) { return contains(p, "DOOR32.SYS"); }

// In kind order: every name test runs and the last that matches wins, so
// DOOR32.SYS, added last, changes none of the eight older rules.
constexpr DropFileFormat kFormats[] = {
    {DropFileKind::Dorinfo, "DORINFO", "DORINFO*.DEF", "DORINFO1.DEF", namesDorinfo, 12, readDorinfo},
    {DropFileKind::DoorSys, "DOOR.SYS", "DOOR.SYS", "DOOR.SYS", namesDoorSys, 20, readDoorSys},
    {DropFileKind::InfoBbs, "INFO.BBS", "INFO.BBS", "INFO.BBS", namesInfoBbs, 9, readInfoBbs},
    {DropFileKind::Callinfo, "CALLINFO", "CALLINFO*", "CALLINFO.BBS", namesCallinfo, 29, readCallinfo},
    {DropFileKind::SfDat, "SF*.DAT", "SF*.DAT", "SFDOORS.DAT", namesSfDat, 11, readSfDat},
    {DropFileKind::ChainTxt, "CHAIN.TXT", "CHAIN.TXT", "CHAIN.TXT", namesChainTxt, 32, readChainTxt},
    {DropFileKind::PcBoard, "PCBOARD.SYS", "PCBOARD.SYS", "PCBOARD.SYS", namesPcBoard, 0, readPcBoard},
    {DropFileKind::Dobbs, "DOBBS.BAT", "DOBBS.BAT", "DOBBS.BAT", namesDobbs, 1, readDobbs},
    {DropFileKind::Door32, "DOOR32.SYS", "DOOR32.SYS", "DOOR32.SYS", namesDoor32, 11, readDoor32},
};

constexpr bool inKindOrder() {
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    if (static_cast<size_t>(kFormats[i].kind) != i + 1) return false;
  }
  return true;
}
static_assert(inKindOrder(), "one row a kind, numbered from 1 in kind order");
static_assert(std::size(kFormats) == kDropFileKindCount, "one row a kind");

CallerInfo localCaller() {
  CallerInfo c;
  c.userName = "Unknown";
  c.baudText = "0 BAUD,N,8,1";
  c.comPort = "0";
  c.minutesLeft = "20";
  c.securityLevel = "32768";
  c.ansiFlag = "1";
  c.location = "Nowhere";
  return c;
}

// The error line goes to the local screen, which nobody may see before a
// link is open, and to standard error; the sysop's log says which of the
// two it was.
[[noreturn]] void notRecognised(Session& run, const Text& upperPath, const std::string& name, bool found) {
  const Text line = "ERROR: " + upperPath + " not found or BBS type not recognized.";
  LocalConsole& console = run.console();
  console.clearLocal();
  console.writeText(line, 2, 1, 7);
  console.placeCursor(std::min(2 + static_cast<int>(line.size()) / kScreenCols + 1, kScreenRows), 1);
  refuseBeforeCaller(
      run,
      "drop file " + name + (found ? ": its name is none of the kinds this door reads (see --help)" : ": no such file"),
      0, line);
}

}  // namespace

void refuseBeforeCaller(Session& run, std::string_view what, int status, std::string_view shown) {
  if (run.term.platform.log != nullptr) {
    run.term.platform.log->writeRefusal(LogLevel::Error, sysopLine(nodeName(run), run.caller.userName, what), shown);
  }
  refuseStart(status);
}

std::span<const DropFileFormat> dropFileFormats() { return kFormats; }

const DropFileFormat& dropFileFormat(DropFileKind kind) { return kFormats[static_cast<size_t>(kind) - 1]; }

CallerInfo readDropFileBytes(DropFileKind kind, std::string_view bytes) { return readKind(kind, bytes); }

DropFileKind dropFileKindOf(std::string_view upperPath) {
  DropFileKind kind = DropFileKind::None;
  for (const DropFileFormat& format : kFormats) {
    if (format.named(upperPath)) kind = format.kind;
  }
  return kind;
}

Text dropFilePathOf(std::string_view commandLine) { return upperCased(dropFileNameOf(commandLine)); }

Text dropFileNameOf(std::string_view commandLine) {
  size_t start = 0;
  while (start < commandLine.size() && commandLine[start] == ' ') ++start;
  const std::string_view rest = commandLine.substr(start);
  return Text(rest.substr(0, rest.find_first_of(std::string_view("\r\0", 2))));
}

void readDropFile(Session& run) {
  const Text upperPath = dropFilePathOf(run.commandLine);
  const std::string name = dropFileNameOf(run.commandLine);
  CallerInfo caller;
  DropFileKind kind = DropFileKind::None;
  if (upperPath.empty()) {
    caller = localCaller();
  } else {
    const bool found = isFile(name);
    if (found) kind = dropFileKindOf(upperPath);
    if (kind == DropFileKind::None) notRecognised(run, upperPath, name, found);
    try {
      caller = readKind(kind, readWholeFile(name));
    } catch (const DropFileShort& e) {
      refuseBeforeCaller(run, "drop file " + name + ": " + e.what(), 1);
    } catch (const std::runtime_error& e) {
      // The file reader's message names the file already.
      refuseBeforeCaller(run, std::string("drop file ") + e.what(), 1);
    }
  }
  caller.userName = properName(caller.userName);
  run.dropFilePath = upperPath;
  run.dropFileKind = kind;
  run.caller = caller;
}

}  // namespace wishlizt
