// The status rows below the text window, and the caller's clock and time
// limit, which the status refresh enforces.
#pragma once

#include <cstdint>
#include <string_view>

#include "term/terminal.h"

namespace wishlizt {

// 0: clock and limit; 1: redraw everything, then as 0; other: elapsed only.
void refreshStatus(Terminal& term, int code);
// Ticks from now (at most `horizon`, which must not pass midnight) until a
// status refresh has something to do: the time limit, its warning, and the
// clock's minute while someone sees it.
Ticks ticksUntilStatusDue(Terminal& term, Ticks horizon);
void clearStatusArea(Terminal& term);
void statusMessage(Terminal& term, std::string_view text);
// What the caller and the status area show when the time is up.
void timeUpNotice(Terminal& term);

// The caller's clock: the limit from the drop file's minutes, held while
// the sysop chats.
void startClock(Terminal& term);
int32_t minutesRemaining(Terminal& term);
void pauseClock(Terminal& term);
void resumeClock(Terminal& term);
// Ticks from `now` until the caller's clock has something to do, and the
// tick that is (see ticksUntilStatusDue), for a wait that runs the status
// refresh; never more than a minute, nor past midnight.
Ticks clockDueTicks(Terminal& term, TickCount now);
TickCount clockWakeTick(Terminal& term);

}  // namespace wishlizt
