// The telnet codec as tables: what the caller's client sends, what reaches
// the door and what the door answers; each row whole, byte by byte and split
// at every offset.
#include "platform/linux/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/link_io.h"

namespace wishlizt {
namespace {

using testing::byteString;

// Plain ints, because byteString takes a list of ints and narrows each one to a char; 255 goes in
// as the byte FF.
constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr int NOP = 241, GA = 249, AYT = 246, ECHO_OPT = 1, SGA = 3, TTYPE = 24, NAWS = 31, BINARY = 0;

// `data` and `replies` are what telnetReceive must have produced once all of `in` is taken. The
// bytes telnetOpen returns do not count in `replies`, because run drops them.
struct Row {
  const char* what;
  bool opened;  // the door has made its offers first, as the link does
  std::string in, data, replies;
};

const std::vector<Row>& rows() {
  // Input with a zero byte goes through byteString, since a std::string made from a plain literal
  // ends at the first NUL. The literal with \xFF is broken in two because the b after it would be
  // read as one more hex digit.
  static const std::vector<Row> r = {
      {"plain text", true, "Hello", "Hello", ""},
      {"high bytes pass", true, "\x80\xB0\xFE", "\x80\xB0\xFE", ""},
      {"a lone NUL passes", true, byteString({'a', 0, 'b'}), byteString({'a', 0, 'b'}), ""},
      {"IAC IAC is one 255", true, byteString({'a', IAC, IAC, 'b'}),
       "a\xFF"
       "b",
       ""},
      {"CR NUL is one CR", true, byteString({'x', '\r', 0, 'y'}), "x\ry", ""},
      {"CR LF is one CR", true, "x\r\ny", "x\ry", ""},
      {"a bare CR stays", true, "x\ry", "x\ry", ""},
      {"CR CR LF", true, "\r\r\n", "\r\r", ""},
      {"the pair survives a command", true, byteString({'\r', IAC, NOP, '\n'}), "\r", ""},
      {"a 255 after CR is no pair", true, byteString({'\r', IAC, IAC, '\n'}), "\r\xFF\n", ""},
      {"plain commands are taken out", true, byteString({'a', IAC, NOP, IAC, GA, IAC, AYT, 'b'}), "ab", ""},
      {"answers to our offers are not answered", true, byteString({IAC, DO, ECHO_OPT, IAC, DO, SGA, IAC, WILL, SGA}),
       "", ""},
      {"a repeated request changes nothing", true, byteString({IAC, DO, ECHO_OPT, IAC, DO, ECHO_OPT}), "", ""},
      {"terminal type is refused", true, byteString({IAC, DO, TTYPE}), "", byteString({IAC, WONT, TTYPE})},
      {"window size is refused", true, byteString({IAC, WILL, NAWS}), "", byteString({IAC, DONT, NAWS})},
      {"binary is refused both ways", true, byteString({IAC, DO, BINARY, IAC, WILL, BINARY}), "",
       byteString({IAC, WONT, BINARY, IAC, DONT, BINARY})},
      {"the client may not echo", true, byteString({IAC, WILL, ECHO_OPT}), "", byteString({IAC, DONT, ECHO_OPT})},
      {"a refused offer is not answered", true, byteString({IAC, DONT, ECHO_OPT, IAC, WONT, SGA}), "", ""},
      {"echo given up and taken again", true, byteString({IAC, DO, ECHO_OPT, IAC, DONT, ECHO_OPT, IAC, DO, ECHO_OPT}),
       "", byteString({IAC, WONT, ECHO_OPT, IAC, WILL, ECHO_OPT})},
      {"a refusal of what is off is not answered", true, byteString({IAC, DONT, TTYPE, IAC, WONT, NAWS}), "", ""},
      {"subnegotiation is taken out", true, byteString({'a', IAC, SB, TTYPE, 0, 'x', 't', IAC, SE, 'b'}), "ab", ""},
      {"IAC IAC inside it too", true, byteString({IAC, SB, NAWS, 0, IAC, IAC, 0, 25, IAC, SE, 'c'}), "c", ""},
      {"an unclosed one ends at the next command", true, byteString({IAC, SB, TTYPE, 'x', IAC, NOP, 'c'}), "c", ""},
      {"the client asks first", false, byteString({IAC, DO, ECHO_OPT, IAC, DO, SGA, IAC, WILL, SGA}), "",
       byteString({IAC, WILL, ECHO_OPT, IAC, WILL, SGA, IAC, DO, SGA})},
  };
  return r;
}

struct Out {
  std::string data, replies;
};

// One session takes all the pieces, so a CR, an IAC or a half-read command at the end of one piece
// has to be remembered in it for the next. telnetReceive has to append to both strings, since they
// gather the result of the whole row.
Out run(const Row& row, const std::vector<std::string>& pieces) {
  TelnetSession s;
  // Decides whether a request is an answer: DO ECHO_OPT after the offers draws no reply, while in
  // a fresh session it draws WILL ECHO_OPT.
  if (row.opened) telnetOpen(s);
  Out out;
  for (const std::string& p : pieces) telnetReceive(s, p, out.data, out.replies);
  return out;
}

void expectRow(const Row& row, const std::vector<std::string>& pieces, const std::string& how) {
  const Out out = run(row, pieces);
  EXPECT_EQ(out.data, row.data) << row.what << " " << how;
  EXPECT_EQ(out.replies, row.replies) << row.what << " " << how;
}

TEST(TelnetReceive, Rows) {
  for (const Row& row : rows()) {
    expectRow(row, {row.in}, "whole");
    std::vector<std::string> bytes;
    for (char c : row.in) bytes.emplace_back(1, c);
    expectRow(row, bytes, "byte by byte");
    // Starts at 1 and stops before the size, so both parts hold at least one byte; IAC DO TTYPE is
    // cut after 1 and after 2.
    for (size_t at = 1; at < row.in.size(); ++at) {
      expectRow(row, {row.in.substr(0, at), row.in.substr(at)}, "split at " + std::to_string(at));
    }
  }
}

TEST(TelnetOpen, OffersEchoAndSuppressGoAhead) {
  TelnetSession s;
  EXPECT_EQ(telnetOpen(s), byteString({IAC, WILL, ECHO_OPT, IAC, WILL, SGA, IAC, DO, SGA}));
}

// Two doors on one line: if either answered an answer, this would never go quiet.
TEST(TelnetOpen, TwoPeersSettle) {
  // Both sides offer at once. In the first round each takes the other's SGA bytes as answers to
  // its own and refuses the echo with DONT ECHO_OPT; in the second those refusals draw nothing, so
  // the loop ends with rounds at 2.
  TelnetSession a, c;
  std::string toC = telnetOpen(a);
  std::string toA = telnetOpen(c);
  int rounds = 0;
  for (; rounds < 10 && !(toA.empty() && toC.empty()); ++rounds) {
    std::string data, fromA, fromC;
    telnetReceive(c, toC, data, fromC);
    telnetReceive(a, toA, data, fromA);
    EXPECT_EQ(data, "");
    // Handed over after both have read, so a reply made in this round is read in the next.
    toC = fromA;
    toA = fromC;
  }
  EXPECT_LT(rounds, 3);
  EXPECT_EQ(a.ours[SGA], TelnetOption::Yes);
  EXPECT_EQ(a.theirs[SGA], TelnetOption::Yes);
  EXPECT_EQ(a.ours[ECHO_OPT], TelnetOption::No) << "each refuses the other's echo";
}

TEST(TelnetEscape, Doubles255Only) {
  EXPECT_EQ(telnetEscape(""), "");
  EXPECT_EQ(telnetEscape("plain\r\n"), "plain\r\n");
  // Three 255s among five bytes make eight bytes.
  EXPECT_EQ(telnetEscape(byteString({'a', IAC, 'b', IAC, IAC})), byteString({'a', IAC, IAC, 'b', IAC, IAC, IAC, IAC}));
  EXPECT_EQ(telnetEscape(byteString({0, 254, 13})), byteString({0, 254, 13}));
}

}  // namespace
}  // namespace wishlizt
