/*
 * Turns raw text into numbers, fields, lines and adjusted names. The functions keep no state and
 * leave their input unchanged; parseNumber stops at the first character it cannot use and reports
 * no error, so text without digits gives 0.
 */
#include "run/text.h"

#include <algorithm>

namespace wishlizt {

Text upperCased(std::string_view text) {
  Text out(text);
  for (char& c : out) c = upperAscii(c);
  return out;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  // The size test must come first: std::equal reads as many characters from b as a holds.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

int32_t parseNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int64_t value = 0;
  if (i < text.size() && text[i] == '&') {
    // "&H1F": the letter after the ampersand is skipped unchecked.
    for (i += 2; i < text.size(); ++i) {
      const char c = text[i];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else break;
      // Keeps the low 32 bits, so &HFFFFFFFF comes back as -1 and &HFFFF as 65535.
      value = (value * 16 + digit) & 0xFFFFFFFF;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) value = INT32_MAX;  // saturate rather than wrap
  }
  // The cap applies before the sign, so the lowest decimal result is -2147483647.
  return static_cast<int32_t>(negative ? -value : value);
}

Text numberText(int32_t n) { return std::to_string(n); }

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
  // What follows the last separator is a field even when empty: "a," gives "a" and "". Once the
  // limit is reached it is dropped: "a,b,c" with 2 gives "a" and "b".
  if (items.size() < most && !text.empty()) items.emplace_back(text.substr(start));
  return items;
}

std::vector<Text> splitLines(std::string_view bytes) {
  std::vector<Text> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.emplace_back(bytes.substr(start, i - start));
    // Steps over the LF of a CR LF pair, which would otherwise add an empty line.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A line end at the very end adds no empty line.
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

Text trimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return Text(text.substr(0, end));
}

Text properName(std::string_view text) {
  Text name(text);
  bool startOfWord = true;
  for (char& c : name) {
    c = startOfWord ? upperAscii(c) : lowerAscii(c);
    // Decides the case of the next character: "winston-salem" becomes "Winston-Salem".
    startOfWord = c == '\'' || c == ' ' || c == '-' || c == '.';
  }
  return name;
}

}  // namespace wishlizt
