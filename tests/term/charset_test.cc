// A UTF-8 caller through the door's output core and the Linux link on a
// socketpair: what the caller's end receives, and what the door reads of
// what it sends, however the bytes are cut into writes and reads.
#include "term/charset.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/linux/linux_platform.h"
#include "support/door_fixture.h"
#include "support/link_io.h"
#include "term/output.h"
#include "widgets/line_editor.h"

namespace wishlizt {
namespace {

using testing::byteString;

// A door run whose caller is on a socketpair; the rest is the fake platform.
struct SocketCaller {
  explicit SocketCaller(bool utf8, int16_t emulation = 1) : door(testing::DoorOptions{.emulation = emulation}) {
    testing::openOnStreams(*link);
    door.run.term.platform.link = link.get();
    useCallerCharset(door.run, utf8 ? LinkCharset::Utf8 : LinkCharset::Cp437);
  }

  // Everything the caller's end has: the flush wrote it all into the pair.
  std::string received() {
    door.run.link().flush();
    return testing::readFor(peer, 0);
  }

  // The keys the door reads once `bytes` arrived.
  std::string keys(const std::string& bytes) {
    if (!bytes.empty()) testing::writeAll(peer, bytes);
    pollfd p{link->inputFd(), POLLIN, 0};
    if (!bytes.empty()) poll(&p, 1, 2000);
    std::string got;
    while (callerByteWaiting(door.run) != 0) got.push_back(static_cast<char>(readCallerByte(door.run)));
    return got;
  }

  // The keys the door reads of pieces that come a tick apart, each within
  // the moment a character cut short waits for its rest.
  std::string keysOf(const std::vector<std::string>& pieces) {
    testing::FakeClock& clock = door.fake.clock;
    const Ticks start = clock.total;
    for (size_t i = 1; i < pieces.size(); ++i) {
      clock.at(start + Ticks{static_cast<int64_t>(i)}, [this, piece = pieces[i]] { testing::writeAll(peer, piece); });
    }
    std::string got = keys(pieces.empty() ? "" : pieces[0]);
    while (clock.total < start + Ticks{static_cast<int64_t>(pieces.size()) - 1}) {
      clock.advance(Ticks{1});
      got += keys("");
    }
    return got;
  }

  testing::TestDoor door;
  testing::SocketPair line;
  std::unique_ptr<LinuxLink> link = std::make_unique<LinuxLink>(line.fd[0], line.fd[0]);
  int peer = line.fd[1];
};

std::string allBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

// The 256 bytes as a UTF-8 terminal is to show them, after the rules: NUL
// a blank, the controls kept, form feed a clear that homes, ESC beginning a
// sequence that byte 28 ends at once.
std::string allBytesTranslated() {
  std::string s = " ";
  for (int b = 1; b < 256; ++b) {
    if (b == 7 || b == 8 || b == 9 || b == 10 || b == 13 || b == 27) {
      s.push_back(static_cast<char>(b));
    } else if (b == 12) {
      s += "\x1b[2J\x1b[H";
    } else {
      s += cp437ToUtf8(static_cast<uint8_t>(b));
    }
  }
  return s;
}

struct OutCase {
  const char* what;
  std::string sent;  // by the door, in code page 437
  std::string seen;  // by the caller
};

const std::vector<OutCase>& outCases() {
  static const std::vector<OutCase> cases = {
      {"all 256 bytes in text", allBytes(), allBytesTranslated()},
      {"the menu hint's arrows", "[\x11, \x10, SPACE]", "[\xe2\x97\x84, \xe2\x96\xba, SPACE]"},
      {"box, shade and block glyphs", "\xc9\xcd\xbb\xb0\xb1\xb2\xdb", "╔═╗░▒▓█"},
      {"DEL's glyph and the code page's letters", "\x7f\x82\x9b\xe1", "⌂é¢ß"},
      {"the controls stay controls", "a\a\b\t\n\rb", "a\a\b\t\n\rb"},
      {"NUL is a blank cell", std::string("a\0\0b", 4), "a  b"},
      {"a form feed clears and homes", "a\fb", "a\x1b[2J\x1b[Hb"},
      {"the door's clear is homed, in the PC's colours", "\x1b[0m\x1b[2J", "\x1b[0;37;40m\x1b[2J\x1b[H"},
      {"other erases are not", "\x1b[J\x1b[22J\x1b[2K\x1b[0;2J", "\x1b[J\x1b[22J\x1b[2K\x1b[0;2J"},
      {"a sequence passes, the text after it is translated", "\x1b[1;33;44m\xb0\x1b[23;57H\x11",
       "\x1b[1;33;44m░\x1b[23;57H◄"},
      {"every reset names the PC's colours", "\x1b[m\x1b[0;1;33m\x1b[00m\x1b[1;;31m\x1b[1;m",
       "\x1b[0;37;40m\x1b[0;37;40;1;33m\x1b[0;37;40m\x1b[1;0;37;40;31m\x1b[1;0;37;40m"},
      {"the terminal's own colours are named too", "\x1b[39m\x1b[49m\x1b[1;39;44m", "\x1b[37m\x1b[40m\x1b[1;37;44m"},
      {"the numbers of a 38 or 48 colour are no codes", "\x1b[38;5;0;48;2;0;0;0m\x1b[38;5;9;0m",
       "\x1b[38;5;0;48;2;0;0;0m\x1b[38;5;9;0;37;40m"},
      {"private sequences pass", "\x1b[?25l\x1b[?7h\x1b[=1m", "\x1b[?25l\x1b[?7h\x1b[=1m"},
      {"a high byte inside a sequence ends it, and is a glyph", "\x1b[\x82\xb0m\xb0", "é░m░"},
      {"in a private one too", "\x1b[?2\xb0x", "░x"},
      {"a control inside a sequence ends it there", "\x1b[1\r2\x1b[3" + std::string(1, '\0') + "x", "\r2 x"},
      {"a number too long ends its sequence, the rest is text", "\x1b[1990H", "0H"},
      {"an intermediate byte ends a sequence", "\x1b[2 M", " M"},
      {"ESC with intermediates, and ESC then a final",
       "\x1b(B\x1b"
       "7\xdb",
       "\x1b(B\x1b"
       "7█"},
      {"ESC before a glyph is no sequence", "\x1b\x10", "\x1b►"},
      {"ESC inside a sequence begins another", "\x1b[1\x1b[2J", "\x1b[2J\x1b[H"},
      {"music passes up to byte 14, then text again", "\x1b[MFT120O4C\x0e\x10", "\x1b[MFT120O4C\x0e►"},
      {"parameters before M make music too", "\x1b[2MFred\x0e", "\x1b[2MFred\x0e"},
      {"a high byte in music text is its glyph", "\x1b[MFC\xb0\xdb\x0e", "\x1b[MFC░█\x0e"},
      {"music ended by an escape", "\x1b[MFC\x1b[0m\x11", "\x1b[MFC\x1b[0;37;40m◄"},
      {"ESC [ M without F is no music", "\x1b[M\x10", "\x1b[M►"},
      {"a private sequence ending in M is no music", "\x1b[?1MF\xb0", "\x1b[?1MF░"},
      {"a sequence no screen holds goes nowhere", "\x1b[" + std::string(200, ';') + "Hx", "x"},
      {"AVATAR's lead bytes are glyphs for an ANSI caller", "\x16\x01\x19", "▬☺↓"},
  };
  return cases;
}

// Whole, a byte a write, and cut in two at every offset: the translator
// keeps its place in a sequence or a character across writes.
TEST(CallerCharset, OutputTableThroughTheLink) {
  // The terminal's colours were set once, at the first output.
  const auto colouredLine = [] {
    auto line = std::make_unique<SocketCaller>(true);
    sendText(line->door.run, "\x1b[0m");
    line->received();
    return line;
  };
  for (const OutCase& c : outCases()) {
    {
      auto line = colouredLine();
      sendText(line->door.run, c.sent);
      EXPECT_EQ(line->received(), c.seen) << c.what << " (whole)";
    }
    {
      auto line = colouredLine();
      for (const char b : c.sent) sendText(line->door.run, std::string(1, b));
      EXPECT_EQ(line->received(), c.seen) << c.what << " (byte by byte)";
    }
    auto owned = colouredLine();
    SocketCaller& line = *owned;
    for (size_t cut = 1; cut < c.sent.size(); ++cut) {
      sendText(line.door.run, c.sent.substr(0, cut));
      sendText(line.door.run, c.sent.substr(cut));
      // Each case ends outside any sequence, so the next round starts afresh.
      ASSERT_EQ(line.received(), c.seen) << c.what << " (cut at " << cut << ")";
    }
  }
}

// Until the door sets a colour the terminal paints in its own, which may be
// black on white: the PC's go first, once.
TEST(CallerCharset, TheFirstOutputSetsThePcColours) {
  const struct {
    const char* what;
    std::string sent, seen;
  } cases[] = {
      {"text", "Hi\x1b[0m", "\x1b[0;37;40mHi\x1b[0;37;40m"},
      {"a clear", "\x1b[2J", "\x1b[0;37;40m\x1b[2J\x1b[H"},
      {"a form feed", "\f", "\x1b[0;37;40m\x1b[2J\x1b[H"},
      {"a colour code takes them in front", "\x1b[1;33mA", "\x1b[0;37;40;1;33mA"},
      {"a reset is them", "\x1b[mA", "\x1b[0;37;40mA"},
  };
  for (const auto& c : cases) {
    SocketCaller line(true);
    sendText(line.door.run, c.sent);
    EXPECT_EQ(line.received(), c.seen) << c.what;
  }
}

TEST(CallerCharset, LocalScreenAndOtherCallersStayCodePage437) {
  const std::string hint = "[\x11, \x10, SPACE]\f";
  for (const auto& [utf8, emulation] : {std::pair{false, 1}, std::pair{true, 2}, std::pair{true, 0}}) {
    SocketCaller line(utf8, static_cast<int16_t>(emulation));
    sendText(line.door.run, hint);
    EXPECT_EQ(line.received(), hint) << "utf8 " << utf8 << ", emulation " << emulation;
  }
  SocketCaller line(true);
  sendText(line.door.run, "\x11\x10\xb0");
  line.received();
  EXPECT_EQ(line.door.fake.console.row(1).substr(0, 3), "\x11\x10\xb0");
  EXPECT_EQ(line.door.run.term.screen.cursorCol, 4) << "three cells, as three bytes";
}

struct InCase {
  const char* what;
  std::string typed;  // by the caller, in UTF-8
  std::string keys;   // the door's keys, in code page 437
};

const std::vector<InCase>& inCases() {
  static const std::vector<InCase> cases = {
      {"ASCII as it is", "Hello, 1 2 3\r", "Hello, 1 2 3\r"},
      {"two-byte characters", "Café ñ ß\r", "Caf\x82 \xa4 \xe1\r"},
      {"three-byte characters", "─░▒█", "\xc4\xb0\xb1\xdb"},
      {"no-break space", "\xc2\xa0", "\xff"},
      {"characters the code page lacks", "€ 😀 ♥x", "? ? ?x"},
      {"typography in its plain forms", "‘a’ “b” c–d—e…", "'a' \"b\" c-d-e..."},
      {"glyphs in the control places stand for no key", "►◙♪⌂", "????"},
      {"code page 437 bytes a board passed on as typed",
       "Caf\x82 \x81"
       "ber Stra\xe1"
       "e \xa4",
       "Caf\x82 \x81"
       "ber Stra\xe1"
       "e \xa4"},
      {"a byte no character continues is its code page 437 byte",
       "a\x80\xbf"
       "b",
       "a\x80\xbf"
       "b"},
      {"bytes that start nothing are code page 437 bytes",
       "a\xc0\xc1\xf5\xff"
       "b",
       "a\xc0\xc1\xf5\xff"
       "b"},
      {"a character broken off: its bytes are code page 437 bytes",
       "\xc3"
       "a\xe2\x94"
       "b\xf0\x9f\x98"
       "c",
       "\xc3"
       "a\xe2\x94"
       "b\xf0\x9f\x98"
       "c"},
      {"overlong forms, surrogates and beyond U+10FFFF are no characters",
       "\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80!", "\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80!"},
      {"UTF-8 and code page 437 mixed", "é\x82ü\x81", "\x82\x82\x81\x81"},
      {"escape sequences amid UTF-8", "é\x1b[Dé\x1bOA\xc3\x1b[C", "\x82\x1b[D\x82\x1bOA\xc3\x1b[C"},
      {"control keys as before", "\b\x7f\t\x1b\r", "\b\x7f\t\x1b\r"},
  };
  return cases;
}

// Whole, a byte a read, and cut in two at every offset, the pieces a tick
// apart: a character's rest that comes within the moment is taken with it.
TEST(CallerCharset, InputTableThroughTheLink) {
  for (const InCase& c : inCases()) {
    {
      SocketCaller line(true);
      EXPECT_EQ(line.keysOf({c.typed}), c.keys) << c.what << " (whole)";
    }
    {
      SocketCaller line(true);
      std::vector<std::string> bytes;
      for (const char b : c.typed) bytes.emplace_back(1, b);
      EXPECT_EQ(line.keysOf(bytes), c.keys) << c.what << " (byte by byte)";
    }
    SocketCaller line(true);
    for (size_t cut = 1; cut < c.typed.size(); ++cut) {
      // Every case ends on a whole character, so the next round starts afresh.
      ASSERT_EQ(line.keysOf({c.typed.substr(0, cut), c.typed.substr(cut)}), c.keys)
          << c.what << " (cut at " << cut << ")";
    }
  }
}

// A lead byte whose rest does not come within a tick is the code page 437
// byte it is; the door waits that long, no longer.
TEST(CallerCharset, ALeadByteWaitsATickForItsRest) {
  SocketCaller line(true);
  const Ticks before = line.door.fake.clock.total;
  EXPECT_EQ(line.keys("ab\xe1"), "ab\xe1") << "a CP437 caller's ß, typed last";
  const Ticks waited = line.door.fake.clock.total - before;
  EXPECT_GE(waited, Ticks{1});
  EXPECT_LE(waited, Ticks{2});
  EXPECT_EQ(line.keys("\x9f"), "\x9f") << "what comes later continues nothing";
  EXPECT_EQ(line.keysOf({"\xc3", "\x9f"}), "\xe1") << "within the tick it is UTF-8's ß";

  // A local key waiting meanwhile cuts the wait no shorter, nor longer.
  testing::TestDoor door;
  useCallerCharset(door.run, LinkCharset::Utf8);
  door.fake.link.feed("\xe1");
  door.fake.console.press(testing::plainKey('x'));
  ASSERT_EQ(callerByteWaiting(door.run), 1);
  EXPECT_EQ(readCallerByte(door.run), 0xE1);
  EXPECT_EQ(door.fake.clock.total, Ticks{2});
}

// Composed before it is mapped: a decomposed é, as some terminals send it,
// is the code page's é.
TEST(CallerCharset, TypedTextIsComposedFirst) {
  const InCase cases[] = {
      {"decomposed é", "Cafe\xcc\x81", "Caf\x82"},
      {"composed é", "Caf\xc3\xa9", "Caf\x82"},
      {"several, and a capital", "E\xcc\x81le\xcc\x80ve na\xc3\xafve", "\x90l\x8ave na\x8bve"},
      {"a mark the code page cannot compose is left out", "x\xcc\x81y", "xy"},
      {"a mark with nothing before it too", "\xcc\x81z", "z"},
      {"a singleton: the ohm sign is omega", "\xe2\x84\xa6", "\xea"},
  };
  for (const InCase& c : cases) {
    SocketCaller line(true);
    EXPECT_EQ(line.keysOf({c.typed}), c.keys) << c.what;
    SocketCaller split(true);
    // The mark's own bytes cut apart, within the tick.
    const size_t mark = c.typed.find('\xcc');
    if (mark == std::string::npos) continue;
    EXPECT_EQ(split.keysOf({c.typed.substr(0, mark + 1), c.typed.substr(mark + 1)}), c.keys) << c.what << " (split)";
  }
}

// A paste longer than the field: the limit counts the bytes stored, an
// ellipsis three of them.
TEST(CallerCharset, APasteFillsTheFieldByItsStoredBytes) {
  testing::TestDoor door;
  useCallerCharset(door.run, LinkCharset::Utf8);
  std::string paste;
  for (int i = 0; paste.size() < 600; ++i)
    paste += i % 3 == 0 ? "e\xcc\x81" : i % 3 == 1 ? "\xe2\x80\xa6" : "\xe2\x80\x99";
  door.fake.link.feed(paste + "\r");
  Text stored;
  lineInput(door.run, "", stored, 7, 0, 46);
  std::string want;
  for (int i = 0; want.size() < 46; ++i) want += i % 3 == 0 ? "\x82" : i % 3 == 1 ? "..." : "'";
  EXPECT_EQ(stored, want.substr(0, 46));
}

TEST(CallerCharset, CodePage437CallersKeysPassAsTheyAre) {
  const std::string typed = "Caf\x82 \xc3\xa9\x80\xff\x1b[D";
  for (const auto& [utf8, emulation] : {std::pair{false, 1}, std::pair{true, 2}}) {
    SocketCaller line(utf8, static_cast<int16_t>(emulation));
    EXPECT_EQ(line.keys(typed), typed) << "utf8 " << utf8 << ", emulation " << emulation;
  }
}

TEST(CallerCharset, FlushDropsAHalfCharacter) {
  SocketCaller line(true);
  testing::writeAll(line.peer, "a\xc3");
  flushInput(line.door.run);
  EXPECT_EQ(line.keys("\xa9"
                      "b"),
            "\xa9"
            "b")
      << "the rest of the dropped character continues nothing";
}

}  // namespace
}  // namespace wishlizt
