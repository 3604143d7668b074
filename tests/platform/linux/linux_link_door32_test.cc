// The Linux link on a descriptor a DOOR32.SYS names: a TCP socket spoken to
// in telnet, a serial line taken as it is, and every handle that falls back.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/linux_platform.h"
#include "support/link_io.h"

namespace wishlizt {
namespace {

using testing::byteString;
using testing::openOnStreams;
using testing::readLink;
using testing::readPeer;
using testing::TcpPair;
using testing::writeAll;

// Byte values from the telnet protocol: IAC introduces a command, and the last three name options.
constexpr int IAC = 255, DO = 253, WONT = 252, WILL = 251, ECHO_OPT = 1, SGA = 3, TTYPE = 24;
// Nine bytes, three offers of three bytes each. Tests read exactly this many from the caller's end
// before anything else, so that later reads start on the call's own data.
const std::string kGreeting = byteString({IAC, WILL, ECHO_OPT, IAC, WILL, SGA, IAC, DO, SGA});

// Descriptors that carry nobody, for the link's standard streams.
struct NullStreams {
  int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ~NullStreams() {
    ::close(in);
    ::close(out);
  }
};

TEST(LinuxLinkAdopted, TelnetSocketCarriesTheCall) {
  TcpPair tcp;
  NullStreams streams;
  LinuxLink link(streams.in, streams.out);
  EXPECT_FALSE(link.streamsCarryCaller());
  EXPECT_EQ(link.adoptHandle(2, tcp.door), "");
  EXPECT_EQ(link.adoptedFd(), tcp.door);
  EXPECT_TRUE(link.streamsCarryCaller()) << "the probe finds the board holding the line";
  EXPECT_TRUE(fcntl(tcp.door, F_GETFD) & FD_CLOEXEC) << "a sysop's shell must not inherit the caller";
  openOnStreams(link);
  EXPECT_EQ(readPeer(tcp.caller, kGreeting.size()), kGreeting);

  // The client's answers to the offers, a question of its own, a 255 and
  // Enter as CR NUL.
  writeAll(tcp.caller, byteString({IAC, DO, ECHO_OPT, IAC, DO, SGA, IAC, DO, TTYPE, 'a', IAC, IAC, 'b', '\r', 0, 'c'}));
  EXPECT_EQ(readLink(link, 5), "a\xFF"
                               "b\rc");
  EXPECT_EQ(readPeer(tcp.caller, 3), byteString({IAC, WONT, TTYPE})) << "only the unknown option is answered";

  link.sendString("x\xFFy");
  EXPECT_EQ(readPeer(tcp.caller, 4), "x\xFF\xFFy");
  // Pieces escaped alone or together: each 255 doubled, nothing else.
  const std::string pieces = "p\xFFq\xFFr";
  const size_t sent = link.sendPieces(pieces, 2);
  std::string escaped;
  for (const char c : pieces.substr(0, sent)) escaped += c == '\xFF' ? "\xFF\xFF" : std::string(1, c);
  EXPECT_EQ(readPeer(tcp.caller, escaped.size()), escaped);
  EXPECT_EQ(link.carrierLost(), 0);
  link.close();
  writeAll(tcp.caller, "z");
  EXPECT_EQ(readPeer(tcp.door, 1), "z") << "close leaves the caller online";
}

// Escaped pieces gathered at one call, on a line that keeps filling up:
// what the line did not take is sent again, so every piece arrives once,
// each 255 doubled.
TEST(LinuxLinkAdopted, EscapedPiecesOnAFullLineArriveOnce) {
  // A local stream socket, whose small buffer the line fills at once.
  testing::SocketPair line;
  const int door = line.fd[0], caller = line.fd[1];
  const int small = 4096;
  setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  NullStreams streams;
  LinuxLink link(streams.in, streams.out);
  ASSERT_EQ(link.adoptHandle(2, door), "");
  openOnStreams(link);
  ASSERT_EQ(readPeer(caller, kGreeting.size()), kGreeting);
  std::string text, escaped;
  for (int i = 0; i < 6000; ++i) {
    std::string piece = "\xFF" + std::to_string(i) + (i % 3 ? "\xFF" : "");
    piece.resize(12, '.');
    text += piece;
  }
  for (const char c : text) escaped += c == '\xFF' ? "\xFF\xFF" : std::string(1, c);
  std::string got;
  for (size_t at = 0; at < text.size();) {
    at += link.sendPieces(std::string_view(text).substr(at), 12);
    link.bytesWaiting();  // the door's key check after each call
    for (int i = 0; i < 2000 && link.full(); ++i) {
      got += testing::readFor(caller, 1);
      link.sendHeld();
    }
  }
  for (int i = 0; i < 200 && link.outputHeld() > 0; ++i) {
    got += testing::readFor(caller, 1);
    link.sendHeld();
  }
  got += readPeer(caller, escaped.size() - got.size());
  EXPECT_EQ(got.size(), escaped.size());
  EXPECT_TRUE(got == escaped) << "every piece once, in order";
  link.close();
}

TEST(LinuxLinkAdopted, SerialLineIsTakenAsItIs) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  NullStreams streams;
  LinuxLink link(streams.in, streams.out);
  // Comm type 1 is serial, where no telnet layer may touch the bytes in either direction.
  link.adoptHandle(1, slave);
  openOnStreams(link);
  link.sendString("\xFF\r\n");
  EXPECT_EQ(readPeer(master, 3), "\xFF\r\n") << "no greeting, no doubling";
  writeAll(master, byteString({IAC, DO, 1, '\r', 0}));
  // Telnet decoding would drop the first three bytes and the NUL, leaving one byte of the five.
  EXPECT_EQ(readLink(link, 5), byteString({IAC, DO, 1, '\r', 0}));
  link.close();
  ::close(master);
  ::close(slave);
}

TEST(LinuxLinkAdopted, AnyOtherHandleLeavesTheStandardStreams) {
  TcpPair tcp;
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  // This is a socket, but of the wrong type, so a check that merely asks whether the handle is a
  // socket would let it through.
  const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  NullStreams streams;
  // Duplicating and then closing gives a number that names nothing. It is made after the other
  // descriptors so that none of them takes the number again.
  const int closed = dup(null);
  ::close(closed);
  struct Case {
    const char* what;
    int commType, handle;
    const char* why;  // what adoptHandle answers; "" for the local comm type, which hands nothing over
  };
  const Case cases[] = {
      {"no handle", 2, -1, "handle -1 is not an open descriptor"},
      {"a closed descriptor", 2, closed, "is not an open descriptor"},
      {"telnet on a pipe", 2, pipeFds[0], "is not a stream socket"},
      {"telnet on a datagram socket", 2, udp, "is not a stream socket"},
      {"a local comm type", 0, tcp.door, ""},
      {"an unknown comm type", 3, tcp.door, "comm type 3 is neither serial nor telnet"},
      {"serial on a read-only pipe", 1, pipeFds[0], "is not open for reading and writing"},
      {"serial on /dev/null", 1, null, "is /dev/null"},
  };
  for (const Case& c : cases) {
    LinuxLink link(streams.in, streams.out);
    const std::string why = link.adoptHandle(c.commType, c.handle);
    // An empty reason needs an exact comparison, because find("") succeeds on any string and would
    // prove nothing.
    if (*c.why == '\0') {
      EXPECT_EQ(why, "") << c.what;
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    }
    EXPECT_EQ(link.adoptedFd(), -1) << c.what;
    EXPECT_FALSE(link.streamsCarryCaller()) << c.what;
    openOnStreams(link);
    // After a refusal the link must still open, and on the streams it was constructed with.
    EXPECT_EQ(link.inputFd(), streams.in) << c.what;
  }
  pollfd quiet{tcp.caller, POLLIN, 0};
  // A greeting byte or a closed connection would both make the caller's end readable, so a poll
  // that times out rules out both.
  EXPECT_EQ(poll(&quiet, 1, 100), 0) << "nothing was said on the socket";
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  ::close(udp);
  ::close(null);
}

TEST(LinuxLinkAdopted, CarrierLossOnTheSocket) {
  enum class How { Closed, Reset, WriteFails };
  for (How how : {How::Closed, How::Reset, How::WriteFails}) {
    TcpPair tcp;
    NullStreams streams;
    LinuxLink link(streams.in, streams.out);
    link.adoptHandle(2, tcp.door);
    openOnStreams(link);
    ASSERT_EQ(readPeer(tcp.caller, kGreeting.size()), kGreeting);
    if (how == How::Reset) {
      // A linger time of zero makes close send a reset instead of an orderly end of stream.
      const linger abort{1, 0};
      setsockopt(tcp.caller, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    tcp.closeCaller();
    if (how == How::WriteFails) {
      // A peer that has gone answers the first write with a reset; the
      // next one fails.
      const std::string big(1 << 16, 'x');
      // The loop stops as soon as the link gives up its descriptor; four rounds of 65536 bytes
      // leave room for the reset to arrive between writes.
      for (int i = 0; i < 4 && link.inputFd() >= 0; ++i) link.sendString(big);
    } else {
      readLink(link, 1);
    }
    // This must come before carrierLost, which could notice the loss by itself and hide a read or
    // write that failed to record it.
    EXPECT_EQ(link.inputFd(), -1) << static_cast<int>(how) << ": noticed without asking for the carrier";
    EXPECT_EQ(link.carrierLost(), 1) << static_cast<int>(how);
  }
}

TEST(LinuxLinkAdopted, DroppingDtrHangsTheSocketUp) {
  TcpPair tcp;
  NullStreams streams;
  LinuxLink link(streams.in, streams.out);
  link.adoptHandle(2, tcp.door);
  openOnStreams(link);
  // The greeting has to be taken off the socket first, or the final read would return one of its
  // bytes instead of 0.
  readPeer(tcp.caller, kGreeting.size());
  link.setDtr(0);
  EXPECT_EQ(link.carrierLost(), 1);
  char c;
  EXPECT_EQ(::read(tcp.caller, &c, 1), 0) << "the caller sees the call end";
}

}  // namespace
}  // namespace wishlizt
