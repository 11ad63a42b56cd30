// The MIME types the system registers for file extensions, as /etc/mime.types lists them.
#pragma once

#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/text.h"

namespace vorlanth {

// A table of "type ext ext ..." lines; "#" starts a comment. Extensions are compared without
// regard to ASCII letter case; an extension listed for several types keeps the first.
class TMimeTable {
 public:
  explicit TMimeTable(std::string_view text);

  // The type of an extension given without its dot ("zip"); nullopt when none is listed.
  std::optional<ZipString> Find(std::u16string_view extension) const;

 private:
  std::unordered_map<ZipString, ZipString> FTypes;
};

// The machine's table, read from /etc/mime.types (Debian's media-types) at first use; empty
// when the file cannot be read.
const TMimeTable& SystemMimeTable();

}  // namespace vorlanth
