// Telnet as a board's own listener speaks it: commands taken out of what the
// caller sends and answered, CR NUL and CR LF made one CR, 255 doubled out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace wishlizt {

namespace telnet {
inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kSe = 240;
inline constexpr uint8_t kEcho = 1;
inline constexpr uint8_t kSuppressGoAhead = 3;
}  // namespace telnet

// One side of one option. A side we asked for and that is not yet answered
// waits in WantYes, so the answer is taken as an answer and not answered again.
enum class TelnetOption : uint8_t { No, WantYes, Yes };

struct TelnetSession {
  enum class Step : uint8_t { Data, Command, Option, Sub, SubCommand };
  Step step = Step::Data;
  uint8_t verb = 0;                        // WILL, WONT, DO or DONT waiting for its option byte
  bool afterCr = false;                    // a NUL or LF next belongs to that CR
  std::array<TelnetOption, 256> ours{};    // what we do (WILL / WONT)
  std::array<TelnetOption, 256> theirs{};  // what the caller's client does (DO / DONT)
};

// What the door says first: it echoes and suppresses go-ahead, and asks the
// client to suppress go-ahead, which keeps the client in character mode.
std::string telnetOpen(TelnetSession& session);

// Takes received bytes: the caller's own bytes are appended to `data`, the
// answers the door owes the client to `replies`. Commands may be split
// across calls.
void telnetReceive(TelnetSession& session, std::string_view in, std::string& data, std::string& replies);

// The door's bytes as they go on the wire.
std::string telnetEscape(std::string_view out);

}  // namespace wishlizt
