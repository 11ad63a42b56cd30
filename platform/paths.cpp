// Path text helpers.
#include "platform/paths.h"

#include "platform/text.h"

namespace vorlanth {

namespace {

// A held byte is stored as this base plus the byte, so byte 0xE9 becomes U+DCE9.
constexpr char16_t kHeldByteBase = 0xDC00;

// A lone surrogate that holds one byte of an undecodable name.
bool IsHeldByte(std::u16string_view text, size_t i) {
  const char16_t c = text[i];
  // Only U+DC80 .. U+DCFF can hold a byte; the rest of the low-surrogate range is never produced
  // by FromSystemPath.
  if (c < 0xDC80 || c > 0xDCFF) return false;
  // A low surrogate after a high one is half of a real character.
  return i == 0 || text[i - 1] < 0xD800 || text[i - 1] > 0xDBFF;
}

}  // namespace

std::string ToSystemPath(std::u16string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  size_t start = 0;
  // The loop runs one step past the end so that the last run of ordinary text is flushed too; each
  // held byte ends a run, which is converted to UTF-8 with "\" made "/", and then the byte itself
  // is appended raw.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsHeldByte(path, i)) continue;
    bytes += ToUtf8(ReplaceAll(path.substr(start, i - start), u'\\', u'/'));
    if (i < path.size()) bytes += char(path[i] - kHeldByteBase);
    start = i + 1;
  }
  return bytes;
}

std::u16string FromSystemPath(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const size_t valid = Utf8ValidPrefix(bytes);
    // The valid prefix is decoded in one piece, and the byte that breaks it is held. For example,
    // bytes 'a', 0xE9, 'b' give "a", U+DCE9, "b".
    if (valid > 0) text += *DecodeUtf8Strict(bytes.substr(0, valid));
    if (valid == bytes.size()) break;
    text += char16_t(kHeldByteBase + uint8_t(bytes[valid]));
    bytes.remove_prefix(valid + 1);
  }
  return text;
}

std::u16string DecodeHeldBytes(std::u16string_view name) {
  std::u16string text(name);
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the first unit of the ANSI decoding is kept, so the name keeps its length.
    if (IsHeldByte(name, i)) text[i] = FromAnsi(std::string(1, char(name[i] - kHeldByteBase)))[0];
  }
  return text;
}

std::u16string ExtractFileName(std::u16string_view path) {
  size_t i = path.size();
  // A ":" also stops the scan, so "C:name" gives "name".
  while (i > 0 && !IsPathSeparator(path[i - 1]) && path[i - 1] != u':')
    --i;
  return std::u16string(path.substr(i));
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string joined(folder);
  // An empty folder gives the bare name, and a folder already ending in "/" or "\" gets no second
  // separator: "a/" and "b" give "a/b".
  if (!joined.empty() && !IsPathSeparator(joined.back())) joined += u'/';
  joined += name;
  return joined;
}

}  // namespace vorlanth
