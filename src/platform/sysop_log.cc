#include "platform/sysop_log.h"

#include <filesystem>

#include "platform/cp437.h"

namespace wishlizt {

std::string sysopLine(std::string_view node, std::string_view caller, std::string_view what) {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  std::string line = "board " + (ec ? std::string("(folder unknown)") : here.string());
  if (!node.empty()) line += ", node " + std::string(node);
  if (!caller.empty()) line += ", caller " + callerText(caller);
  line += ": ";
  line += what;
  return line;
}

std::string callerText(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char ch : cp437) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F) {
      out += ch;
    } else {
      appendCp437AsUtf8(b, out);
    }
  }
  return out;
}

}  // namespace wishlizt
