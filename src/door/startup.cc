// Start-up, the library's two tables, and the orderly end of a door run.
// doorStart is the one place a run ends: every end unwinds to it.
#include "door/startup.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "board/board.h"
#include "door/drop_file.h"
#include "door/guards.h"
#include "platform/multitasker.h"
#include "term/output.h"
#include "term/status.h"

namespace wishlizt {

namespace {

// Entry 24 until the board sets its title: the library's banner, 80 columns.
const Text kLibraryBanner = [] {
  Text t = " Wishlizt door library 1.11";
  t.resize(80, ' ');
  return t;
}();

constexpr uint16_t kDriverAnswer = 0x1954;
constexpr uint16_t kMonoBuffer = 0xB000;
constexpr uint16_t kColourBuffer = 0xB800;

std::string joined(const std::vector<std::string>& args) {
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ' ';
    line += args[i];
  }
  return line;
}

void openLink(DoorRun& run, int16_t linkSelect, int16_t flowControl, int16_t& irqLine) {
  SerialLink& link = run.link();
  const int16_t port = run.call.portNumber;
  if (linkSelect == 1) {
    link.open(port, irqLine, 8, 0, 0, 0, flowControl, 0);
    link.setCarrierPolicy(1);
    run.call.linkMode = 0;
  } else if (linkSelect == 0) {
    link.open(port, irqLine, 8, 0, 0, 0, flowControl, 1);
    link.setCarrierPolicy(1);
    run.call.linkMode = 1;
    doorText(run, 32) += " (Fossil)";
  } else {
    int16_t noLine = 0;
    link.open(0, noLine, 8, 0, 0, 0, 0, 0);
    link.setCarrierPolicy(1);
    run.call.linkMode = -1;
  }
}

RunRecord runRecord(DoorRun& run) {
  return RunRecord{run.caller.userName, dropFileNameOf(run.commandLine), run.caller.node,
                   run.call.localMode ? doorText(run, 36) : doorText(run, 32)};
}

// A line written to standard error under a live local screen would vanish
// with it; the console then holds it until the terminal is given back.
void reportFailure(DoorRun& run, std::string_view what) {
  if (run.console().hasDisplay()) {
    run.console().reportLine("wishlizt: " + std::string(what));
  } else {
    writeErrorLine(what);
  }
}

}  // namespace

void writeErrorLine(std::string_view what) {
  std::string line = "wishlizt: ";
  line += what;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

int doorStart(Platform platform, const std::vector<std::string>& args) {
  DoorRun run(platform);
  run.commandLine = joined(args);
  try {
    readDropFile(run);
    std::array<Text, kDoorTextCount> texts = boardDoorTexts(run.caller);
    const std::array<int16_t, kDoorSettingCount> settings = boardDoorSettings();
    Text& banner = texts[23];
    layOver(banner, emulationLabel(run.caller.ansiFlag), 66);
    layOver(banner, multitaskerLabel(detectMultitasker(run.services(), run.multitasker)), 74);
    run.errorTrapRegistered = true;
    run.endNotice = &endNotice;
    run.endNoticeEnabled = true;
    int16_t linkSelect = 0;
    int16_t irqLine = 0;
    initDoor(run, texts, settings, linkSelect, 2, irqLine);
    run.console().setCursorVisible(true);
    runBoard(run);
  } catch (const DoorEnd& end) {
    return end.status;
  } catch (const std::exception& e) {
    // The error trap: the caller hears nothing more and the link is left as
    // it is; the platform gives the terminal and the port back on its way out.
    reportFailure(run, e.what());
    return run.errorTrapRegistered ? 0 : 1;
  } catch (...) {
    reportFailure(run, "an unexpected failure ended the door");
    return run.errorTrapRegistered ? 0 : 1;
  }
}

void initDoor(DoorRun& run, const std::array<Text, kDoorTextCount>& texts,
              const std::array<int16_t, kDoorSettingCount>& settings, int16_t& linkSelect, int16_t flowControl,
              int16_t& irqLine) {
  LocalConsole& console = run.console();
  CallState& call = run.call;
  console.clearLocal();
  run.texts = texts;
  run.settings = settings;
  call.textRows = doorSetting(run, 6);
  if (call.textRows > 24) {
    call.textRows = 25;
    doorSetting(run, 17) = 0;
  }
  // The reset, bright and colour texts are constants of the output core.
  detectMultitasker(run.services(), run.multitasker);
  call.monoDisplay = false;
  // DESQview's own buffer is not offered here: the adapter decides alone.
  if (console.videoClass() < 3) {
    console.setTextBuffer(kMonoBuffer);
    call.monoDisplay = true;
  } else {
    console.setTextBuffer(kColourBuffer);
  }
  initLocalScreen(run.screen, call.textRows);
  run.screen.avatarOn = doorSetting(run, 19) != 0;
  run.screen.mono = call.monoDisplay;
  call.inactivitySeconds = doorSetting(run, 3);
  call.hotKeysEnabled = 1;
  call.portNumber = static_cast<int16_t>(parseNumber(doorText(run, 33)));
  run.emulation = static_cast<int16_t>(parseNumber(doorText(run, 34)));
  call.localMode = call.portNumber == 0;
  if (call.localMode) linkSelect = -1;
  if (run.dropFileKind == 9) {
    run.link().adoptHandle(parseNumber(run.caller.commType), parseNumber(run.caller.commHandle));
  }
  if (linkSelect == 0 && !call.localMode) {
    const Registers answer = run.services().interrupt(0x14, Registers{.ax = 0x0400, .dx = 0xFFFF});
    console.clearLocal();
    if (answer.ax != kDriverAnswer) linkSelect = 1;
  }
  openLink(run, linkSelect, flowControl, irqLine);
  // A caller on the standard streams owns the terminal; otherwise it is the
  // sysop's, and local mode has nothing else to show on.
  if (call.linkMode != 1 && !console.startDisplay() && call.localMode) {
    writeErrorLine("local mode needs a terminal: start the door from one, or give it a drop file");
    throw DoorEnd{1};
  }
  // Nobody sees a headless node's screen: it is offered to a watcher.
  if (!console.hasDisplay()) console.startMonitor(runRecord(run));
  startClock(run);
  refreshStatus(run, 1);
  checkGuards(run);
  clearScreen(run);
}

void setDoorText(DoorRun& run, int index, std::string_view text) {
  if (index < 1 || index > kDoorTextCount) {
    throw std::runtime_error("door text " + std::to_string(index) + " does not exist");
  }
  doorText(run, index) = Text(text);
}

void exitDoor(DoorRun& run) {
  if (run.emulation != 0) sendTextQuiet(run, kResetText);
  if (run.call.localMode) {
    run.console().placeCursor(1, 1);
    run.console().clearLocal();
  } else {
    statusMessage(run, doorText(run, 17));
  }
  if (run.endNotice != nullptr && run.endNoticeEnabled) run.endNotice(run);
  run.console().present();
  if (run.call.linkMode >= 0) run.link().close();
  throw DoorEnd{0};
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
void endNotice(DoorRun& run) {
  LocalConsole& console = run.console();
  console.clearLocal();
  console.writeText("ZYNTH WISHLIZT 1.11 Terminated", 1, 1, 7);
  console.placeCursor(2, 1);
}

}  // namespace wishlizt
