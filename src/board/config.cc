#include "board/config.h"

#include <stdexcept>
#include <string>

#include "board/board.h"
#include "board/board_files.h"
#include "platform/files.h"

namespace wishlizt {

namespace {

constexpr size_t kReadBlockBytes = 8192;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

// The first item, taken a block at a time: what comes before it (blank
// lines, blanks) and after it is never held, and the item itself at most
// kMaxConfigItemBytes.
class ItemReader {
 public:
  explicit ItemReader(std::string_view fileName) : fileName_(fileName) {}

  // False once the item is complete.
  bool take(std::string_view block) {
    const char* from = block.data();
    const char* const end = from + block.size();
    if (state_ == State::Before) {
      // The blank lines before the item may be most of the file: they are
      // passed over in a loop of their own.
      while (from != end && (*from == '\n' || *from == '\r' || *from == ' ' || *from == '\t')) ++from;
    }
    for (const char c : std::string_view(from, static_cast<size_t>(end - from))) {
      switch (state_) {
        case State::Before:
          if (isBlank(c) || isLineEnd(c)) break;
          if (c == ',') return done();  // an empty item
          if (c == '"') {
            state_ = State::Quoted;
          } else {
            state_ = State::Plain;
            keep(c);
          }
          break;
        case State::Quoted:
          if (c == '"' || isLineEnd(c)) return done();
          keep(c);
          break;
        case State::Plain:
          if (c == ',' || isLineEnd(c)) return done();
          if (isBlank(c)) {
            // Blanks before the comma or the line end are not the item's;
            // past the bound, any that a further byte keeps make it too long.
            if (blanks_.size() < kMaxConfigItemBytes) blanks_ += c;
            else blanksOver_ = true;
          } else {
            if (blanksOver_) tooLong();
            keep(blanks_);
            blanks_.clear();
            keep(c);
          }
          break;
        case State::Done: return false;
      }
    }
    return true;
  }

  BoardConfig finish() {
    if (state_ == State::Before) throw std::runtime_error(fileName_ + " is empty");
    return BoardConfig{std::move(item_)};
  }

 private:
  enum class State { Before, Plain, Quoted, Done };

  bool done() {
    state_ = State::Done;
    return false;
  }
  void keep(std::string_view bytes) {
    if (item_.size() + bytes.size() > kMaxConfigItemBytes) tooLong();
    item_.append(bytes);
  }
  void keep(char c) { keep(std::string_view(&c, 1)); }
  [[noreturn]] void tooLong() const {
    throw std::runtime_error(fileName_ + ": its first item is longer than " + std::to_string(kMaxConfigItemBytes) +
                             " bytes");
  }

  std::string fileName_;
  State state_ = State::Before;
  Text item_;
  std::string blanks_;
  bool blanksOver_ = false;
};

}  // namespace

BoardConfig parseBoardConfig(std::string_view bytes, std::string_view fileName) {
  ItemReader reader(fileName);
  reader.take(bytes);
  return reader.finish();
}

BoardConfig readBoardConfig(const std::string& name) {
  ItemReader reader(name);
  readFileBlocks(name, kReadBlockBytes, [&reader](std::string_view block) { return reader.take(block); });
  return reader.finish();
}

BoardConfig loadBoardConfig(Session& run) {
  return readBoardConfig(boardFileOrEnd(run, "WISH.CFG", "WISH.CFG is missing!"));
}

bool holdsNukeRight(const CallerInfo& caller, const BoardConfig& config) {
  return !config.nukeLevel.empty() && caller.securityLevel == config.nukeLevel;
}

}  // namespace wishlizt
