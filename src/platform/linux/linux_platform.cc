// The low-level services on Linux (the driver probe, the time-slice release
// as a poll on both inputs) and the signals a board uses to end a call.
#include "platform/linux/linux_platform.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>

#include "platform/linux/monitor/endpoint.h"

namespace wishlizt {

namespace {

volatile sig_atomic_t gHangup = 0;

extern "C" void noteHangupSignal(int) { gHangup = 1; }

}  // namespace

void installSignalHandlers() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  // A file-size limit (or a quota) then fails the write, which the rewrite
  // of REQ.DAT survives with the old file whole, rather than killing the
  // door half-way through it.
  sigaction(SIGXFSZ, &ignore, nullptr);

  // No SA_RESTART: a poll in progress must wake and let the guards look.
  struct sigaction note {};
  note.sa_handler = noteHangupSignal;
  sigemptyset(&note.sa_mask);
  note.sa_flags = 0;
  sigaction(SIGHUP, &note, nullptr);
  sigaction(SIGTERM, &note, nullptr);
}

bool hangupSignalled() { return gHangup != 0; }

Registers LinuxServices::interrupt(uint8_t vector, Registers in) {
  // The board's streams stand in for the driver; nothing else answers.
  if (vector == 0x14 && in.ax == 0x0400 && in.dx == 0xFFFF && link_.streamsCarryCaller()) {
    Registers out = in;
    out.ax = 0x1954;
    return out;
  }
  return in;
}

void LinuxServices::yieldSlice() {
  link_.flush();  // nothing the door sent may wait out the sleep
  console_.present();
  if (link_.inputBuffered() || console_.keysQueued()) return;
  if (console_.monitorKeysPending()) {
    console_.serviceMonitor();
    return;
  }

  std::array<pollfd, 2 + MonitorEndpoint::kMaxPollFds> fds;
  nfds_t count = 0;
  const int linkFd = link_.inputFd();
  const int keyFd = console_.inputFd();
  if (linkFd >= 0) fds[count++] = pollfd{linkFd, POLLIN | POLLRDHUP, 0};
  if (keyFd >= 0 && keyFd != linkFd) fds[count++] = pollfd{keyFd, POLLIN, 0};
  const nfds_t inputs = count;
  count += console_.monitorPollFds(fds.data() + count, fds.size() - count);

  int64_t wait = console_.nanosUntilNextTick();
  if (const int64_t due = console_.nanosUntilMonitorDue(); due >= 0) wait = std::min(wait, due);
  const timespec timeout{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
  if (ppoll(fds.data(), count, &timeout, nullptr) <= 0) return;  // the tick, or a signal

  // A descriptor that hangs up stays readable for ever; its owner is told
  // and it leaves the set, so the next pass sleeps again.
  constexpr short kGone = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;
  for (nfds_t i = 0; i < inputs; ++i) {
    if (!(fds[i].revents & kGone)) continue;
    if (fds[i].fd == linkFd) link_.noteHangup();
    if (fds[i].fd == keyFd) console_.noteHangup();
  }
  for (nfds_t i = inputs; i < count; ++i) {
    if (fds[i].revents != 0) {
      console_.serviceMonitor();
      break;
    }
  }
}

LinuxPlatform::LinuxPlatform() {
  installSignalHandlers();
  console.setLog(&log);
}

LinuxPlatform::~LinuxPlatform() {
  console.stopDisplay();
  link.close();
}

}  // namespace wishlizt
