// Any file under each drop-file kind's name: readDropFile gives a caller
// record or ends with a report, never a fault; and a door started on that
// record ends in order (exitDoor, not the error trap).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "door/drop_file.h"
#include "door/startup.h"
#include "support/fake_platform.h"

namespace {

using wishlizt::DoorEnd;
using wishlizt::DoorRun;
using wishlizt::testing::FakePlatform;
using wishlizt::testing::plainKey;

// One name per kind, in kind order.
constexpr const char* kNames[] = {"DORINFO1.DEF", "DOOR.SYS",    "INFO.BBS",  "CALLINFO.BBS", "SFDOORS.DAT",
                                  "CHAIN.TXT",    "PCBOARD.SYS", "DOBBS.BAT", "DOOR32.SYS"};
constexpr int kKinds = static_cast<int>(std::size(kNames));

void check(bool ok) {
  if (!ok) std::abort();
}

// The door works in its current folder; libFuzzer reads its corpus and
// writes its findings relative to the one it was started in.
int gHome = -1, gWork = -1;
std::string gWorkPath;
struct InWorkFolder {
  InWorkFolder() { check(fchdir(gWork) == 0); }
  ~InWorkFolder() { check(fchdir(gHome) == 0); }
  InWorkFolder(const InWorkFolder&) = delete;
  InWorkFolder& operator=(const InWorkFolder&) = delete;
};

void writeFile(const char* name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  check(out.good());
}

// exitDoor's last act on the local screen.
bool endedInOrder(const FakePlatform& fake) {
  static const std::string kNotice = "ZYNTH WISHLIZT 1.11 Terminated";
  for (size_t i = 0; i < kNotice.size(); ++i) {
    if (fake.console.screen().at(1, static_cast<int>(i) + 1).ch != static_cast<uint8_t>(kNotice[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A tmpfs where there is one: the runs write nothing big, but often.
  std::error_code ec;
  std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  std::string dir = (base / "wishlizt-dropfile-fuzz-XXXXXX").string();
  check(mkdtemp(dir.data()) != nullptr);
  gHome = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  gWork = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(gHome >= 0 && gWork >= 0);
  gWorkPath = dir;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(gWorkPath, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const InWorkFolder here;
  for (int kind = 1; kind <= kKinds; ++kind) {
    const char* name = kNames[kind - 1];
    writeFile(name, bytes);

    FakePlatform fake;
    DoorRun run(fake.platform());
    run.commandLine = name;
    bool read = false;
    try {
      wishlizt::readDropFile(run);
      read = true;
    } catch (const DoorEnd& end) {
      // Only a file that cannot give what its kind needs ends here, and
      // that is reported with status 1.
      check(end.status == 1);
    }
    if (read) {
      check(run.dropFileKind == kind);
      // The record through start-up and the board: with no carrier a remote
      // caller ends at the first guard pass, a local one at the Enter waits.
      FakePlatform door;
      door.link.carrier = false;
      for (int i = 0; i < 4; ++i) door.console.press(plainKey('\r'));
      check(wishlizt::doorStart(door.platform(), {name}) == 0);
      check(endedInOrder(door));
    }
    std::remove(name);
  }
  return 0;
}
