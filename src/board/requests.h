// The request list on the screen, and the two changes a caller may make:
// adding a request and nuking a row.
#pragma once

#include "board/request_file.h"
#include "door/session.h"

namespace wishlizt {

// Reads REQ.DAT; when it is missing, reports it, waits for Enter and ends
// the run.
RequestList loadRequestList(Session& run);
void drawRequestList(Terminal& term, const RequestList& list);
[[noreturn]] void addRequest(Session& run);
// shown is the list the caller saw; a row changed since is left alone.
void nukeRequest(Session& run, const RequestList& shown);
// 1 to 11 for exactly "1" to "11", else 0.
int requestRowNumber(std::string_view text);

}  // namespace wishlizt
