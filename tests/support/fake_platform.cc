/*
 * Plays the caller, the keyboard and the passing of time for a door under test. What the door
 * sends lands in `sent`, where it can set off scripted reactions that feed input back; input is
 * queued until the door reads it. releaseSlice ties the parts together: it returns at once for
 * waiting input, and otherwise moves the shared clock on to the wake tick or the next timed
 * action.
 */
#include "support/fake_platform.h"

#include <poll.h>

#include <algorithm>
#include <string>

namespace wishlizt::testing {

// Goes tick by tick, so that an action runs with the clock at its own tick and not at the end of
// the span. One added for a total already past runs on the next tick.
void FakeClock::advance(Ticks n) {
  for (int64_t i = 0; i < n.count; ++i) {
    ticks = ticks + Ticks{1};
    total += Ticks{1};
    for (size_t k = 0; k < timed_.size();) {
      if (timed_[k].first <= total) {
        // Taken out of the list before it runs, because the action may call at() and make the
        // vector move its entries. k stays, since the erase puts the next entry in its place.
        auto action = std::move(timed_[k].second);
        timed_.erase(timed_.begin() + static_cast<long>(k));
        ++fired;
        action();
      } else {
        ++k;
      }
    }
  }
}

void FakeClock::at(Ticks when, std::function<void()> action) { timed_.emplace_back(when, std::move(action)); }

void FakeLink::feed(std::string_view bytes) {
  for (char c : bytes) received.push_back(static_cast<uint8_t>(c));
}

void FakeLink::when(std::string trigger, std::function<void()> action) {
  reactions_.push_back(Reaction{std::move(trigger), std::move(action)});
  // The trigger may already stand in `sent`, so it is looked for at once.
  react();
}

void FakeLink::whenSentFeed(std::string trigger, const std::string& bytes) {
  when(std::move(trigger), [this, bytes] { feed(bytes); });
}

// Looks for the front trigger alone, which keeps the reactions in order. A trigger cut across two
// sends is found when its rest arrives.
void FakeLink::react() {
  while (!reactions_.empty()) {
    const size_t at = sent.find(reactions_.front().trigger, searchFrom_);
    if (at == std::string::npos) return;
    // The next search starts behind this match, so two reactions to the same prompt need the
    // prompt twice.
    searchFrom_ = at + reactions_.front().trigger.size();
    auto action = std::move(reactions_.front().action);
    // Removed before the action runs, because the action may send or add a reaction and so come
    // back into react().
    reactions_.pop_front();
    action();
  }
}

void FakeLink::open(const LineSettings& line) {
  switch (line.kind) {
    case LineKind::None: calls.emplace_back("open(none)"); break;
    case LineKind::Handed: calls.emplace_back("open(handed)"); break;
    case LineKind::Device: {
      const FlowControl f = line.flow;
      const char* flow = f.xonXoff ? (f.rtsCts ? "both" : "xon/xoff") : (f.rtsCts ? "rts/cts" : "none");
      std::string call = "open(device " + line.device + " " + flow;
      if (line.speed != 0) call += " at " + std::to_string(line.speed);
      calls.push_back(call + ")");
      break;
    }
  }
  active = line.kind != LineKind::None;
}

std::string FakeLink::adoptHandle(int32_t commType, int32_t handle) {
  calls.push_back("adoptHandle(" + std::to_string(commType) + "," + std::to_string(handle) + ")");
  return adoptRefusal;
}

void FakeLink::sendString(std::string_view bytes) {
  if (!active) return;
  if (held.empty() && bytes.size() <= room) {
    // SIZE_MAX stands for a line without limit and is not counted down.
    if (room != SIZE_MAX) room -= bytes.size();
    sent.append(bytes);
  } else {
    // While output is held, new bytes queue behind it to keep their order. With room for 5 and
    // nothing held, 8 bytes leave 5 in `sent` and 3 in `held`.
    const size_t now = held.empty() ? std::min(room, bytes.size()) : 0;
    sent.append(bytes.substr(0, now));
    if (room != SIZE_MAX) room -= now;
    held.append(bytes.substr(now));
  }
  react();
}

void FakeLink::callerReads(size_t n) {
  const size_t moved = std::min(n, held.size());
  sent.append(held, 0, moved);
  held.erase(0, moved);
  // Reading more than was held makes room: with 3 held, reading 10 adds 7.
  if (room != SIZE_MAX) room += n - moved;
  react();
}

size_t FakeLink::sendPieces(std::string_view text, size_t piece) {
  size_t at = 0;
  for (size_t n = 0; n < piecesPerLook && at < text.size(); ++n) {
    // The first piece goes out even when a key waits or the line is full, so repeated calls still
    // get through the text.
    if (n > 0 && (!received.empty() || !held.empty())) break;
    const std::string_view next = text.substr(at, piece);
    sendString(next);
    at += next.size();
  }
  return at;
}

size_t FakeLink::piecesAtOnce(size_t /*piece*/) { return received.empty() && held.empty() ? piecesPerLook : 1; }

// `ends` holds offsets into `bytes`, not lengths: 3 and 7 send bytes 0 to 2, then 3 to 6. Returns
// how many pieces were taken, counting one that was held.
size_t FakeLink::sendPieceBytes(std::string_view bytes, std::span<const size_t> ends) {
  size_t from = 0, n = 0;
  while (n < ends.size()) {
    sendString(bytes.substr(from, ends[n] - from));
    from = ends[n++];
    if (!received.empty() || !held.empty()) break;
  }
  return n;
}

bool FakeLink::bytesWaiting() { return active && !received.empty(); }

// An empty queue gives 0, the same as a received NUL, so bytesWaiting has to be asked first.
uint8_t FakeLink::readByte() {
  if (received.empty()) return 0;
  const uint8_t b = received.front();
  received.pop_front();
  return b;
}

bool FakeLink::carrierLost() { return active && !carrier; }

void FakeLink::setDtr(bool raised) {
  dtr = raised;
  calls.emplace_back(raised ? "setDtr(1)" : "setDtr(0)");
}

void FakeLink::purgeInput() {
  received.clear();
  calls.emplace_back("purgeInput");
}

void FakeLink::close() {
  calls.emplace_back("close");
  active = false;
}

// Goes through uint8_t so that a high character gives a positive scan value: 0x84 gives 132, not
// -124.
LocalKey plainKey(char c) { return LocalKey{std::string(1, c), static_cast<int16_t>(static_cast<uint8_t>(c)), false}; }

// The key is two bytes, a NUL and the scan code, and readScanKey gives the code negated.
LocalKey extendedKey(uint8_t scanCode) {
  return LocalKey{std::string{'\0', static_cast<char>(scanCode)}, static_cast<int16_t>(-scanCode), false};
}

LocalKey altKey(uint8_t scanCode) {
  return LocalKey{std::string{'\0', static_cast<char>(scanCode)}, static_cast<int16_t>(-scanCode), true};
}

void FakeConsole::type(std::string_view text) {
  for (char c : text) press(plainKey(c));
}

std::string FakeConsole::row(int r) const {
  std::string out;
  for (int c = 1; c <= kScreenCols; ++c) out.push_back(static_cast<char>(screen().at(r, c).ch));
  return out;
}

void FakeConsole::placeCursor(int row, int col) {
  LocalConsole::placeCursor(row, col);
  ++placements;
}

bool FakeConsole::startDisplay() {
  calls.emplace_back("startDisplay");
  started = display;
  return display;
}

std::string FakeConsole::pollLocalKey() {
  if (keys.empty()) return {};
  std::string k = keys.front().key;
  keys.pop_front();
  return k;
}

bool FakeConsole::localKeyWaiting() { return !keys.empty(); }

// Takes the key off the same queue as pollLocalKey, so a key read by one is gone for the other.
int16_t FakeConsole::readScanKey() {
  if (keys.empty()) return 0;
  const int16_t v = keys.front().scan;
  keys.pop_front();
  return v;
}

// Tells of the key at the front, so it has to be asked before that key is read.
bool FakeConsole::altHeld() { return !keys.empty() && keys.front().alt; }

void FakeConsole::runShell() {
  calls.emplace_back("runShell");
  if (onShell) onShell();
}

bool FakeHost::driverHoldsLine() {
  asked.emplace_back("driverHoldsLine");
  return driver;
}

MultitaskerCode FakeHost::multitasker() {
  asked.emplace_back("multitasker");
  return multitaskerCode;
}

void FakeHost::releaseSlice(TickCount wakeTick) {
  ++releases;
  // With a full line or a watched descriptor, waiting input does not end the slice.
  const bool full = (link != nullptr && lineFull(*link)) || wakeFd >= 0;
  if (!full && ((link != nullptr && link->bytesWaiting()) || (console != nullptr && !console->keys.empty()))) return;
  pollfd woken{wakeFd, POLLIN, 0};
  if (wakeFd >= 0 && ::poll(&woken, 1, 0) > 0) return;
  const Ticks ahead = ticksUntil(clock.ticks, wakeTick);
  if (ahead == Ticks{}) {
    // The Linux slice returns at once; after a few in a row a tick passes
    // here, so that a door that keeps asking cannot hang the test.
    ++lateWakes;
    if (++lateInARow_ > 3) {
      lateInARow_ = 0;
      clock.advance();
    }
    return;
  }
  lateInARow_ = 0;
  const int64_t fired = clock.fired;
  // Stops after the tick in which an action ran, so the door can see what it changed: with 10
  // ticks ahead and an action due in 4, the clock moves 4.
  for (Ticks i; i < ahead && clock.fired == fired; i += Ticks{1}) clock.advance();
}

}  // namespace wishlizt::testing
