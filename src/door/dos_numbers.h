// The caller's line as a DOS-era board's settings and drop files number it,
// in the terms the platform takes. Start-up asks here and nowhere else, so
// nothing below door/ knows a COM port or a FOSSIL driver. The port's
// interrupt line has no counterpart: the kernel owns it.
#pragma once

#include <cstdint>
#include <string>

#include "door/session.h"
#include "platform/serial_link.h"

namespace wishlizt {

// initDoor's linkSelect once the probe has run: 0 a (FOSSIL) driver holds
// the line, 1 the door drives the port itself, anything else local mode.
LinkMode linkModeOf(int16_t linkSelect);

// COM1 to COM4 are the first four serial devices; any other port number
// (a DOS base address, say) names none.
std::string comPortDevice(int16_t port);

// The bits of the board's flow control: 1 XON/XOFF, 2 RTS/CTS.
FlowControl flowControlOf(int16_t flowControl);

// What the link opens: the line the board handed over where a driver holds
// it, the port's device (at the speed it has) where the door drives it,
// nothing in local mode.
LineSettings lineSettingsFor(LinkMode mode, int16_t port, int16_t flowControl);

}  // namespace wishlizt
