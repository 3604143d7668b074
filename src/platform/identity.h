// Who the program on the library is, as the machine sees it: the name it
// answers to, how the system log tags its lines, and the folder beside its
// files where a headless run offers its screen.
#pragma once

#include <string_view>

namespace wishlizt {

struct ProgramIdentity {
  std::string_view name;           // --help, --version and the command line's error lines
  std::string_view logIdent;       // the system log's ident, and the tag of the log's other copies
  std::string_view monitorFolder;  // one name, no slash; empty: no run offers a monitor
};

}  // namespace wishlizt
