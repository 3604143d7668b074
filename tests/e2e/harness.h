// Runs the real door binary as a board would: in a node folder, with the
// caller on its standard streams, and plays the caller's side.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace wishlizt::e2e {

using namespace std::chrono_literals;

// A scratch node folder, removed with everything in it at the end.
class NodeFolder {
 public:
  NodeFolder();
  ~NodeFolder();
  NodeFolder(const NodeFolder&) = delete;
  NodeFolder& operator=(const NodeFolder&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  void write(const std::string& name, std::string_view bytes) const;
  std::string read(const std::string& name) const;
  // INFO.ANS, REQUEST.ANS, REQ.DAT and WISH.CFG of the demo board.
  void installDemo() const;

 private:
  std::filesystem::path dir_;
};

// A DOOR.SYS for one caller; lines end in CR LF.
std::string doorSys(std::string_view userName, int minutes = 20, std::string_view level = "10",
                    std::string_view graphics = "GR");
// REQ.DAT with rows "A1".."A11" by "Author 1".."Author 11".
std::string sampleRequests();

enum class Line { SocketPair, Pty };

class DoorProcess {
 public:
  DoorProcess(const std::filesystem::path& folder, const std::vector<std::string>& args, Line line = Line::SocketPair);
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // Reads until what arrived since the last match holds `text`; false on
  // timeout or end of stream.
  bool waitFor(std::string_view text, std::chrono::milliseconds timeout = 5s);
  void send(std::string_view bytes);
  // The caller drops the line: our end closes.
  void hangUp();
  void signal(int sig);
  // The exit status, or -1 when it has not ended within the timeout (then
  // it is killed), or 128 + signal when a signal ended it.
  int wait(std::chrono::milliseconds timeout = 5s);
  // Everything the caller has received so far.
  const std::string& received() const { return received_; }
  std::string drain(std::chrono::milliseconds quiet = 200ms);
  pid_t pid() const { return pid_; }
  const std::string& errors();

 private:
  bool readSome(std::chrono::milliseconds timeout);
  pid_t pid_ = -1;
  int fd_ = -1;
  int errFd_ = -1;
  std::string received_;
  std::string stderr_;
  size_t mark_ = 0;
  int status_ = -2;
};

}  // namespace wishlizt::e2e
