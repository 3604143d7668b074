/*
 * Runs multitasker detection and the idle release against a fake host that records each interrupt
 * asked for. Detection leaves its code in the state, and the release picks its interrupt from that
 * code, so the tests check the two together. The order of the recorded probes counts as much as
 * the result, because detection stops at the first host that answers.
 */
#include "platform/multitasker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/startup.h"
#include "support/fake_platform.h"

namespace wishlizt {
namespace {

using testing::FakeClock;
using testing::FakeServices;
using Host = FakeServices::Host;

TEST(Multitasker, DetectionOrderAndReleaseCall) {
  struct Case {
    Host host;
    MultitaskerCode code;
    const char* tag;
    std::vector<std::string> probes;
    std::vector<std::string> release;  // the interrupt of one idle pass
  };
  // Plain DOS and OS/2 see the same three probes, so the answer to the last one tells them apart.
  // DOS has no release interrupt, yet its passes must still yield. Labels are padded on the left
  // to six characters.
  const Case cases[] = {
      {Host::Dos, 0, " (DOS)", {"int 2F ax=1600", "int 15 ax=1022", "int 21 ax=3001"}, {}},
      {Host::Windows, 1, " (WIN)", {"int 2F ax=1600"}, {"int 2F ax=1680"}},
      // Windows is asked first, so a host that answers both is Windows.
      {Host::WindowsAndDesqView, 1, " (WIN)", {"int 2F ax=1600"}, {"int 2F ax=1680"}},
      {Host::DesqView, 2, "  (DV)", {"int 2F ax=1600", "int 15 ax=1022"}, {"int 15 ax=1000"}},
      {Host::Os2v10, 5, "(OS/2)", {"int 2F ax=1600", "int 15 ax=1022", "int 21 ax=3001"}, {"int 28 ax=0000"}},
      {Host::Os2v20, 5, "(OS/2)", {"int 2F ax=1600", "int 15 ax=1022", "int 21 ax=3001"}, {"int 28 ax=0000"}},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    FakeServices services(clock);
    services.host = c.host;
    Multitasker state;
    EXPECT_EQ(detectMultitasker(services, state), c.code);
    EXPECT_EQ(state.releaseMethod, c.code);
    EXPECT_EQ(multitaskerLabel(c.code), c.tag);
    EXPECT_EQ(services.calls, c.probes) << c.tag;

    // Start-up asks twice; both answers agree.
    Multitasker again;
    EXPECT_EQ(detectMultitasker(services, again), c.code);

    // Both detections have added their probes to the list, so it is emptied before the release
    // calls are compared. `yields` is not reset: a count of 2 also shows that detection does not
    // yield.
    services.calls.clear();
    releaseTimeSlice(services, state);
    releaseTimeSlice(services, state);
    std::vector<std::string> twice = c.release;
    twice.insert(twice.end(), c.release.begin(), c.release.end());
    EXPECT_EQ(services.calls, twice) << "one release call per pass: " << c.tag;
    EXPECT_EQ(services.yields, 2) << "the host gets the processor back on every pass";
  }
}

TEST(Multitasker, PcmReleaseCall) {
  // No detection reports code 4; its release call is still the one of the table.
  FakeClock clock;
  FakeServices services(clock);
  Multitasker state{.releaseMethod = 4};
  releaseTimeSlice(services, state);
  EXPECT_EQ(services.calls, std::vector<std::string>{"int 38 ax=0703"});
}

}  // namespace
}  // namespace wishlizt
