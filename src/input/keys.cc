#include "input/keys.h"

#include "door/guards.h"
#include "term/charset.h"
#include "term/clock.h"
#include "term/output.h"
#include "term/status.h"

namespace wishlizt {

int16_t keyWaiting(Session& run) {
  checkGuards(run);
  const int16_t received = callerByteWaiting(run);
  if (run.console().localKeyWaiting()) return 1;
  return received != 0 ? 1 : 0;
}

void idleWait(Session& run) {
  CallState& call = run.call;
  call.idleStartSecond = secondCount(run);
  call.idleWarned = false;
  for (;;) {
    if (keyWaiting(run) != 0) return;
    // Asleep until a key, or until the first of the duties is due.
    releaseUntil(run, idleWakeTick(run));
    idleDuties(run);
  }
}

Text readKey(Terminal& term) {
  refreshStatus(term, 0);
  // A local key wins; a received byte stays queued for the next read.
  Text key = term.console().pollLocalKey();
  if (!key.empty()) return key;
  if (callerByteWaiting(term) != 0) return Text(1, static_cast<char>(readCallerByte(term)));
  return {};
}

Text getKey(Session& run) {
  refreshStatus(run, 0);
  for (;;) {
    idleWait(run);
    Text key = readKey(run);
    if (!key.empty()) return key;
  }
}

}  // namespace wishlizt
