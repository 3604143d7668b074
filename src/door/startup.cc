// Start-up, the library's two tables, and the orderly end of a door run.
// doorStart is the one place a run ends: every end unwinds to it.
#include "door/startup.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "door/charset_probe.h"
#include "door/dos_numbers.h"
#include "door/drop_file.h"
#include "door/guards.h"
#include "door/log.h"
#include "door/options.h"
#include "term/clock.h"
#include "term/output.h"
#include "term/screen_emulator.h"
#include "term/status.h"

namespace wishlizt {

namespace {

std::string joined(const std::vector<std::string>& args) {
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += ' ';
    line += args[i];
  }
  return line;
}

void openLink(Session& run, int16_t linkSelect, int16_t flowControl) {
  run.call.linkMode = linkModeOf(linkSelect);
  run.link().open(lineSettingsFor(run.call.linkMode, run.call.portNumber, flowControl));
  if (run.call.linkMode == LinkMode::Driver) doorText(run, DoorText::BaudText) += " (Fossil)";
}

RunRecord runRecord(Session& run) {
  return RunRecord{run.caller.userName, dropFileNameOf(run.commandLine), nodeName(run),
                   run.term.status.localMode ? doorText(run, DoorText::LocalMode) : doorText(run, DoorText::BaudText)};
}

// The error trap's report: the sysop's log, never the caller's line.
void reportFailure(Session& run, std::string_view what) {
  sysopLog(run, LogLevel::Error, "ended by the error trap: " + std::string(what));
}

// The one line the command line gets on standard error: a sysop typed it.
void writeErrorLine(std::string_view program, std::string_view what) {
  std::string line(program);
  line += ": ";
  line += what;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

int doorStart(Platform platform, const std::vector<std::string>& args, const DoorProgram& program) {
  const CommandLine line = parseCommandLine(args);
  const std::string_view name = program.identity.name;
  switch (line.action) {
    case CommandLine::Action::Help: std::fputs(usageText(name, program.description).c_str(), stdout); return 0;
    case CommandLine::Action::Version:
      std::printf("%.*s %.*s\n", static_cast<int>(name.size()), name.data(), static_cast<int>(program.version.size()),
                  program.version.data());
      return 0;
    case CommandLine::Action::Error:
      writeErrorLine(name, line.error + " (see " + std::string(name) + " --help)");
      return 2;
    case CommandLine::Action::Check: {
      const std::string folder(program.identity.monitorFolder);
      std::string why;
      const MonitorFolderState monitor =
          platform.console != nullptr ? platform.console->examineMonitorFolder(why) : MonitorFolderState::NoMonitor;
      const CheckRequest request{
          .commandLine = joined(line.rest),
          .logFile = line.options.logFile,
          .monitorFolder = folder,
          .monitor = monitor,
          .monitorWhy = why,
          .fallbackLog = folder.empty() ? "" : folder + "/" + std::string(program.identity.logIdent) + ".log"};
      return runCheck(request, program.check, stdout);
    }
    case CommandLine::Action::Run: break;
  }
  Session run(platform);
  run.options = line.options;
  if (run.term.platform.log != nullptr && !run.options.logFile.empty())
    run.term.platform.log->useFile(run.options.logFile);
  run.commandLine = joined(line.rest);
  try {
    readDropFile(run);
    // After the drop file, so the line names the node and the caller.
    if (run.options.unknownCharset) {
      sysopLog(run, LogLevel::Warning,
               "--charset " + *run.options.unknownCharset + " names no character set; using cp437");
    }
    std::array<Text, kDoorTextCount> texts = program.texts(run.caller);
    Text& banner = texts[tableIndex(DoorText::Banner)];
    layOver(banner, emulationLabel(run.caller.ansiFlag), 66);
    layOver(banner, multitaskerLabel(run.host().multitasker()), 74);
    run.errorTrapRegistered = true;
    run.endNotice = program.endNotice;
    run.endNoticeEnabled = true;
    run.term.onLineFull = [&run] { waitForRoom(run); };
    int16_t linkSelect = 0;
    int16_t irqLine = 0;
    initDoor(run, texts, program.settings, linkSelect, 2, irqLine);
    run.console().setCursorVisible(true);
    program.main(run);
    throw std::logic_error("the door's main flow returned");
  } catch (const DoorEnd& end) {
    try {
      return finishEnd(run, end);
    } catch (const std::exception& e) {
      reportFailure(run, e.what());
    } catch (...) {
      reportFailure(run, "an unexpected failure ended the door");
    }
    return 0;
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

namespace {

constexpr Ticks kInactivityHangUpPause = seconds(3);

// The ends a sysop counts, each with a line of its own.
void logEnd(Session& run, EndReason reason) {
  switch (reason) {
    case EndReason::TimeUp: sysopLog(run, LogLevel::Info, "ended: the caller's time ran out"); break;
    case EndReason::Inactivity: sysopLog(run, LogLevel::Info, "ended: the caller was inactive too long"); break;
    case EndReason::CarrierLost: sysopLog(run, LogLevel::Info, "ended: the caller's carrier was lost"); break;
    case EndReason::SysopHangUp:
    case EndReason::SysopExit:
    case EndReason::Finished: break;
  }
}

// The notice and the hang-up the reason calls for, then the orderly end.
[[noreturn]] void endFor(Session& run, EndReason reason) {
  logEnd(run, reason);
  switch (reason) {
    case EndReason::TimeUp:
      timeUpNotice(run);
      hangUp(run);
      break;
    case EndReason::Inactivity:
      sendLine(run, doorText(run, DoorText::InactivityEnd));
      waitTicks(run, kInactivityHangUpPause);
      hangUp(run);
      break;
    case EndReason::CarrierLost:
      statusMessage(run, doorText(run, DoorText::NoCarrier));
      waitTicks(run, Ticks{doorSetting(run, DoorSetting::CarrierLostTicks)});
      break;
    case EndReason::SysopHangUp: hangUp(run); break;
    case EndReason::SysopExit:
    case EndReason::Finished: break;
  }
  exitDoor(run);
}

}  // namespace

int finishEnd(Session& run, DoorEnd end) {
  // No wait for room from here on: a caller who does not read is not kept
  // on for the notices meant for him.
  run.call.ending = true;
  // An end found on the way (the time running out during the inactivity
  // notice) takes over, as it did when each end ran where it was found.
  while (end.reason != EndReason::Finished) {
    try {
      endFor(run, end.reason);
    } catch (const DoorEnd& next) {
      end = next;
    }
  }
  return end.status;
}

void initDoor(Session& run, const std::array<Text, kDoorTextCount>& texts,
              const std::array<int16_t, kDoorSettingCount>& settings, int16_t& linkSelect, int16_t flowControl,
              int16_t& /*irqLine*/) {
  LocalConsole& console = run.console();
  CallState& call = run.call;
  StatusState& status = run.term.status;
  console.clearLocal();
  run.term.texts = texts;
  run.term.settings = settings;
  status.textRows = doorSetting(run, DoorSetting::TextRows);
  if (status.textRows > 24) {
    status.textRows = 25;
    doorSetting(run, DoorSetting::StatusArea) = 0;
  }
  // The reset, bright and colour texts are constants of the output core.
  run.multitasker = run.host().multitasker();
  // The local screen is the console's own buffer, whatever the node's
  // terminal: one without colour is the console's to draw.
  initLocalScreen(run.term.screen, status.textRows);
  run.term.screen.avatarOn = doorSetting(run, DoorSetting::AvatarLocal) != 0;
  call.inactivitySeconds = doorSetting(run, DoorSetting::InactivitySeconds);
  call.hotKeysEnabled = 1;
  call.portNumber = static_cast<int16_t>(parseNumber(doorText(run, DoorText::ComPort)));
  run.term.emulation = emulationOf(static_cast<int16_t>(parseNumber(doorText(run, DoorText::AnsiFlag))));
  run.term.screen.avatarCaller =
      run.term.emulation == Emulation::Avatar;  // the local screen mirrors the caller's terminal
  status.localMode = call.portNumber == 0;
  if (status.localMode) linkSelect = -1;
  if (run.dropFileKind == DropFileKind::Door32) {
    const int32_t handle = parseNumber(run.caller.commHandle);
    const std::string refused = run.link().adoptHandle(parseNumber(run.caller.commType), handle);
    // Boards write 0 or -1 on purpose for a caller on the standard streams
    // (whatever comm type goes with it): only another number is a mistake.
    if (!refused.empty() && handle != 0 && handle != -1) {
      sysopLog(run, LogLevel::Warning,
               "DOOR32.SYS line 2: " + refused + "; the caller is looked for on the standard streams instead");
    }
  }
  if (linkSelect == 0 && !status.localMode) {
    const bool driver = run.host().driverHoldsLine();
    console.clearLocal();
    if (!driver) {
      // Whatever is on a half-open pair is not a line this door may answer
      // on a port of its own: the port may be another node's.
      if (!run.host().standardStreamsEmpty()) {
        refuseBeforeCaller(run, "standard input and output must both carry the caller, or neither be open", 1);
      }
      // A DOOR32.SYS board hands the line over (a handle or the standard
      // streams) and never means a port for the door to open.
      if (run.dropFileKind == DropFileKind::Door32) {
        refuseBeforeCaller(
            run, "DOOR32.SYS: no caller's line, neither the handle of line 2 nor the standard input and output", 1);
      }
      linkSelect = 1;
    }
  }
  openLink(run, linkSelect, flowControl);
  startCallerCharset(run);
  // A caller on the standard streams owns the terminal; otherwise it is the
  // sysop's, and local mode has nothing else to show on.
  if (call.linkMode != LinkMode::Driver && !console.startDisplay() && status.localMode) {
    refuseBeforeCaller(run, "local mode needs a terminal: start the door from one, or give it a drop file", 1);
  }
  // Nobody sees a headless node's screen: it is offered to a watcher.
  if (!console.hasDisplay()) console.startMonitor(runRecord(run));
  startClock(run);
  refreshStatus(run, 1);
  checkGuards(run);
  clearScreen(run);
}

void setDoorText(Terminal& term, DoorText entry, std::string_view text) {
  if (tableIndex(entry) >= kDoorTextCount) {
    throw std::runtime_error("door text " + std::to_string(tableIndex(entry) + 1) + " does not exist");
  }
  doorText(term, entry) = Text(text);
}

void exitDoor(Session& run) {
  if (run.term.emulation != Emulation::Ascii) sendTextQuiet(run, kResetText);
  if (run.term.status.localMode) {
    run.console().placeCursor(1, 1);
    run.console().clearLocal();
  } else {
    statusMessage(run, doorText(run, DoorText::ReturningToBbs));
  }
  if (run.endNotice != nullptr && run.endNoticeEnabled) run.endNotice(run);
  run.console().present();
  if (run.call.linkMode != LinkMode::Local) run.link().close();
  throw DoorEnd{EndReason::Finished, 0};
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
}  // namespace wishlizt
