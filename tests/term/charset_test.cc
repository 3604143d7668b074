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

namespace wishlizt {
namespace {

using testing::byteString;

// A door run whose caller is on a socketpair; the rest is the fake platform.
struct SocketCaller {
  explicit SocketCaller(bool utf8, int16_t emulation = 1) : door(testing::DoorOptions{.emulation = emulation}) {
    testing::openOnStreams(*link);
    door.run.platform.link = link.get();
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
// gone, the controls kept, form feed a clear that homes, ESC beginning a
// sequence that byte 28 ends at once.
std::string allBytesTranslated() {
  std::string s;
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
      {"NUL is dropped", std::string("a\0b", 3), "ab"},
      {"a form feed clears and homes", "a\fb", "a\x1b[2J\x1b[Hb"},
      {"the door's clear is homed", "\x1b[0m\x1b[2J", "\x1b[0m\x1b[2J\x1b[H"},
      {"other erases are not", "\x1b[J\x1b[22J\x1b[2K\x1b[0;2J", "\x1b[J\x1b[22J\x1b[2K\x1b[0;2J"},
      {"a sequence passes, the text after it is translated", "\x1b[1;33;44m\xb0\x1b[23;57H\x11",
       "\x1b[1;33;44m░\x1b[23;57H◄"},
      {"bytes above 127 inside a sequence pass as they are", "\x1b[\x82\xb0m\xb0", "\x1b[\x82\xb0m░"},
      {"ESC with intermediates, and ESC then a final",
       "\x1b(B\x1b"
       "7\xdb",
       "\x1b(B\x1b"
       "7█"},
      {"ESC before a glyph is no sequence", "\x1b\x10", "\x1b►"},
      {"ESC inside a sequence begins another", "\x1b[1\x1b[2J", "\x1b[1\x1b[2J\x1b[H"},
      {"music passes up to byte 14, then text again", "\x1b[MFT120O4C\xb0\x0e\x10", "\x1b[MFT120O4C\xb0\x0e►"},
      {"music ended by an escape", "\x1b[MFC\x1b[0m\x11", "\x1b[MFC\x1b[0m◄"},
      {"ESC [ M without F is no music", "\x1b[M\x10", "\x1b[M►"},
      {"AVATAR's lead bytes are glyphs for an ANSI caller", "\x16\x01\x19", "▬☺↓"},
  };
  return cases;
}

// Whole, a byte a write, and cut in two at every offset: the translator
// keeps its place in a sequence or a character across writes.
TEST(CallerCharset, OutputTableThroughTheLink) {
  for (const OutCase& c : outCases()) {
    {
      SocketCaller line(true);
      sendText(line.door.run, c.sent);
      EXPECT_EQ(line.received(), c.seen) << c.what << " (whole)";
    }
    {
      SocketCaller line(true);
      for (const char b : c.sent) sendText(line.door.run, std::string(1, b));
      EXPECT_EQ(line.received(), c.seen) << c.what << " (byte by byte)";
    }
    SocketCaller line(true);
    for (size_t cut = 1; cut < c.sent.size(); ++cut) {
      sendText(line.door.run, c.sent.substr(0, cut));
      sendText(line.door.run, c.sent.substr(cut));
      // Each case ends outside any sequence, so the next round starts afresh.
      ASSERT_EQ(line.received(), c.seen) << c.what << " (cut at " << cut << ")";
    }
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
  EXPECT_EQ(line.door.run.screen.cursorCol, 4) << "three cells, as three bytes";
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
      {"characters the code page lacks", "€ — 😀 ♥x", "? ? ? ?x"},
      {"glyphs in the control places stand for no key", "►◙♪⌂", "????"},
      {"a lone continuation byte is dropped",
       "a\x80\xbf"
       "b",
       "ab"},
      {"bytes that start nothing are dropped",
       "a\xc0\xc1\xf5\xff"
       "b",
       "ab"},
      {"a character broken off: the next byte counts",
       "\xc3"
       "a\xe2\x94"
       "b\xf0\x9f\x98"
       "c",
       "abc"},
      {"overlong forms, surrogates and beyond U+10FFFF", "\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80!", "!"},
      {"escape sequences amid UTF-8", "é\x1b[Dé\x1bOA\xc3\x1b[C", "\x82\x1b[D\x82\x1bOA\x1b[C"},
      {"control keys as before", "\b\x7f\t\x1b\r", "\b\x7f\t\x1b\r"},
  };
  return cases;
}

TEST(CallerCharset, InputTableThroughTheLink) {
  for (const InCase& c : inCases()) {
    {
      SocketCaller line(true);
      EXPECT_EQ(line.keys(c.typed), c.keys) << c.what << " (whole)";
    }
    {
      SocketCaller line(true);
      std::string keys;
      for (const char b : c.typed) keys += line.keys(std::string(1, b));
      EXPECT_EQ(keys, c.keys) << c.what << " (byte by byte)";
    }
    SocketCaller line(true);
    for (size_t cut = 1; cut < c.typed.size(); ++cut) {
      std::string keys = line.keys(c.typed.substr(0, cut));
      keys += line.keys(c.typed.substr(cut));
      // Every case ends on a whole character, so the next round starts afresh.
      ASSERT_EQ(keys, c.keys) << c.what << " (cut at " << cut << ")";
    }
  }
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
  EXPECT_EQ(line.keys("a\xc3"), "a");
  flushInput(line.door.run);
  EXPECT_EQ(line.keys("\xa9"
                      "b"),
            "b")
      << "the rest of the dropped character starts nothing";
}

}  // namespace
}  // namespace wishlizt
