// A drop file handed to readDropFile on the fake platform, from bytes a test
// made: how the read ended, what it wrote in the sysop's log and whether
// anything reached standard error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "door/drop_file.h"
#include "support/door_fixture.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"

namespace wishlizt::testing {

struct DropFileRead {
  FakePlatform fake;
  Session run{fake.platform()};
  int status = -1;     // -1 when readDropFile returned
  std::string errors;  // the log's lines, each ending in a line feed
  std::string stderrText;
};

// Reads the bytes as a drop file named `name` in a fresh folder.
inline void readAs(DropFileRead& r, std::string_view bytes, const std::string& name) {
  TempFolder folder;
  r.run.commandLine = folder.write(name, bytes);
  ::testing::internal::CaptureStderr();
  r.status = endStatus(r.run, [&] { readDropFile(r.run); });
  r.stderrText = ::testing::internal::GetCapturedStderr();
  r.errors = r.fake.log.text();
}

// The CR LF ended bytes with line n (1-based) replaced.
inline std::string withLine(std::string bytes, int n, std::string_view value) {
  size_t start = 0;
  for (int k = 1; k < n; ++k) start = bytes.find('\n', start) + 1;
  return bytes.replace(start, bytes.find('\r', start) - start, value);
}

}  // namespace wishlizt::testing
