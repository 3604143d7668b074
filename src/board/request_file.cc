/*
 * Turns the flat list of lines that platform/line_file.h reads and writes into eleven pairs of
 * author and request and back again, leaving limits, locking and the replacing of the file to that
 * layer.
 */
#include "board/request_file.h"

#include <utility>

namespace wishlizt {

namespace {

RequestList rowsOf(FileLines lines) {
  RequestList list;
  for (size_t k = 0; k < list.size(); ++k) list[k] = {std::move(lines[2 * k]), std::move(lines[2 * k + 1])};
  return list;
}

FileLines linesOf(const RequestList& list) {
  FileLines lines;
  lines.reserve(kRequestLines);
  for (const RequestEntry& row : list) {
    lines.push_back(row.authorName);
    lines.push_back(row.requestText);
  }
  return lines;
}

}  // namespace

RequestList parseRequestList(std::string_view bytes, std::string_view fileName) {
  return rowsOf(parseLines(bytes, fileName, kRequestFileShape));
}

Text storedField(std::string_view field) { return storedLine(field); }

Text formatRequestList(const RequestList& list) { return formatLines(linesOf(list)); }

RequestList readRequestFile(const std::string& fileName) { return rowsOf(readLineFile(fileName, kRequestFileShape)); }

RequestList loadRequestFile(const std::string& fileName, const LockWait& wait) {
  return rowsOf(loadLineFile(fileName, kRequestFileShape, wait));
}

void saveRequestList(const std::string& fileName, const RequestList& list) { saveLineFile(fileName, linesOf(list)); }

void rewriteRequestFile(const std::string& fileName, const std::function<bool(RequestList&)>& edit,
                        const LockWait& wait) {
  rewriteLineFile(
      fileName, kRequestFileShape,
      [&](FileLines& lines) {
        // The strings are moved out of lines here, so lines must be filled again from list before
        // true lets them be saved.
        RequestList list = rowsOf(std::move(lines));
        if (!edit(list)) return false;
        lines = linesOf(list);
        return true;
      },
      wait);
}

}  // namespace wishlizt
