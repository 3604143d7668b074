#include "door/charset_probe.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/log.h"
#include "platform/clock.h"
#include "term/charset.h"
#include "term/clock.h"

namespace wishlizt {

namespace {

// Just under a second and a half of BIOS ticks.
constexpr Ticks kProbeTicks{27};
constexpr std::string_view kWhereAmI = "\x1b[6n";
// The question starts at the left margin: a cursor left at the end of a
// row, waiting to wrap, would wrap on the character and answer a row on.
constexpr std::string_view kLineStart = "\r";
// A c with cedilla: one column on a UTF-8 terminal, however wide it draws
// its ambiguous characters (this is none); two glyphs on any terminal of one
// byte a character (code page 437, Latin-1), neither of them a control byte
// there, as those inside a box-drawing character are to a Latin-1 terminal.
constexpr std::string_view kProbeGlyph = "\xc3\xa7";

struct Position {
  int row = 0, col = 0;
};

// Picks cursor position reports (ESC [ row ; col R) out of what the caller
// sends; every other byte is kept in order.
struct ReportReader {
  std::string partial;  // a report begun
  std::string others;
  std::vector<Position> reports;

  void take(uint8_t b) {
    const char c = static_cast<char>(b);
    if (c == '\x1b') {
      others += partial;
      partial.assign(1, c);
      return;
    }
    if (partial.empty()) {
      others.push_back(c);
      return;
    }
    partial.push_back(c);
    if (partial.size() > 12) {
      giveUp();
      return;
    }
    if (partial.size() == 2) {
      if (c != '[') giveUp();
      return;
    }
    if (c == 'R') {
      finish();
    } else if (!(c >= '0' && c <= '9') && !(c == ';' && partial.find(';') == partial.size() - 1)) {
      giveUp();
    }
  }

  void giveUp() {
    others += partial;
    partial.clear();
  }

  void finish() {
    const std::optional<Position> at = parse();
    if (!at) {
      giveUp();
      return;
    }
    reports.push_back(*at);
    partial.clear();
  }

  // ESC [ row ; col R, each a number of at most four digits.
  std::optional<Position> parse() const {
    const size_t semi = partial.find(';');
    if (semi == std::string::npos) return std::nullopt;
    const std::string_view row = std::string_view(partial).substr(2, semi - 2);
    const std::string_view col = std::string_view(partial).substr(semi + 1, partial.size() - semi - 2);
    if (row.empty() || col.empty() || row.size() > 4 || col.size() > 4) return std::nullopt;
    auto number = [](std::string_view digits) {
      int n = 0;
      for (const char d : digits) n = n * 10 + (d - '0');
      return n;
    };
    return Position{number(row), number(col)};
  }
};

}  // namespace

void startCallerCharset(Session& run) {
  LinkCharset set = LinkCharset::Cp437;
  switch (run.options.charset) {
    case Charset::Cp437: break;
    case Charset::Utf8: set = LinkCharset::Utf8; break;
    case Charset::Auto:
      // Only an ANSI caller's terminal can be asked.
      if (!run.term.status.localMode && run.term.emulation == Emulation::Ansi && terminalTakesUtf8(run))
        set = LinkCharset::Utf8;
      break;
  }
  useCallerCharset(run, set);
}

bool terminalTakesUtf8(Session& run) {
  SerialLink& link = run.link();
  std::string probe(kLineStart);
  probe += kWhereAmI;
  probe += kProbeGlyph;
  probe += kWhereAmI;
  link.sendString(probe);
  link.flush();

  ReportReader reader;
  const TickCount start = run.clock().readTicks();
  while (reader.reports.size() < 2 && !link.carrierLost() && run.clock().readTicks().since(start) < kProbeTicks) {
    if (link.bytesWaiting()) {
      reader.take(link.readByte());
    } else {
      run.host().releaseSlice(start + kProbeTicks);
    }
  }
  reader.giveUp();
  holdCallerBytes(run, reader.others);
  // A sysop who hears "the screens are garbled" can tell from the log what
  // the terminal said.
  if (reader.reports.size() < 2) {
    sysopLog(run, LogLevel::Info, "charset auto: the terminal did not answer, so CP437");
    return false;
  }
  const Position& before = reader.reports[0];
  const Position& after = reader.reports[1];
  const bool utf8 = after.row == before.row && after.col - before.col == 1;
  sysopLog(run, LogLevel::Info,
           utf8 ? "charset auto: the terminal takes UTF-8" : "charset auto: the terminal takes CP437");
  return utf8;
}

}  // namespace wishlizt
