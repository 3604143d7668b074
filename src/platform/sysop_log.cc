/*
 * Builds the text of a sysop's log line and probes a Unix socket for a listening logger. sysopLine
 * converts the caller's name through callerText but appends `what` unchanged, so caller text
 * inside it must be converted beforehand. The probe leaves `why` untouched on success.
 */
#include "platform/sysop_log.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>

#include "platform/cp437.h"

namespace wishlizt {

std::string sysopLine(std::string_view node, std::string_view caller, std::string_view what) {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  std::string line = "board " + (ec ? std::string("(folder unknown)") : here.string());
  if (!node.empty()) line += ", node " + std::string(node);
  if (!caller.empty()) line += ", caller " + callerText(caller);
  line += ": ";
  line += what;
  return line;
}

std::string callerText(std::string_view cp437) {
  std::string out;
  // Only a starting size: 0x82 (é) becomes two bytes in UTF-8.
  out.reserve(cp437.size());
  for (const char ch : cp437) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) {
      out += ch;
    } else {
      appendCp437AsUtf8(b, out);
    }
  }
  return out;
}

bool systemLogListens(const std::string& path, std::string& why) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (!S_ISSOCK(st.st_mode)) {
    why = "not a socket";
    return false;
  }
  sockaddr_un addr{};
  // An equal length is refused too: copy() adds no terminator, so the zeroed array must keep one
  // byte spare.
  if (path.size() >= sizeof addr.sun_path) {
    why = "its path is too long for a socket";
    return false;
  }
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, path.size());
  for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      why = std::strerror(errno);
      return false;
    }
    // A connect sends nothing: the daemon hears no line from it.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    // Saved before close(), which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (connected) return true;
    // EPROTOTYPE means the socket is of another type, so the next type is tried; other errors are
    // final.
    if (error != EPROTOTYPE) {
      why = error == ECONNREFUSED ? "nobody listens on it" : std::strerror(error);
      return false;
    }
  }
  // Reached when both types gave EPROTOTYPE, as a SOCK_SEQPACKET listener would.
  why = "nobody listens on it";
  return false;
}

}  // namespace wishlizt
