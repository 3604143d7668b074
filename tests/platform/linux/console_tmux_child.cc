// Runs in a tmux pane for the console tests: shows a line, then reads keys
// until 'q' and writes what it decoded to the file named by argv[1]. A
// program of its own so that the test list never holds a case that only
// makes sense inside the pane.
#include <chrono>
#include <fstream>
#include <string>

#include "platform/linux/linux_platform.h"

int main(int argc, char** argv) {
  using namespace wishlizt;
  if (argc != 2) return 2;
  std::ofstream out(argv[1]);
  LinuxConsole console;
  LinuxClock clock(console);
  if (!console.startDisplay()) {
    out << "no display\n";
    return 1;
  }
  console.writeText("READY \xC9\xCD\xBB \x01", 1, 1, 0x1E);
  console.placeCursor(2, 1);
  console.present();
  std::string keys;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    // An ALT chord is held back from the ordinary reads: ask for it first.
    const bool alt = console.altHeld();
    if (!alt && !console.localKeyWaiting()) {
      clock.waitTicks(wishlizt::Ticks{1});
      continue;
    }
    const int16_t k = console.readScanKey();
    keys += (alt ? "A" : "") + std::to_string(k) + " ";
    if (k == 'q') break;
  }
  console.stopDisplay();
  out << keys << "\n";
  return 0;
}
