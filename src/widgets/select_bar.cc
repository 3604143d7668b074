/*
 * Draws a row of items on the cursor's line and lets the caller move a bracketed highlight along
 * it until Enter picks one. The whole row is painted once; after that a move repaints just the
 * item left and the item reached, at columns worked out before drawing. Keys come through
 * readNavKey, which turns the caller's cursor sequences into the local console's extended keys, so
 * one set of comparisons serves both.
 */
#include "widgets/select_bar.h"

#include <algorithm>
#include <array>
#include <vector>

#include "input/keys.h"
#include "term/clock.h"
#include "term/output.h"
#include "widgets/line_editor.h"

namespace wishlizt {

namespace {

constexpr int kMaxItems = 10;
constexpr int16_t kItemBack = 1;  // blue
constexpr int16_t kItemFore = 7;  // light grey
constexpr int16_t kBracketFore = 14;
constexpr int16_t kChosenFore = 15;

const std::array<const Text*, 7> kNavKeys{&keyUp, &keyDown, &keyRight, &keyLeft, &keyHome, &keyEnd, &keyDelete};

// The final byte of ESC "[" x and the local key it stands for.
Text navKeyOf(const Text& final) {
  if (final.size() != 1) return {};
  switch (final.front()) {
    case 'A': return keyUp;
    case 'B': return keyDown;
    case 'C': return keyRight;
    case 'D': return keyLeft;
    case 'H': return keyHome;
    case 'K': return keyEnd;
    default: return {};
  }
}

}  // namespace

int16_t selectBar(Session& run, std::string_view itemsText, int16_t defaultIndex) {
  const std::vector<Text> items = splitFields(itemsText, ';', kMaxItems);
  const int count = static_cast<int>(items.size());
  // Nothing is drawn when there are no items. Choices count from 1, so 0 cannot be mistaken for
  // one, and the clamp below needs a count of at least 1.
  if (count == 0) return 0;
  // A default outside the items would highlight nothing that exists.
  int current = std::clamp<int>(defaultIndex, 1, count);
  int shown = 0;
  const CursorPos at = cursorAt(run);
  const int row = at.row;
  const int startCol = at.col;

  // The opening bracket goes on the second of an item's two leading spaces. From column 1,
  // "No;Yes" puts No's bracket at 2; No takes 2 + 5 columns, so Yes starts at 8 with its bracket
  // at 9.
  std::vector<int> highlightCol(static_cast<size_t>(count) + 1);
  for (int i = 1, col = startCol; i <= count; ++i) {
    highlightCol[static_cast<size_t>(i)] = col + 1;
    col += static_cast<int>(items[static_cast<size_t>(i - 1)].size()) + 5;
  }
  auto item = [&items](int i) -> const Text& { return items[static_cast<size_t>(i - 1)]; };
  auto moveTo = [&](int i) {
    gotoXY(run, static_cast<int16_t>(row), static_cast<int16_t>(highlightCol[static_cast<size_t>(i)]));
  };

  for (const Text& it : items) {
    setColor(run, kItemFore, kItemBack);
    sendText(run, "  " + it + "  ");
    setColor(run, 7, 0);
    sendText(run, " ");
  }
  setColor(run, kChosenFore, kItemBack);

  for (;;) {
    if (shown != current) {
      if (shown != 0) {
        moveTo(shown);
        // Black on black, so the item colour goes out in full.
        forgetColor(run);
        setColor(run, kItemFore, kItemBack);
        sendText(run, " " + item(shown) + " ");
      }
      moveTo(current);
      setColor(run, kBracketFore, kItemBack);
      sendText(run, "[");
      setColor(run, kChosenFore, kItemBack);
      sendText(run, item(current));
      setColor(run, kBracketFore, kItemBack);
      sendText(run, "]");
      shown = current;
    }

    Text key;
    do {
      idleWait(run);
      key = readNavKey(run);
    } while (key.empty());

    // The digits follow the numeric keypad: 6 right, 4 left, 7 Home, 1 End. Steps wrap at both
    // ends.
    if (key == keyRight || key == keyDown || key == "6" || key == " ") {
      current = current == count ? 1 : current + 1;
    } else if (key == keyLeft || key == keyUp || key == "4") {
      current = current == 1 ? count : current - 1;
    } else if (key == keyHome || key == "7") {
      current = 1;
    } else if (key == keyEnd || key == "1") {
      current = count;
    } else if (key == "\r") {
      return static_cast<int16_t>(current);
    }
  }
}

Text readNavKey(Session& run) {
  Text key = readKey(run);
  if (key != "\x1b") {
    if (key.size() == 1) return key;
    for (const Text* nav : kNavKeys) {
      if (key == *nav) return key;
    }
    return {};
  }
  // The rest of a cursor sequence may still be on its way.
  waitTicks(run, Ticks{1});
  // An ESC on its own is dropped, and so is a key after it other than "[".
  if (keyWaiting(run) == 0) return {};
  if (getKey(run) != "[") return {};
  return navKeyOf(getKey(run));
}

}  // namespace wishlizt
