// UTF-8 through utfcpp, Windows-1252 through a 32-entry table.
#include "platform/text.h"

#include <utf8.h>

#include <algorithm>
#include <array>

namespace vorlanth {

namespace {

// The replacement character. ForEachCodePoint emits it for each lone surrogate, and FromUtf8
// passes it to utf8::replace_invalid for each invalid sequence.
constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// Code points of Windows-1252 bytes 0x80 to 0x9F; the undefined ones map to themselves.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Calls sink(codePoint) for every character, lone surrogates as U+FFFD.
template <typename Sink>
void ForEachCodePoint(std::u16string_view text, Sink sink) {
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // A pair combines only when a low half follows directly. The bound check keeps a high
    // surrogate at the very end from reading past the view.
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Example: U+D83D followed by U+DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      sink(0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00));
      // Skips the low half just consumed, so the loop does not meet it again as a lone surrogate.
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      sink(kReplacement);
    } else {
      sink(c);
    }
  }
}

}  // namespace

std::string ToUtf8(std::u16string_view text) {
  // Most names are ASCII, which needs no encoding: each character is its own byte.
  if (IsAscii(text)) return std::string(text.begin(), text.end());
  std::string out;
  // The reserve assumes one byte per UTF-16 unit. Longer output just grows the string.
  out.reserve(text.size());
  ForEachCodePoint(text,
                   [&out](uint32_t cp) { utf8::append(char32_t(cp), std::back_inserter(out)); });
  return out;
}

size_t Utf8Length(std::u16string_view text) {
  size_t length = 0;
  ForEachCodePoint(text, [&length](uint32_t cp) {
    // These byte counts follow UTF-8's length per range, so the total matches ToUtf8. A lone
    // surrogate counts 3, the size of U+FFFD. Example: u"é€" gives 2 + 3 = 5.
    length += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  });
  return length;
}

std::u16string FromUtf8(std::string_view bytes) {
  // The strict pass decodes valid input in one go. The bytes are repaired and decoded a second
  // time only when it fails.
  if (auto strict = DecodeUtf8Strict(bytes)) return *strict;
  std::string repaired;
  // Each invalid sequence becomes U+FFFD in UTF-8, so utf8to16 receives well-formed bytes.
  utf8::replace_invalid(bytes.begin(), bytes.end(), std::back_inserter(repaired), kReplacement);
  return utf8::utf8to16(repaired);
}

std::optional<std::u16string> DecodeUtf8Strict(std::string_view bytes) {
  // All-ASCII bytes widen one to one, with no validation. Empty input gives an empty string, not
  // nullopt.
  if (std::all_of(bytes.begin(), bytes.end(), [](char b) { return (b & 0x80) == 0; }))
    return std::u16string(bytes.begin(), bytes.end());
  // Validating first means utf8to16 below only ever sees well-formed bytes.
  if (!utf8::is_valid(bytes.begin(), bytes.end())) return std::nullopt;
  std::u16string out;
  // UTF-16 never needs more units than the UTF-8 input has bytes, so this reserve covers the whole
  // result.
  out.reserve(bytes.size());
  utf8::utf8to16(bytes.begin(), bytes.end(), std::back_inserter(out));
  return out;
}

size_t Utf8ValidPrefix(std::string_view bytes) {
  // find_invalid returns end for valid input, so a valid string gives its full size and an empty
  // one gives 0.
  return size_t(utf8::find_invalid(bytes.begin(), bytes.end()) - bytes.begin());
}

std::u16string FromAnsi(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes)
    out.push_back(b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : b);
  return out;
}

std::string ToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachCodePoint(text, [&out](uint32_t cp) {
    // ASCII and U+00A0 to U+00FF have the same values as their Windows-1252 bytes. U+0080 to
    // U+009F fall through to the table search, which finds the undefined bytes that map to
    // themselves.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out.push_back(char(cp));
      return;
    }
    // A linear search over the 32 entries. A match at index i gives byte 0x80 + i.
    for (size_t i = 0; i < kCp1252High.size(); ++i) {
      if (kCp1252High[i] == cp) {
        out.push_back(char(0x80 + i));
        return;
      }
    }
    // Anything else becomes one '?', including the U+FFFD that stands for a lone surrogate.
    out.push_back('?');
  });
  return out;
}

bool IsAscii(std::u16string_view text) {
  for (char16_t c : text)
    if (c > 0x7F) return false;
  return true;
}

char16_t UpperAscii(char16_t c) {
  // Subtracting 32 turns 'a' (0x61) into 'A' (0x41). Non-ASCII letters are returned as they are.
  return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

std::u16string UpperAscii(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    c = UpperAscii(c);
  return out;
}

bool EqualsAsciiNoCase(std::u16string_view a, std::u16string_view b) {
  // Comparing lengths first keeps the index loop inside both views.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

bool StartsWithAsciiNoCase(std::u16string_view text, std::u16string_view prefix) {
  // The size check makes a text shorter than the prefix fail at once.
  return text.size() >= prefix.size() && EqualsAsciiNoCase(text.substr(0, prefix.size()), prefix);
}

std::u16string Trim(std::u16string_view text) {
  size_t first = 0;
  size_t last = text.size();
  // Both loops stop where first meets last, so a text of only blanks gives an empty string.
  while (first < last && text[first] <= u' ')
    ++first;
  while (last > first && text[last - 1] <= u' ')
    --last;
  return std::u16string(text.substr(first, last - first));
}

std::u16string ReplaceAll(std::u16string_view text, char16_t from, char16_t to) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c == from) c = to;
  return out;
}

std::u16string DecimalText(int64_t value, int minDigits) {
  // The negation is done in unsigned arithmetic so INT64_MIN works: its magnitude,
  // 9223372036854775808, does not fit in int64_t.
  uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  std::string digits = std::to_string(magnitude);
  // Padding goes in before the sign, so minDigits counts digits only: -5 with minDigits 3 gives
  // "-005".
  if (int(digits.size()) < minDigits) digits.insert(0, size_t(minDigits) - digits.size(), '0');
  if (value < 0) digits.insert(0, 1, '-');
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace vorlanth
