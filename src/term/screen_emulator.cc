#include "term/screen_emulator.h"

namespace wishlizt {

void initLocalScreen(LocalScreenEmulator&, int) {}
void interpret(LocalScreenEmulator&, ScreenBuffer&, std::string_view) {}
void clearWindow(LocalScreenEmulator&, ScreenBuffer&) {}

}  // namespace wishlizt
