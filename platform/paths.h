// Path text: "/" and "\" both separate, and every "\" becomes "/" at the system-call boundary.
#pragma once

#include <string>
#include <string_view>

namespace vorlanth {

inline bool IsPathSeparator(char16_t c) {
  return c == u'/' || c == u'\\';
}

// File names on disk need not be UTF-8 (Latin-1 names on older disks). Such names are carried
// as text with every byte that is not part of a well-formed UTF-8 sequence held as the lone
// surrogate U+DC00 + byte (U+DC80 .. U+DCFF), so that the very bytes come back at the system
// call.

// The path as the system calls take it: UTF-8, every "\" turned into "/", and every lone
// U+DC80 .. U+DCFF turned back into the byte it holds.
std::string ToSystemPath(std::u16string_view path);

// A name or path as the system hands it over: UTF-8, every byte that is not part of a
// well-formed sequence held as U+DC00 + byte. ToSystemPath gives the same bytes back.
std::u16string FromSystemPath(std::string_view bytes);

// The text of a name for people and archives: every byte held by FromSystemPath shown as its
// character in the ANSI code page.
std::u16string DecodeHeldBytes(std::u16string_view name);

// The part after the last separator or ":" (all of it when there is none).
std::u16string ExtractFileName(std::u16string_view path);

// Joins a folder and a name with one "/" between them.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);

}  // namespace vorlanth
