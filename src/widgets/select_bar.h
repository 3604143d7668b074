// A row of items with a bracketed highlight, and the decoding of the caller's
// cursor sequences into local extended keys.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/session.h"

namespace wishlizt {

inline const Text keyUp{'\0', '\x48'};
inline const Text keyDown{'\0', '\x50'};
inline const Text keyRight{'\0', '\x4D'};
inline const Text keyLeft{'\0', '\x4B'};
inline const Text keyHome{'\0', '\x47'};
inline const Text keyEnd{'\0', '\x4F'};
inline const Text keyDelete{'\0', '\x53'};

int16_t selectBar(Session& run, std::string_view itemsText, int16_t defaultIndex);
Text readNavKey(Session& run);

}  // namespace wishlizt
