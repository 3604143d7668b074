// Both ends of a Linux link under test: the caller's descriptor, read and
// written directly, and the door's side as the door reads it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/linux/linux_platform.h"

namespace wishlizt::testing {

// A connected pair of stream sockets: fd[0] the door's line, fd[1] the
// caller's end, both closed when it goes.
struct SocketPair {
  int fd[2] = {-1, -1};
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~SocketPair() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
  void closePeer() {
    ::close(fd[1]);
    fd[1] = -1;
  }
};

// Both ends of a TCP connection on the loopback. The door's end is left
// to be inherited, for a door started as a process.
struct TcpPair {
  int door = -1, caller = -1;
  TcpPair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size), 0);
    caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    door = ::accept4(listener, nullptr, nullptr, 0);
    ::close(listener);
  }
  ~TcpPair() {
    if (door >= 0) ::close(door);
    closeCaller();
  }
  TcpPair(const TcpPair&) = delete;
  TcpPair& operator=(const TcpPair&) = delete;
  void closeCaller() {
    if (caller >= 0) ::close(caller);
    caller = -1;
  }
};

// Bytes written as numbers, for telnet commands and other non-text.
inline std::string byteString(std::initializer_list<int> bytes) {
  std::string s;
  for (int x : bytes) s += static_cast<char>(x);
  return s;
}

// The line the board handed over: the link's own descriptors, or the one
// it adopted.
inline void openOnStreams(LinuxLink& link) { link.open(LineSettings{.kind = LineKind::Handed}); }

inline void writeAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads until `n` bytes came, EOF, or a few seconds passed; a chunk that
// brings more than `n` is kept whole, so bytes nobody expected show.
inline std::string readPeer(int fd, size_t n) {
  std::string got;
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    char buf[512];
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

// What `fd` has, read until nothing more arrives within `ms` milliseconds
// (0: what is there now).
inline std::string readFor(int fd, int ms) {
  std::string got;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// What the door's side takes from the link until `n` bytes, the line's end
// or a few seconds.
inline std::string readLink(LinuxLink& link, size_t n) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
    if (link.bytesWaiting()) {
      got.push_back(static_cast<char>(link.readByte()));
      continue;
    }
    if (link.inputFd() < 0) break;
    pollfd p{link.inputFd(), POLLIN, 0};
    poll(&p, 1, 50);
  }
  return got;
}

}  // namespace wishlizt::testing
