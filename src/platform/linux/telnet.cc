// The telnet codec: a state machine over bytes, without I/O. An option
// already where the client asks it to be is never answered, and an answer to
// our own offer is taken silently, so two peers cannot answer each other's
// answers for ever.
#include "platform/linux/telnet.h"

namespace wishlizt {

namespace {

using namespace telnet;

char byteOf(uint8_t b) { return static_cast<char>(b); }

void say(std::string& replies, uint8_t verb, uint8_t option) {
  replies += byteOf(kIac);
  replies += byteOf(verb);
  replies += byteOf(option);
}

bool weOffer(uint8_t option) { return option == kEcho || option == kSuppressGoAhead; }
bool weAccept(uint8_t option) { return option == kSuppressGoAhead; }

// One side of one option asked to start or stop: `agree` is whether the door
// goes along with a start, `yes`/`no` the verbs it answers with.
void answer(TelnetOption& state, bool start, bool agree, uint8_t yes, uint8_t no, uint8_t option,
            std::string& replies) {
  if (start) {
    if (state == TelnetOption::Yes) return;
    if (state == TelnetOption::WantYes) {
      state = TelnetOption::Yes;  // the answer to our own offer
    } else if (agree) {
      state = TelnetOption::Yes;
      say(replies, yes, option);
    } else {
      say(replies, no, option);
    }
  } else {
    if (state == TelnetOption::Yes) say(replies, no, option);
    state = TelnetOption::No;
  }
}

void dataByte(TelnetSession& s, uint8_t b, std::string& data) {
  if (b == kIac) {
    s.step = TelnetSession::Step::Command;
    return;
  }
  const bool crPair = s.afterCr && (b == '\0' || b == '\n');
  s.afterCr = b == '\r';
  if (!crPair) data += byteOf(b);
}

void commandByte(TelnetSession& s, uint8_t b, std::string& data) {
  s.step = TelnetSession::Step::Data;
  switch (b) {
    case kIac:
      s.afterCr = false;
      data += byteOf(kIac);
      break;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      s.verb = b;
      s.step = TelnetSession::Step::Option;
      break;
    case kSb: s.step = TelnetSession::Step::Sub; break;
    default: break;  // NOP, go-ahead, break, are-you-there and the rest: taken out
  }
}

void optionByte(TelnetSession& s, uint8_t option, std::string& replies) {
  s.step = TelnetSession::Step::Data;
  // DO and DONT ask the door to start or stop an option; WILL and WONT say
  // the client starts or stops one.
  if (s.verb == kDo || s.verb == kDont) {
    answer(s.ours[option], s.verb == kDo, weOffer(option), kWill, kWont, option, replies);
  } else {
    answer(s.theirs[option], s.verb == kWill, weAccept(option), kDo, kDont, option, replies);
  }
}

// Inside IAC SB ... IAC SE nothing reaches the caller's data.
void subCommandByte(TelnetSession& s, uint8_t b, std::string& data) {
  if (b == kSe) {
    s.step = TelnetSession::Step::Data;
  } else if (b == kIac) {
    s.step = TelnetSession::Step::Sub;
  } else {
    // A client that never closes its subnegotiation must not swallow the
    // rest of the call: any other command ends it.
    commandByte(s, b, data);
  }
}

}  // namespace

std::string telnetOpen(TelnetSession& s) {
  std::string out;
  say(out, kWill, kEcho);
  say(out, kWill, kSuppressGoAhead);
  say(out, kDo, kSuppressGoAhead);
  s.ours[kEcho] = TelnetOption::WantYes;
  s.ours[kSuppressGoAhead] = TelnetOption::WantYes;
  s.theirs[kSuppressGoAhead] = TelnetOption::WantYes;
  return out;
}

void telnetReceive(TelnetSession& s, std::string_view in, std::string& data, std::string& replies) {
  for (const char c : in) {
    const auto b = static_cast<uint8_t>(c);
    switch (s.step) {
      case TelnetSession::Step::Data: dataByte(s, b, data); break;
      case TelnetSession::Step::Command: commandByte(s, b, data); break;
      case TelnetSession::Step::Option: optionByte(s, b, replies); break;
      case TelnetSession::Step::Sub:
        if (b == kIac) s.step = TelnetSession::Step::SubCommand;
        break;
      case TelnetSession::Step::SubCommand: subCommandByte(s, b, data); break;
    }
  }
}

std::string telnetEscape(std::string_view out) {
  std::string wire;
  wire.reserve(out.size());
  for (const char c : out) {
    wire += c;
    if (static_cast<uint8_t>(c) == kIac) wire += c;
  }
  return wire;
}

}  // namespace wishlizt
