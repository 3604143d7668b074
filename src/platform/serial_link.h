// The caller's line. One implementation drives Linux descriptors; the tests
// use a scripted fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wishlizt {

inline constexpr size_t kLineFullBytes = 16384;

class SerialLink {
 public:
  virtual ~SerialLink() = default;

  // port 0 leaves the link inactive; useFossil 1 means the board holds the
  // line for us (on Linux: the caller is on the standard streams).
  virtual void open(int16_t port, int16_t& irqLine, int16_t dataBits, int16_t parity, int16_t stopBits, int32_t speed,
                    int16_t flowControl, int16_t useFossil) = 0;
  // 1: no wait inside the link outlives the carrier.
  virtual void setCarrierPolicy(int16_t policy) = 0;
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
  virtual void close() = 0;

  // A DOOR32.SYS names the line the board left open for us: its comm type
  // (1 serial, 2 telnet) and descriptor. Called before the driver probe.
  // Answers why the line was not taken over (empty when it was, or when
  // nothing was handed over); a link that cannot take lines over keeps to
  // the line it has.
  virtual std::string adoptHandle(int32_t /*commType*/, int32_t /*handle*/) { return {}; }
};

inline bool lineFull(SerialLink& link) { return link.outputHeld() >= kLineFullBytes; }

}  // namespace wishlizt
