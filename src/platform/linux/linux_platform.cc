// The time-slice release on Linux (a poll on every input until the wake
// tick) and the signals a board uses to end a call.
#include "platform/linux/linux_platform.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>

namespace wishlizt {

namespace {

volatile sig_atomic_t gHangup = 0;

extern "C" void noteHangupSignal(int) { gHangup = 1; }
extern "C" void disregardSignal(int) {}

// The signals that end a run, each a request from outside to stop: SIGHUP
// and SIGTERM from the board, SIGINT and SIGQUIT from whoever sent them (the
// line and the console are raw: no key of a call raises them), SIGALRM from
// a timer the door did not set (one kept across exec: the board's limit),
// SIGXCPU from the CPU limit, before the hard limit kills outright.
constexpr int kEndSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGALRM, SIGXCPU};
// The signals that mean nothing to a door: the user signals (a board's own
// notices to its nodes must not cut a call) and the profiling timers, which
// the door never sets.
constexpr int kIdleSignals[] = {SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM};

}  // namespace

void installSignalHandlers() {
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  // A file-size limit (or a quota) then fails the write, which the rewrite
  // of REQ.DAT survives with the old file whole, rather than killing the
  // door half-way through it.
  sigaction(SIGXFSZ, &ignore, nullptr);

  // No SA_RESTART: a poll in progress must wake and let the guards look.
  struct sigaction note{};
  note.sa_handler = noteHangupSignal;
  sigemptyset(&note.sa_mask);
  note.sa_flags = 0;
  for (const int sig : kEndSignals) sigaction(sig, &note, nullptr);

  // Disregarded by a handler rather than SIG_IGN, which exec would pass on
  // to the sysop's shell; SA_RESTART, so that no call they land in fails.
  struct sigaction disregard{};
  disregard.sa_handler = disregardSignal;
  sigemptyset(&disregard.sa_mask);
  disregard.sa_flags = SA_RESTART;
  for (const int sig : kIdleSignals) sigaction(sig, &disregard, nullptr);
}

bool hangupSignalled() { return gHangup != 0; }

void LinuxHost::releaseSlice(TickCount wakeTick) {
  const bool online = link_.inputFd() >= 0;
  const bool wasFull = link_.full();
  link_.flush();  // nothing the door sent may wait out the sleep that the line can take
  // A wait for room ends as soon as there is room.
  if (wasFull && !link_.full()) return;
  // The flush found the caller gone: the line is out of the poll set now,
  // and the door's guards must hear of it before any sleep.
  if (online && link_.inputFd() < 0) return;
  console_.present();
  // While the line is full the door takes no keys, nor while it waits on a
  // descriptor of its own: those waiting must not keep it awake.
  const bool full = link_.inputPaused() || wakeFd_ >= 0;
  if (!full && (link_.inputBuffered() || console_.inputReady())) return;

  std::array<pollfd, 3 + LinuxConsole::kMaxPollFds> fds;
  nfds_t count = 0;
  const int linkFd = link_.inputFd();
  const int roomFd = link_.outputFd();
  if (linkFd >= 0) fds[count++] = pollfd{linkFd, static_cast<short>(full ? POLLRDHUP : POLLIN | POLLRDHUP), 0};
  const nfds_t linkCount = count;
  if (roomFd >= 0) {
    if (roomFd == linkFd) fds[0].events |= POLLOUT;
    else fds[count++] = pollfd{roomFd, POLLOUT, 0};
  }
  const nfds_t lineCount = count;
  count += console_.pollFds(fds.data() + count, fds.size() - count);
  // Where the keyboard is the caller's line too it is polled once.
  if (linkCount == 1) {
    for (nfds_t i = count; i-- > lineCount;)
      if (fds[i].fd == linkFd) fds[i] = fds[--count];
  }
  const nfds_t ownCount = count;
  if (wakeFd_ >= 0) fds[count++] = pollfd{wakeFd_, POLLIN, 0};

  int64_t wait = clock_.nanosUntilTick(wakeTick);
  // No descriptor tells of a modem's carrier going: it is looked at every tick.
  if (link_.watchesModemLines()) {
    wait = std::min(wait, clock_.nanosUntilTick(clock_.readTicks() + Ticks{1}));
  }
  if (const int64_t due = console_.nanosUntilDue(); due >= 0) wait = std::min(wait, due);
  const timespec timeout{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
  // A hang-up signal between the look at it and the sleep would otherwise
  // wait out the whole sleep: it is let in only during the poll.
  sigset_t hangups, before;
  sigemptyset(&hangups);
  for (const int sig : kEndSignals) sigaddset(&hangups, sig);
  pthread_sigmask(SIG_BLOCK, &hangups, &before);
  const int ready = hangupSignalled() ? 0 : ppoll(fds.data(), count, &timeout, &before);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (ready <= 0) return;  // the wake tick, or a signal

  // A descriptor that hangs up stays readable for ever; its owner is told
  // and it leaves the set, so the next pass sleeps again.
  constexpr short kGone = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;
  bool room = false;
  for (nfds_t i = 0; i < lineCount; ++i) {
    if (fds[i].revents & POLLOUT) room = true;
    if (fds[i].revents & kGone) link_.noteHangup();
  }
  if (room) link_.sendHeld();
  console_.afterWait(fds.data(), ownCount);
}

LinuxPlatform::LinuxPlatform(const ProgramIdentity& identity)
    : log(identity.logIdent, &link, &console, identity.monitorFolder) {
  installSignalHandlers();
  console.setLog(&log);
  console.setLine(&link);
  console.setMonitorFolder(identity.monitorFolder);
}

LinuxPlatform::~LinuxPlatform() {
  console.stopDisplay();
  link.close();
}

}  // namespace wishlizt
