// ansiview: shows a screen file as the door's local screen draws it, as UTF-8
// text (trailing blanks trimmed), and with --attrs the attribute of every cell.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/cp437.h"
#include "platform/screen_buffer.h"
#include "term/screen_emulator.h"

namespace {

constexpr const char* kUsage =
    "usage: ansiview FILE [--rows N] [--attrs]\n  N: window rows, 1 to 25 (default 25)\n"
    "       ansiview --version\n";

int usageError(const std::string& why) {
  std::cerr << "ansiview: " << why << "\n" << kUsage;
  return 1;
}

bool parseRows(const std::string& text, int& rows) {
  if (text.empty() || text.size() > 2) return false;
  rows = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    rows = rows * 10 + (c - '0');
  }
  return rows >= 1 && rows <= wishlizt::kScreenRows;
}

// Leaves errno set when it fails.
bool readFile(const std::string& path, std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

std::string render(const wishlizt::ScreenBuffer& screen, int rows, bool attrs) {
  std::string out;
  for (int row = 1; row <= rows; ++row) {
    int last = wishlizt::kScreenCols;
    // Byte 0 is drawn blank too, so it is trimmed like a blank.
    while (last > 0 && (screen.at(row, last).ch == ' ' || screen.at(row, last).ch == 0)) --last;
    for (int col = 1; col <= last; ++col) out += wishlizt::cp437ToUtf8(screen.at(row, col).ch);
    out += '\n';
  }
  if (attrs) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int row = 1; row <= rows; ++row) {
      for (int col = 1; col <= wishlizt::kScreenCols; ++col) {
        const uint8_t a = screen.at(row, col).attr;
        out += kHex[a >> 4];
        out += kHex[a & 0x0F];
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  int rows = wishlizt::kScreenRows;
  bool attrs = false;
  bool havePath = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--attrs") {
      attrs = true;
    } else if (arg == "--rows") {
      if (i + 1 >= argc) return usageError("--rows needs a number");
      if (!parseRows(argv[++i], rows)) return usageError("--rows must be a number from 1 to 25");
    } else if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--version") {
      std::cout << "ansiview " << WISHLIZT_VERSION << "\n";
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option " + arg);
    } else if (havePath) {
      return usageError("only one file, please");
    } else {
      path = arg;
      havePath = true;
    }
  }
  if (!havePath) return usageError("no file given");

  std::string bytes;
  if (!readFile(path, bytes)) {
    std::cerr << "ansiview: cannot read " << path << ": " << std::strerror(errno) << "\n";
    return 1;
  }

  wishlizt::ScreenBuffer screen;
  wishlizt::LocalScreenEmulator emu;
  // The door's own settings: AVATAR interpreted locally, colour display.
  wishlizt::initLocalScreen(emu, rows);
  wishlizt::interpret(emu, screen, bytes);
  std::cout << render(screen, rows, attrs);
  return std::cout.good() ? 0 : 1;
}
