#include "widgets/line_editor.h"

#include "input/keys.h"
#include "term/output.h"

namespace wishlizt {

namespace {

constexpr char kEnter = '\r';
constexpr char kEscape = '\x1b';
constexpr char kBackspace = '\b';
constexpr char kDelete = '\x7f';  // what most terminals send for Backspace

// Control bytes would land in the request file, where a line feed splits a
// field and the rest drive later callers' terminals.
bool isText(unsigned char c) { return c >= 32 && c != 127; }

// The next key if one comes within a tick, else none.
Text keyWithinTick(Session& run) {
  if (keyWaiting(run) == 0) waitTicks(run, Ticks{1});
  return keyWaiting(run) != 0 ? readKey(run) : Text();
}

// After an ESC: a cursor key (ESC [ or ESC O, parameters, a final byte) is
// taken whole and comes back empty; an ESC on its own comes back as ESC,
// with the key that followed it, if any, in `next`.
Text escapeKey(Session& run, Text& next) {
  next = keyWithinTick(run);
  if (next != "[" && next != "O") return Text(1, kEscape);
  next.clear();
  for (;;) {
    const Text key = keyWithinTick(run);
    if (key.size() != 1) {
      next = key;  // a local key, or nothing: the sequence broke off
      return {};
    }
    const auto c = static_cast<unsigned char>(key.front());
    if (c >= 0x40 && c <= 0x7E) return {};
    if (c < 0x20 || c > 0x3F) {
      next = key;
      return {};
    }
  }
}

}  // namespace

void lineInput(Session& run, std::string_view prompt, Text& result, int16_t fg, int16_t bg, int16_t maxLen) {
  const uint8_t saved = currentAttr(run);
  sendText(run, prompt);
  result.clear();
  setColor(run, fg, bg);
  if (maxLen >= 1) {
    // Always the ANSI cursor-left, whatever the emulation.
    sendText(run, Text(static_cast<size_t>(maxLen), ' ') + "\x1b[" + numberText(maxLen) + "D");
  }
  const size_t room = maxLen >= 1 ? static_cast<size_t>(maxLen) : 0;

  Text next;  // a key read ahead after an ESC
  for (;;) {
    Text key;
    if (!next.empty()) {
      key = std::move(next);
      next.clear();
    } else {
      idleWait(run);
      key = getKey(run);
    }
    if (key == Text(1, kEscape)) key = escapeKey(run, next);
    if (key.empty()) continue;
    const char c = key.front();
    if (c == kEnter) {
      setColor(run, static_cast<int16_t>(saved % 16), static_cast<int16_t>(saved / 16));
      sendNewLines(run, 1);
      return;
    }
    if (c == kEscape) {
      eraseLeft(run, static_cast<int>(result.size()));
      result.clear();
    } else if (c == kBackspace || c == kDelete) {
      if (!result.empty()) {
        result.pop_back();
        eraseLeft(run, 1);
      }
    } else if (isText(static_cast<unsigned char>(c)) && result.size() < room) {
      sendText(run, std::string_view(&c, 1));
      result.push_back(c);
    }
  }
}

}  // namespace wishlizt
