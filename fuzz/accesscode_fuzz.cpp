// Fuzz target for access codes: AccessCode and the ID reading under it.
//
// Contract: no crash and no undefined arithmetic (UBSan aborts on an overflow). The code is
// empty exactly when the ID text is; otherwise it is 15 digits, each one upper-case hexadecimal
// digit or the 16 digits of a negative one, so its length is a multiple of 15 up to 240. The ID
// counts only by its value: the code is the same for the decimal spelling of a value that is not
// negative. IDs of up to 18 decimal or 15 hexadecimal digits read as strtoll reads them.
//
// Input: two length bytes, then three texts as raw UTF-16 code units (little-endian pairs): the
// first two of those lengths, the ID the rest.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "objects/accesscode.h"

namespace {

using namespace vorlanth::fuzz;
using vorlanth::ZipString;

ZipString Units(const uint8_t* data, size_t count) {
  ZipString text;
  for (size_t i = 0; i < count; ++i)
    text += char16_t(data[2 * i] | data[2 * i + 1] << 8);
  return text;
}

void CheckCode(const ZipString& code, const ZipString& id) {
  if (code.empty() != id.empty()) Fail("a code is empty but its ID is not, or the other way");
  if (code.empty()) return;
  if (code.size() % 15 != 0 || code.size() > 15 * 16) Fail("a code has an impossible length");
  for (char16_t c : code)
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
      Fail("a code holds a character other than an upper-case hexadecimal digit");
}

// The ID's text as strtoll reads it, for the plain forms that cannot overflow; nothing otherwise.
std::optional<int64_t> PlainValue(const ZipString& id) {
  std::string text;
  for (char16_t c : id) {
    if (c > 0x7F) return std::nullopt;
    text += char(c);
  }
  size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return std::nullopt;
  std::string sign;
  if (text[at] == '+' || text[at] == '-') sign = text[at++];
  int base = 10;
  if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) {
    base = 16;
    at += 2;
  } else if (at < text.size() && (text[at] == '$' || text[at] == 'x' || text[at] == 'X' ||
                                  (at == 0 && text[at] == '#'))) {
    base = 16;
    at += 1;
  }
  const size_t digits =
      text.find_first_not_of(base == 16 ? "0123456789abcdefABCDEF" : "0123456789", at);
  const size_t end = digits == std::string::npos ? text.size() : digits;
  if (end == at || end - at > (base == 16 ? 15u : 18u)) return std::nullopt;
  return std::strtoll((sign + text.substr(at, end - at)).c_str(), nullptr, base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t units = (size - 2) / 2;
  const size_t length1 = std::min<size_t>(data[0], units);
  const size_t length2 = std::min<size_t>(data[1], units - length1);
  const uint8_t* text = data + 2;
  const ZipString str1 = Units(text, length1);
  const ZipString str2 = Units(text + 2 * length1, length2);
  const ZipString id = Units(text + 2 * (length1 + length2), units - length1 - length2);

  const ZipString code = vorlanth::AccessCode(str1, str2, id);
  CheckCode(code, id);
  if (vorlanth::AccessCode(str1, str2, id) != code) Fail("the same texts gave another code");

  const int64_t value = vorlanth::ReadAccessId(id);
  const std::optional<int64_t> plain = PlainValue(id);
  if (plain && *plain != value) Fail("an ID is read other than strtoll reads it");
  if (!id.empty() && value >= 0 &&
      vorlanth::AccessCode(str1, str2, vorlanth::DecimalText(value)) != code)
    Fail("two spellings of one ID value gave different codes");
  return 0;
}
