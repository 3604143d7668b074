/*
 * Turns a DOS board's link choice, port number and flow bits into line settings; lineSettingsFor
 * uses the port and flow helpers for the Uart mode alone.
 */
#include "door/dos_numbers.h"

namespace wishlizt {

LinkMode linkModeOf(int16_t linkSelect) {
  switch (linkSelect) {
    case 0: return LinkMode::Driver;
    case 1: return LinkMode::Uart;
    default: return LinkMode::Local;
  }
}

std::string comPortDevice(int16_t port) {
  // Port 1 gives /dev/ttyS0 and port 4 gives /dev/ttyS3.
  if (port < 1 || port > 4) return {};
  return "/dev/ttyS" + std::to_string(port - 1);
}

FlowControl flowControlOf(int16_t flowControl) {
  // Other bits are ignored: 3 sets both, 4 neither.
  return FlowControl{.xonXoff = (flowControl & 1) != 0, .rtsCts = (flowControl & 2) != 0};
}

LineSettings lineSettingsFor(LinkMode mode, int16_t port, int16_t flowControl) {
  switch (mode) {
    case LinkMode::Driver: return LineSettings{.kind = LineKind::Handed};
    case LinkMode::Uart:
      return LineSettings{.kind = LineKind::Device, .device = comPortDevice(port), .flow = flowControlOf(flowControl)};
    case LinkMode::Local: break;
  }
  return LineSettings{};
}

}  // namespace wishlizt
