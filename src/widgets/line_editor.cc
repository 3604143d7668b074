#include "widgets/line_editor.h"

namespace wishlizt {

void lineInput(DoorRun&, std::string_view, Text& result, int16_t, int16_t, int16_t) { result.clear(); }
void sendNewLines(DoorRun&, int) {}
void eraseLeft(DoorRun&, int) {}

std::vector<Text> splitFields(std::string_view text, char separator, int maxItems) {
  std::vector<Text> items;
  if (maxItems <= 0) return items;
  const size_t most = static_cast<size_t>(maxItems);
  size_t start = 0;
  while (items.size() < most) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    items.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
  // What follows the last separator is an item too, even when empty.
  if (items.size() < most && !text.empty()) items.emplace_back(text.substr(start));
  return items;
}

}  // namespace wishlizt
