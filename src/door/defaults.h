// The library's own texts and settings: what a door gets for every entry it
// leaves alone. A program starts from these and changes entries by name.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "door/session.h"
#include "run/run.h"

namespace wishlizt {

// The status banner (entry 24) until a program sets its title.
inline constexpr std::string_view kLibraryBanner = " Wishlizt door library 1.11";

// The caller's own entries (name, location, link, port, graphics, minutes)
// are taken from `caller`, as is the chat greeting's name.
DoorTexts defaultDoorTexts(const CallerInfo& caller);
DoorSettings defaultDoorSettings();

inline Text& entry(DoorTexts& texts, DoorText which) { return texts[tableIndex(which)]; }
inline const Text& entry(const DoorTexts& texts, DoorText which) { return texts[tableIndex(which)]; }
inline int16_t& entry(DoorSettings& settings, DoorSetting which) { return settings[tableIndex(which)]; }
inline int16_t entry(const DoorSettings& settings, DoorSetting which) { return settings[tableIndex(which)]; }

}  // namespace wishlizt
