#include "widgets/line_editor.h"

#include "input/keys.h"
#include "term/output.h"

namespace wishlizt {

namespace {

constexpr char kEnter = '\r';
constexpr char kEscape = '\x1b';
constexpr char kBackspace = '\b';

// Control bytes and DEL would land in the request file, where a line feed
// splits a field and the rest drive later callers' terminals.
bool isText(unsigned char c) { return c >= 32 && c != 127; }

}  // namespace

void lineInput(DoorRun& run, std::string_view prompt, Text& result, int16_t fg, int16_t bg, int16_t maxLen) {
  const uint8_t saved = run.screen.currentAttr;
  sendText(run, prompt);
  result.clear();
  setColor(run, fg, bg);
  if (maxLen >= 1) {
    // Always the ANSI cursor-left, whatever the emulation.
    sendText(run, Text(static_cast<size_t>(maxLen), ' ') + "\x1b[" + numberText(maxLen) + "D");
  }
  const size_t room = maxLen >= 1 ? static_cast<size_t>(maxLen) : 0;

  for (;;) {
    idleWait(run);
    const Text key = getKey(run);
    const char c = key.empty() ? '\0' : key.front();
    if (c == kEnter) {
      setColor(run, static_cast<int16_t>(saved % 16), static_cast<int16_t>(saved / 16));
      sendNewLines(run, 1);
      return;
    }
    if (c == kEscape) {
      eraseLeft(run, static_cast<int>(result.size()));
      result.clear();
    } else if (c == kBackspace) {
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
