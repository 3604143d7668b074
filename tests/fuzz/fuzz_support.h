// What the door-level fuzz targets share: a scratch folder the door runs in
// (libFuzzer keeps its own files relative to where it started), files in it,
// and the check that a run ended through exitDoor.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/local_console.h"

namespace wishlizt::fuzzing {

inline void check(bool ok) {
  if (!ok) std::abort();
}

struct WorkFolder {
  int home = -1, work = -1;
  std::string path;
};

inline WorkFolder& workFolder() {
  static WorkFolder folder;
  return folder;
}

// Makes the scratch folder, on a tmpfs where there is one (the runs write
// small files, but often, and REQ.DAT is synced at every rewrite).
inline void makeWorkFolder(const char* prefix) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  WorkFolder& f = workFolder();
  f.path = (base / (std::string(prefix) + "-XXXXXX")).string();
  check(mkdtemp(f.path.data()) != nullptr);
  f.home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  f.work = open(f.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(f.home >= 0 && f.work >= 0);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(workFolder().path, ignored);
  });
}

struct InWorkFolder {
  InWorkFolder() { check(fchdir(workFolder().work) == 0); }
  ~InWorkFolder() { check(fchdir(workFolder().home) == 0); }
  InWorkFolder(const InWorkFolder&) = delete;
  InWorkFolder& operator=(const InWorkFolder&) = delete;
};

inline void writeFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  check(out.good());
}

// exitDoor's last act on the local screen.
inline bool endedInOrder(const LocalConsole& console) {
  static const std::string kNotice = "ZYNTH WISHLIZT 1.11 Terminated";
  for (size_t i = 0; i < kNotice.size(); ++i) {
    if (console.screen().at(1, static_cast<int>(i) + 1).ch != static_cast<uint8_t>(kNotice[i])) return false;
  }
  return true;
}

}  // namespace wishlizt::fuzzing
