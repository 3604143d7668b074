#include "widgets/select_bar.h"

namespace wishlizt {

int16_t selectBar(DoorRun&, std::string_view, int16_t defaultIndex) { return defaultIndex; }
Text readNavKey(DoorRun&) { return {}; }

}  // namespace wishlizt
