// The time-slice release on Linux (a poll on every input until the next
// tick) and the signals a board uses to end a call.
#include "platform/linux/linux_platform.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>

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

void LinuxHost::releaseSlice() {
  link_.flush();  // nothing the door sent may wait out the sleep
  console_.present();
  if (link_.inputBuffered() || console_.inputReady()) return;

  std::array<pollfd, 1 + LinuxConsole::kMaxPollFds> fds;
  nfds_t count = 0;
  const int linkFd = link_.inputFd();
  if (linkFd >= 0) fds[count++] = pollfd{linkFd, POLLIN | POLLRDHUP, 0};
  const nfds_t linkCount = count;
  count += console_.pollFds(fds.data() + count, fds.size() - count);
  // Where the keyboard is the caller's line too it is polled once.
  if (linkCount == 1) {
    for (nfds_t i = count; i-- > linkCount;)
      if (fds[i].fd == linkFd) fds[i] = fds[--count];
  }

  int64_t wait = clock_.nanosUntilNextTick();
  if (const int64_t due = console_.nanosUntilDue(); due >= 0) wait = std::min(wait, due);
  const timespec timeout{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
  if (ppoll(fds.data(), count, &timeout, nullptr) <= 0) return;  // the tick, or a signal

  // A descriptor that hangs up stays readable for ever; its owner is told
  // and it leaves the set, so the next pass sleeps again.
  constexpr short kGone = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;
  if (linkCount == 1 && (fds[0].revents & kGone)) link_.noteHangup();
  console_.afterWait(fds.data(), count);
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
