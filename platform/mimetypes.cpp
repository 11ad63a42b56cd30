// Reading the machine's table of MIME types.
#include "platform/mimetypes.h"

#include <fstream>
#include <sstream>
#include <string>

namespace vorlanth {

TMimeTable::TMimeTable(std::string_view text) {
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    // Everything from the first "#" on is dropped, so "application/zip zip # archive" keeps
    // "application/zip zip", and a line that was all comment ends up empty.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string type, extension;
    // A blank or comment-only line has no type word and is skipped; a type with no extensions adds
    // nothing.
    if (!(words >> type)) continue;
    while (words >> extension)
      FTypes.emplace(UpperAscii(FromUtf8(extension)), FromUtf8(type));
  }
}

std::optional<ZipString> TMimeTable::Find(std::u16string_view extension) const {
  const auto found = FTypes.find(UpperAscii(extension));
  if (found == FTypes.end()) return std::nullopt;
  return found->second;
}

const TMimeTable& SystemMimeTable() {
  // Built once, on the first call from any thread; later calls share this table and never read the
  // file again.
  static const TMimeTable table = [] {
    std::ifstream file("/etc/mime.types", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return TMimeTable(text.str());
  }();
  return table;
}

}  // namespace vorlanth
