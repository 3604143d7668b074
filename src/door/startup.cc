#include "door/startup.h"

#include <cstdint>

namespace wishlizt {

namespace {
// Entry 24 until the board sets its title: the library's banner, 80 columns.
const Text kLibraryBanner = [] {
  Text t = " Wishlizt door library 1.11";
  t.resize(80, ' ');
  return t;
}();
}  // namespace

int doorStart(Platform, const std::vector<std::string>&) { return 0; }
void initDoor(DoorRun&, const std::array<Text, kDoorTextCount>&, const std::array<int16_t, kDoorSettingCount>&,
              int16_t&, int16_t, int16_t&) {}
void setDoorText(DoorRun& run, int index, std::string_view text) { doorText(run, index) = Text(text); }
void exitDoor(DoorRun&) { throw DoorEnd{0}; }
int32_t parseNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int64_t value = 0;
  if (i < text.size() && text[i] == '&') {
    // "&H1F": the letter after the ampersand is skipped unchecked.
    for (i += 2; i < text.size(); ++i) {
      const char c = text[i];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else break;
      value = (value * 16 + digit) & 0xFFFFFFFF;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;  // saturate rather than wrap
  }
  return static_cast<int32_t>(negative ? -value : value);
}

std::array<Text, kDoorTextCount> boardDoorTexts(const CallerInfo& caller) {
  const Text crlf = "\r\n";
  std::array<Text, kDoorTextCount> t{};
  auto at = [&t](int n) -> Text& { return t[static_cast<size_t>(n - 1)]; };
  at(1) = "\f" + crlf + crlf + "Sysop Chat Mode Entered...";
  at(2) = "\xFE ESC to End Chat Mode" + crlf;
  at(3) = crlf + "Hello " + caller.userName + ", this is the Sysop." + crlf;
  at(4) = "";
  at(5) = "";
  at(6) = crlf + crlf + "Sysop Chat Mode Ended." + crlf;
  at(7) = crlf + crlf + "**** Warning - User inactivity timeout in 30 seconds.";
  at(8) = crlf + "**** User inactivity timeout, Hanging Up...";
  at(9) = "ERROR: ";
  at(10) = "\fPress S to Stop or P to Pause" + crlf;
  at(11) = "\fPress P to Pause" + crlf;
  at(12) = "P";
  at(13) = "S";
  at(14) = " Hanging Up...";
  at(15) = "No Carrier, Communication Lost.";
  at(16) = crlf + crlf + "Data file not found." + crlf;
  at(17) = "  Returning to BBS...";
  at(18) = "Exceeded  ";
  at(19) = crlf + crlf + "**** Time Limit Exceeded. Call Back Tomorrow ****" + crlf + crlf;
  at(20) = "More Y/n? ";
  at(21) = "Y";
  at(22) = "N";
  at(23) = Text(12, '\b');
  at(24) = kLibraryBanner;
  at(25) = " Paused   ";
  at(26) = crlf + "The Sysop has shelled to DOS...";
  at(27) = "Sysop DOS Shell Function:" + crlf + crlf + "Type EXIT to return to door";
  at(28) = crlf + "The Sysop has Returned from DOS, Thanks for Waiting!";
  at(29) = crlf + "**** Warning: Less than 2 minutes remaining this call." + crlf;
  at(30) = caller.userName;
  at(31) = caller.location;
  at(32) = caller.baudText;
  at(33) = caller.comPort;
  at(34) = caller.ansiFlag;
  at(35) = caller.minutesLeft;
  at(36) = "Local Mode";
  at(37) = " min. ";
  return t;
}

std::array<int16_t, kDoorSettingCount> boardDoorSettings() {
  return {55, 15, 120, 18, 72, 23, 1, 27, 1, 0, 5, 1, 120, 1, 0, 0, 1, 42, 1, 1};
}

Text emulationLabel(std::string_view ansiFlag) {
  if (ansiFlag == "0") return "(ASCII)";
  if (ansiFlag == "1") return " (ANSI)";
  if (ansiFlag >= std::string_view("2")) return "  (AVT)";
  return {};
}

Text multitaskerLabel(int16_t code) {
  switch (code) {
    case 1: return " (WIN)";
    case 2: return "  (DV)";
    case 3: return "(DDOS)";
    case 4: return " (PCM)";
    case 5: return "(OS/2)";
    default: return " (DOS)";
  }
}

void layOver(Text& text, std::string_view label, int column) {
  for (size_t i = 0; i < label.size(); ++i) {
    const size_t at = static_cast<size_t>(column - 1) + i;
    if (at < text.size()) text[at] = label[i];
  }
}
void endNotice(DoorRun&) {}

}  // namespace wishlizt
