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

#include "board/board.h"
#include "door/drop_file.h"
#include "door/startup.h"
#include "fuzz/fuzz_support.h"
#include "support/fake_platform.h"

namespace {

using namespace wishlizt::fuzzing;

using wishlizt::DoorEnd;
using wishlizt::Session;
using wishlizt::testing::FakePlatform;
using wishlizt::testing::plainKey;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  makeWorkFolder("wishlizt-dropfile-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const InWorkFolder here;
  for (const wishlizt::DropFileFormat& format : wishlizt::dropFileFormats()) {
    const std::string name(format.sampleName);
    writeFile(name, bytes);

    FakePlatform fake;
    Session run(fake.platform());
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
      check(run.dropFileKind == format.kind);
      // The record through start-up and the board: with no carrier a remote
      // caller ends at the first guard pass, a local one at the Enter waits.
      FakePlatform door;
      door.link.carrier = false;
      for (int i = 0; i < 4; ++i) door.console.press(plainKey('\r'));
      check(wishlizt::doorStart(door.platform(), {name}, wishlizt::boardProgram()) == 0);
      check(endedInOrder(door.console));
    }
    std::remove(name.c_str());
  }
  return 0;
}
