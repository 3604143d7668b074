// The caller's character set at the link. The door, its local screen and
// its files speak code page 437; a UTF-8 caller's bytes are translated here
// on their way out and decoded on their way in. For a code page 437 caller
// every byte passes as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "term/terminal.h"

namespace wishlizt {

// Code page 437 text, escape sequences and all, as a UTF-8 terminal shows
// it, in a PC's colours whatever the terminal's own are; the state carries
// a sequence or a clear across calls.
void translateToUtf8(CharsetState& state, std::string_view cp437, std::string& out);

// The caller's set from now on; an AVATAR or plain-text caller's terminal
// is a code page 437 one whatever was asked.
void useCallerCharset(Terminal& term, LinkCharset set);
// Whether the caller's bytes are translated at the link.
bool translated(const CharsetState& s);

// The link as the door above it sees it.
void sendToCaller(Terminal& term, std::string_view text);
// Pieces of text as sendToCaller sends them, as many as the link takes at
// one call (see SerialLink::sendPieces); answers the bytes sent.
size_t sendPiecesToCaller(Terminal& term, std::string_view text, size_t piece);
// For a UTF-8 caller the keys are what the caller typed, composed, in code
// page 437: a typographic character the code page lacks in its plain form,
// any other as "?", and a byte that is no part of a UTF-8 character as the
// code page 437 byte it is (a board may pass such keys on as typed).
int16_t callerByteWaiting(Terminal& term);
uint8_t readCallerByte(Terminal& term);  // only after callerByteWaiting() answered 1

// Bytes taken from the link before the door reads (start-up's question to
// the terminal): they are read first, in order, as if just received.
void holdCallerBytes(Terminal& term, std::string_view bytes);

}  // namespace wishlizt
