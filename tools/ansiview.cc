// ansiview: shows a screen file as the door's local screen draws it for a
// caller: in colour on a terminal, as text (with --attrs the attribute of
// every cell) elsewhere, or as a picture of the 80x25 screen.
#include <langinfo.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "input/display.h"
#include "platform/cp437.h"
#include "platform/screen_buffer.h"
#include "run/run.h"
#include "term/screen_emulator.h"

#ifndef WISHLIZT_CONSOLE_FONT
#define WISHLIZT_CONSOLE_FONT "/usr/share/consolefonts/default8x16.psf.gz"
#endif

namespace {

using wishlizt::kAnsiPcColourMap;
using wishlizt::kScreenCols;
using wishlizt::kScreenRows;
using wishlizt::ScreenBuffer;

constexpr const char* kUsage = "usage: ansiview [OPTION]... FILE\n"
                               "Shows a screen file as the door's local screen draws it for an ANSI caller:\n"
                               "in colour on a terminal, as UTF-8 text when the output is no terminal.\n"
                               "\n"
                               "  --plain       text only, UTF-8, trailing blanks trimmed\n"
                               "  --attrs       the text, then every cell's attribute in hex\n"
                               "  --colour      draw in colour even when the output is no terminal\n"
                               "  --cp437       draw the glyphs as code page 437 bytes, not in the locale's\n"
                               "                character set\n"
                               "  --avatar      read the file as an AVATAR caller's local screen does\n"
                               "  --door        as the door shows it: the hint line above it, in the door's\n"
                               "                text window of 23 rows\n"
                               "  --rows N      the text window's rows, 1 to 25 (default 25)\n"
                               "  --png FILE    write a picture of the 80x25 screen to FILE, in the PC's 16\n"
                               "                colours with an 8x16 code page 437 font\n"
                               "  --font FILE   the console font for --png (.psf or .psfu, gzipped or not;\n"
                               "                default " WISHLIZT_CONSOLE_FONT ")\n"
                               "  --version     show the version\n"
                               "  --help        show this help\n";

// Screen files are small; anything past this is no screen (/dev/zero, a
// disk image) and is not read on.
constexpr size_t kMaxBytes = 16u << 20;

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
  return rows >= 1 && rows <= kScreenRows;
}

struct Options {
  std::string path;
  int rows = kScreenRows;
  bool rowsGiven = false;
  bool plain = false;
  bool attrs = false;
  bool colour = false;
  bool cp437 = false;
  bool avatar = false;
  bool door = false;
  std::string png;
  std::string font = WISHLIZT_CONSOLE_FONT;
};

// ---- Reading: the file goes to the emulator a piece at a time, as the door
// sends it, so nothing holds more than a piece and the last bytes, which
// wait until the end is known: a SAUCE record there is not drawn, as the
// door does not send it.

enum class ReadResult { Whole, Cut, Failed };

// Leaves errno set when it fails.
ReadResult interpretFile(const std::string& path, wishlizt::LocalScreenEmulator& emu, ScreenBuffer& screen) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return ReadResult::Failed;
  std::vector<char> piece(65536);
  std::string unsent;
  size_t total = 0, n = 0;
  while (total < kMaxBytes && (n = std::fread(piece.data(), 1, std::min(piece.size(), kMaxBytes - total), f)) > 0) {
    unsent.append(piece.data(), n);
    total += n;
    if (unsent.size() > wishlizt::kSauceTail) {
      const size_t ready = unsent.size() - wishlizt::kSauceTail;
      wishlizt::interpret(emu, screen, std::string_view(unsent).substr(0, ready));
      unsent.erase(0, ready);
    }
  }
  ReadResult result = ReadResult::Whole;
  if (std::ferror(f) != 0) {
    result = ReadResult::Failed;
  } else if (total == kMaxBytes && std::fgetc(f) != EOF) {
    result = ReadResult::Cut;
  }
  // A file cut short has no end to hold a record.
  const size_t sauce = result == ReadResult::Whole ? wishlizt::sauceLength(unsent) : 0;
  wishlizt::interpret(emu, screen, std::string_view(unsent).substr(0, unsent.size() - sauce));
  const int saved = errno;
  std::fclose(f);
  errno = saved;
  return result;
}

// ---- Text and terminal output.

bool isBlank(uint8_t ch) { return ch == ' ' || ch == 0; }

enum class Glyphs { Utf8, Locale, Cp437 };

void appendGlyph(std::string& out, uint8_t ch, Glyphs glyphs);

std::string plainText(const ScreenBuffer& screen, int rows, bool attrs, Glyphs glyphs) {
  std::string out;
  for (int row = 1; row <= rows; ++row) {
    int last = kScreenCols;
    // Byte 0 is drawn blank too, so it is trimmed like a blank.
    while (last > 0 && isBlank(screen.at(row, last).ch)) --last;
    for (int col = 1; col <= last; ++col) appendGlyph(out, screen.at(row, col).ch, glyphs);
    out += '\n';
  }
  if (attrs) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int row = 1; row <= rows; ++row) {
      for (int col = 1; col <= kScreenCols; ++col) {
        const uint8_t a = screen.at(row, col).attr;
        out += kHex[a >> 4];
        out += kHex[a & 0x0F];
      }
      out += '\n';
    }
  }
  return out;
}

// A cell's glyph in the terminal's character set.
void appendGlyph(std::string& out, uint8_t ch, Glyphs glyphs) {
  switch (glyphs) {
    case Glyphs::Utf8: out += wishlizt::cp437ToUtf8(ch); return;
    case Glyphs::Cp437:
      // A terminal takes these as controls, whatever its character set.
      if (ch == 0) {
        out += ' ';
      } else if (ch < 32 || ch == 127) {
        out += '?';
      } else {
        out += static_cast<char>(ch);
      }
      return;
    case Glyphs::Locale: {
      char bytes[MB_LEN_MAX];
      std::mbstate_t state{};
      const size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(wishlizt::cp437ToUnicode(ch)), &state);
      if (n == static_cast<size_t>(-1)) {
        out += '?';
      } else {
        out.append(bytes, n);
      }
      return;
    }
  }
}

// The SGR that draws an attribute: PC colours are ANSI's with red and blue
// swapped, the bright foreground is 90-97, and bit 7 blinks.
std::string sgrOf(uint8_t attr) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  std::string sgr = "\x1b[0;" + std::to_string((fg & 8 ? 90 : 30) + kAnsiPcColourMap[static_cast<size_t>(fg & 7)]) +
                    ";" + std::to_string(40 + kAnsiPcColourMap[static_cast<size_t>(bg)]);
  if (attr & 0x80) sgr += ";5";
  return sgr + "m";
}

std::string colourText(const ScreenBuffer& screen, int rows, Glyphs glyphs) {
  std::string out;
  for (int row = 1; row <= rows; ++row) {
    // Blanks on black at the end of a row are left to the terminal.
    int last = kScreenCols;
    while (last > 0 && isBlank(screen.at(row, last).ch) && (screen.at(row, last).attr & 0xF0) == 0) --last;
    int drawn = -1;
    for (int col = 1; col <= last; ++col) {
      const wishlizt::Cell cell = screen.at(row, col);
      if (cell.attr != drawn) {
        out += sgrOf(cell.attr);
        drawn = cell.attr;
      }
      appendGlyph(out, cell.ch, glyphs);
    }
    out += drawn >= 0 ? "\x1b[0m\n" : "\n";
  }
  return out;
}

Glyphs terminalGlyphs(bool cp437) {
  if (cp437) return Glyphs::Cp437;
  std::setlocale(LC_CTYPE, "");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? Glyphs::Utf8 : Glyphs::Locale;
}

// ---- The picture.

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;
using Font = std::array<std::array<uint8_t, kGlyphHeight>, 256>;

// Reads a whole file, gzipped or not, up to `limit` bytes.
bool readMaybeGzipped(const std::string& path, std::string& bytes, size_t limit, std::string& why) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) {
    why = errno != 0 ? std::strerror(errno) : "cannot open";
    return false;
  }
  char buf[16384];
  int n = 0;
  while ((n = gzread(f, buf, sizeof buf)) > 0 && bytes.size() <= limit) bytes.append(buf, static_cast<size_t>(n));
  int code = Z_OK;
  const char* message = gzerror(f, &code);
  gzclose(f);
  if (n < 0 || (code != Z_OK && code != Z_BUF_ERROR)) {
    why = code == Z_ERRNO ? std::strerror(errno) : message;
    return false;
  }
  if (bytes.size() > limit) {
    why = "too large for a console font";
    return false;
  }
  return true;
}

uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

// The next code point of a UTF-8 text, or U+FFFD for a bad one.
char32_t nextUtf8(const std::string& b, size_t& at, size_t end) {
  const auto lead = static_cast<uint8_t>(b[at++]);
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t cp = more == 0 ? lead : lead & (0x3F >> more);
  for (; more > 0; --more) {
    if (at >= end || (static_cast<uint8_t>(b[at]) & 0xC0) != 0x80) return 0xFFFD;
    cp = cp << 6 | (static_cast<uint8_t>(b[at++]) & 0x3F);
  }
  return cp;
}

// A console font in either PSF version, 8x16. Its glyphs are found through
// its Unicode table by each code page 437 byte's code point; a font without
// a table is taken to be in code page 437 order.
bool loadFont(const std::string& path, Font& font, std::string& why) {
  std::string b;
  if (!readMaybeGzipped(path, b, 1u << 22, why)) return false;
  size_t glyphs = 0, height = 0, width = 8, start = 0, tableAt = 0;
  bool table = false, utf8 = false;
  if (b.size() >= 4 && static_cast<uint8_t>(b[0]) == 0x36 && static_cast<uint8_t>(b[1]) == 0x04) {
    const auto mode = static_cast<uint8_t>(b[2]);
    glyphs = (mode & 1) ? 512 : 256;
    height = static_cast<uint8_t>(b[3]);
    table = (mode & 6) != 0;
    start = 4;
  } else if (b.size() >= 32 && le32(b, 0) == 0x864AB572) {
    start = le32(b, 8);
    table = (le32(b, 12) & 1) != 0;
    glyphs = le32(b, 16);
    const uint32_t size = le32(b, 20);
    height = le32(b, 24);
    width = le32(b, 28);
    utf8 = true;
    if (size != height * ((width + 7) / 8)) width = 0;
  } else {
    why = "not a console font (PSF)";
    return false;
  }
  if (width != kGlyphWidth || height != kGlyphHeight) {
    why = "not an 8x16 font";
    return false;
  }
  tableAt = start + glyphs * kGlyphHeight;
  if (tableAt > b.size() || glyphs < 256) {
    why = "a font of fewer than 256 glyphs, or cut short";
    return false;
  }
  std::map<char32_t, size_t> glyphOf;
  if (table) {
    // Each glyph's code points, up to its terminator; the sequences after a
    // start mark are combinations, which no code page 437 byte needs.
    size_t at = tableAt, glyph = 0;
    bool inSequence = false;
    while (at < b.size() && glyph < glyphs) {
      char32_t cp = 0;
      if (utf8) {
        const auto lead = static_cast<uint8_t>(b[at]);
        if (lead == 0xFF || lead == 0xFE) {
          ++at;
          cp = lead == 0xFF ? 0xFFFF : 0xFFFE;
        } else {
          cp = nextUtf8(b, at, b.size());
        }
      } else {
        if (at + 1 >= b.size()) break;
        cp = static_cast<char32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
        at += 2;
      }
      if (cp == 0xFFFF) {
        ++glyph;
        inSequence = false;
      } else if (cp == 0xFFFE) {
        inSequence = true;
      } else if (!inSequence) {
        glyphOf.emplace(cp, glyph);
      }
    }
  }
  for (size_t ch = 0; ch < 256; ++ch) {
    size_t glyph = ch;
    if (table) {
      const auto found = glyphOf.find(wishlizt::cp437ToUnicode(static_cast<uint8_t>(ch)));
      const auto question = glyphOf.find(U'?');
      if (found != glyphOf.end()) {
        glyph = found->second;
      } else if (question != glyphOf.end()) {
        glyph = question->second;
      }
    }
    std::memcpy(font[ch].data(), b.data() + start + glyph * kGlyphHeight, kGlyphHeight);
  }
  return true;
}

// One pixel a byte, each a PC colour, as a 4-bit palette picture.
bool encodePng(std::FILE* f, const std::vector<uint8_t>& pixels, int width, int height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports a failure by a jump back here.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 4, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::array<png_color, 16> palette{};
  for (size_t c = 0; c < palette.size(); ++c) {
    const uint32_t rgb = wishlizt::kPcColours[c];
    palette[c] =
        png_color{static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8), static_cast<png_byte>(rgb)};
  }
  png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(png, info);
  png_set_packing(png);
  for (int y = 0; y < height; ++y) png_write_row(png, &pixels[static_cast<size_t>(y) * static_cast<size_t>(width)]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The whole 80x25 screen in the PC's colours. Blink cannot show in a picture:
// a blinking cell is drawn as it looks with its characters on.
bool writePng(const std::string& path, const ScreenBuffer& screen, const Font& font, std::string& why) {
  constexpr int kWidth = kScreenCols * kGlyphWidth, kHeight = kScreenRows * kGlyphHeight;
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight);
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      const wishlizt::Cell cell = screen.at(row, col);
      const uint8_t fg = cell.attr & 0x0F, bg = (cell.attr >> 4) & 0x07;
      for (int y = 0; y < kGlyphHeight; ++y) {
        const uint8_t bits = font[cell.ch][static_cast<size_t>(y)];
        uint8_t* out = &pixels[static_cast<size_t>(((row - 1) * kGlyphHeight + y) * kWidth + (col - 1) * kGlyphWidth)];
        for (int x = 0; x < kGlyphWidth; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
      }
    }
  }

  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  const bool written = encodePng(f, pixels, kWidth, kHeight);
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    why = written ? std::strerror(errno) : "the picture could not be written";
    std::remove(path.c_str());
    return false;
  }
  return true;
}

// ---- The command line.

// 0 when the options are read, otherwise the exit status.
int parseOptions(int argc, char** argv, Options& o, bool& done) {
  bool havePath = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (arg == "--attrs") {
      o.attrs = true;
    } else if (arg == "--plain") {
      o.plain = true;
    } else if (arg == "--colour" || arg == "--color") {
      o.colour = true;
    } else if (arg == "--cp437") {
      o.cp437 = true;
    } else if (arg == "--avatar") {
      o.avatar = true;
    } else if (arg == "--door") {
      o.door = true;
    } else if (arg == "--rows") {
      std::string rows;
      if (!value(rows)) return usageError("--rows needs a number");
      if (!parseRows(rows, o.rows)) return usageError("--rows must be a number from 1 to 25");
      o.rowsGiven = true;
    } else if (arg == "--png") {
      if (!value(o.png) || o.png.empty()) return usageError("--png needs a file name");
    } else if (arg == "--font") {
      if (!value(o.font) || o.font.empty()) return usageError("--font needs a file name");
    } else if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      done = true;
      return 0;
    } else if (arg == "--version") {
      std::cout << "ansiview " << WISHLIZT_VERSION << "\n";
      done = true;
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option " + arg);
    } else if (havePath) {
      return usageError("only one file, please");
    } else {
      o.path = arg;
      havePath = true;
    }
  }
  if (!havePath) return usageError("no file given");
  if (o.door && o.rowsGiven) return usageError("--door shows the door's own 23 rows: leave out --rows");
  if (o.plain && o.colour) return usageError("--plain and --colour exclude each other");
  if (o.door) o.rows = 23;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool done = false;
  if (const int status = parseOptions(argc, argv, o, done); status != 0 || done) return status;

  // Read the font first: a picture that cannot be drawn is known before the
  // file is read.
  Font font{};
  std::string why;
  if (!o.png.empty() && !loadFont(o.font, font, why)) {
    // The default font comes with a package the door itself does without.
    const bool missing = !std::filesystem::exists(o.font);
    std::cerr << "ansiview: cannot read the font " << o.font << ": " << why
              << (missing && o.font == WISHLIZT_CONSOLE_FONT
                      ? " (it is not installed: the console-data package has it, or --font names another)\n"
                      : " (--font names another)\n");
    return 1;
  }

  ScreenBuffer screen;
  wishlizt::LocalScreenEmulator emu;
  // The door's own settings: a colour display, the AVATAR switch on; the
  // caller's terminal is ANSI unless --avatar says otherwise.
  emu.avatarCaller = o.avatar;
  wishlizt::initLocalScreen(emu, o.rows);
  if (o.door) {
    // The hint the door sends before a file, with the line end sendLine adds.
    const wishlizt::Text hint =
        wishlizt::boardProgram().texts(wishlizt::CallerInfo{})[wishlizt::tableIndex(wishlizt::DoorText::DisplayHint)];
    wishlizt::interpret(emu, screen, hint + "\r\n");
  }
  errno = 0;
  const ReadResult read = interpretFile(o.path, emu, screen);
  if (read == ReadResult::Failed) {
    std::cerr << "ansiview: cannot read " << o.path << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  if (read == ReadResult::Cut) {
    std::cerr << "ansiview: " << o.path << " is longer than " << (kMaxBytes >> 20)
              << " MiB, no screen file is; the rest is not read\n";
  }

  if (!o.png.empty()) {
    if (!writePng(o.png, screen, font, why)) {
      std::cerr << "ansiview: cannot write " << o.png << ": " << why << "\n";
      return 1;
    }
    return 0;
  }
  const bool colour = o.colour || (!o.plain && !o.attrs && isatty(STDOUT_FILENO) == 1);
  if (colour && !o.attrs) {
    std::cout << colourText(screen, o.rows, terminalGlyphs(o.cp437));
  } else {
    // Text is UTF-8 whatever the locale, as it always was.
    std::cout << plainText(screen, o.rows, o.attrs, o.cp437 ? Glyphs::Cp437 : Glyphs::Utf8);
  }
  std::cout.flush();
  return std::cout.good() ? 0 : 1;
}
