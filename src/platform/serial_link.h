// The caller's line. One implementation drives Linux descriptors; the tests
// use a scripted fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace wishlizt {

inline constexpr size_t kLineFullBytes = 16384;

// Where the caller is.
enum class LineKind : uint8_t {
  None,    // nobody (local mode): the link stays inactive
  Handed,  // the line the board handed over: the descriptor adoptHandle took, else the standard streams
  Device,  // a serial device the door opens and sets up itself
};

struct FlowControl {
  bool xonXoff = false;
  bool rtsCts = false;
};

// What open() is to take: the line, and for a device of the door's own how
// to drive it (raw, 8 bits, no parity, one stop bit).
struct LineSettings {
  LineKind kind = LineKind::None;
  // A device's path. A device that will not open (none named, say) leaves
  // the line dead, which the door sees as a lost carrier.
  std::string device{};
  int32_t speed = 0;  // bits per second; 0 keeps the speed the device has
  FlowControl flow{};
};

class SerialLink {
 public:
  virtual ~SerialLink() = default;

  // Takes the line; whatever the link had before is closed first.
  virtual void open(const LineSettings& line) = 0;
  virtual void sendString(std::string_view bytes) = 0;
  // Pieces of `text`, `piece` bytes each (the last may be shorter), sent
  // as sendString sends them, for as long as no key or hang-up could be
  // waiting that the door has not been told of; at least one. Answers the
  // bytes sent. A link that looks at the line only now and then takes
  // every piece up to its next look at one call.
  virtual size_t sendPieces(std::string_view text, size_t piece) {
    const std::string_view first = text.substr(0, piece);
    sendString(first);
    return first.size();
  }
  // The same for pieces already turned into the line's bytes (another
  // character set, say): how many of `piece` bytes each the link would
  // take at one call now (at least one), and the sending of that many,
  // `ends` saying where each ends in `bytes`. Answers how many went or are
  // held (at least one); the rest were not taken and are sent again.
  virtual size_t piecesAtOnce(size_t /*piece*/) { return 1; }
  virtual size_t sendPieceBytes(std::string_view bytes, std::span<const size_t> ends) {
    sendString(bytes);
    return ends.size();
  }
  virtual bool bytesWaiting() = 0;
  virtual uint8_t readByte() = 0;  // only after bytesWaiting() answered true
  virtual bool carrierLost() = 0;  // while the carrier is down
  virtual void setDtr(bool raised) = 0;
  virtual void purgeInput() = 0;
  // Output that sendString left waiting goes on its way now, as far as the
  // line takes it; the door calls this before it blocks. A link that never
  // holds output back has nothing to do.
  virtual void flush() {}
  // Bytes sendString took that are not on the line yet. sendString never
  // waits for room: past kLineFullBytes the line is full, and the door
  // waits for room (running its guards) before it sends more.
  virtual size_t outputHeld() { return 0; }
  // Whether the door waits for room before it sends more: past
  // kLineFullBytes held, or sooner on a link that keeps a slow line's
  // held output within a piece.
  virtual bool full() { return outputHeld() >= kLineFullBytes; }
  virtual void close() = 0;

  // A DOOR32.SYS names the line the board left open for us: its comm type
  // (1 serial, 2 telnet) and descriptor. Called before the driver probe.
  // Answers why the line was not taken over (empty when it was, or when
  // nothing was handed over); a link that cannot take lines over keeps to
  // the line it has.
  virtual std::string adoptHandle(int32_t /*commType*/, int32_t /*handle*/) { return {}; }
};

inline bool lineFull(SerialLink& link) { return link.full(); }

}  // namespace wishlizt
