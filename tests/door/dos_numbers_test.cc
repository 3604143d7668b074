/*
 * Pins how small integers become line settings: a port number gives a device path, a flow number
 * two handshake flags, and a select number the link mode that decides the kind of line.
 */
#include "door/dos_numbers.h"

#include <gtest/gtest.h>

namespace wishlizt {
namespace {

// A port the door drives is one of the first four serial devices; any
// other number leaves the line dead rather than opening something else.
TEST(DosNumbers, ComPortsAreTheFirstFourSerialDevices) {
  const std::pair<int16_t, const char*> cases[] = {{1, "/dev/ttyS0"}, {2, "/dev/ttyS1"}, {4, "/dev/ttyS3"}, {0, ""},
                                                   {5, ""},           {-1, ""},          {0x3F8, ""}};
  for (const auto& [port, device] : cases) {
    EXPECT_EQ(comPortDevice(port), device) << port;
    // The mode alone picks the kind here: a refused port such as 5 still gives LineKind::Device,
    // only with an empty path.
    const LineSettings line = lineSettingsFor(LinkMode::Uart, port, 2);
    EXPECT_EQ(line.kind, LineKind::Device) << port;
    EXPECT_EQ(line.device, device) << port;
    EXPECT_EQ(line.speed, 0) << "the speed the board set";
  }
}

TEST(DosNumbers, FlowControlBitsAndTheOtherModes) {
  struct Case {
    int16_t flow;
    bool xonXoff, rtsCts;
  };
  // The two low bits act independently, so 3 = 1 + 2 turns on both methods.
  for (const Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, false, true}, Case{3, true, true}}) {
    const FlowControl f = flowControlOf(c.flow);
    EXPECT_EQ(f.xonXoff, c.xonXoff) << c.flow;
    EXPECT_EQ(f.rtsCts, c.rtsCts) << c.flow;
  }
  EXPECT_EQ(lineSettingsFor(LinkMode::Driver, 1, 2).kind, LineKind::Handed);
  EXPECT_EQ(lineSettingsFor(LinkMode::Local, 1, 2).kind, LineKind::None);
  // Just 0 and 1 select a remote line here; -1 and 2 both end up as Local.
  for (const auto& [select, mode] : {std::pair{int16_t{0}, LinkMode::Driver}, std::pair{int16_t{1}, LinkMode::Uart},
                                     std::pair{int16_t{-1}, LinkMode::Local}, std::pair{int16_t{2}, LinkMode::Local}})
    EXPECT_EQ(linkModeOf(select), mode) << select;
}

}  // namespace
}  // namespace wishlizt
