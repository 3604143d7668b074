// The caller's character set at the link. The door, its local screen and
// its files speak code page 437; a UTF-8 caller's bytes are translated here
// on their way out and decoded on their way in. For a code page 437 caller
// every byte passes as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/run.h"

namespace wishlizt {

// Code page 437 text, escape sequences and all, as a UTF-8 terminal shows
// it; the state carries a sequence or a clear across calls.
void translateToUtf8(CharsetState& state, std::string_view cp437, std::string& out);
// One received byte: appends the code page 437 byte it completes, if any.
void decodeUtf8Byte(CharsetState& state, uint8_t byte, std::string& out);

// The caller's set from now on; an AVATAR or plain-text caller's terminal
// is a code page 437 one whatever was asked.
void useCallerCharset(DoorRun& run, LinkCharset set);
// Whether the caller's bytes are translated at the link.
bool translated(const CharsetState& s);

// The link as the door above it sees it.
void sendToCaller(DoorRun& run, std::string_view text);
// Pieces of text as sendToCaller sends them, as many as the link takes at
// one call (see SerialLink::sendPieces); answers the bytes sent.
size_t sendPiecesToCaller(DoorRun& run, std::string_view text, size_t piece);
int16_t callerByteWaiting(DoorRun& run);
uint8_t readCallerByte(DoorRun& run);  // only after callerByteWaiting() answered 1

// Bytes taken from the link before the door reads (start-up's question to
// the terminal): they are read first, in order, as if just received.
void holdCallerBytes(DoorRun& run, std::string_view bytes);

}  // namespace wishlizt
