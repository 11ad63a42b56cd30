// Fuzz target for the URL helpers: SplitUrl, UrlFileName and UrlEncode.
//
// Contract: none of them crashes, and each keeps its documented promises. SplitUrl either
// refuses, leaving every output as it was, or gives a scheme name of at most 32 characters that
// begins the URL (or "http" for a URL without "://"), a host without blanks, control characters
// or "[]\" of at most 256, a user name and password of at most 128, a path that is empty or
// begins with "/" and an extra part that is empty or begins with "?" or "#", each at most 2048;
// the port of an http or https URL is never 0; undecoded, the path and the extra part end the
// URL. UrlFileName gives a part of the URL that holds no "/". UrlEncode gives at most three
// bytes per input byte, only unreserved characters, "+" and "%XX", which decode back to the
// input up to its first zero byte.
//
// Input: a flags byte (bit 0 decodeEscapes; bit 1 the text is raw UTF-16 code units, lone
// surrogates included, else UTF-8), then the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "support/webprocs.h"

namespace {

using namespace vorlanth::fuzz;
using vorlanth::ZipString;

constexpr std::u16string_view kUntouched = u"\x01untouched";
constexpr uint16_t kUntouchedPort = 4242;

struct UrlParts {
  ZipString Scheme{kUntouched}, Host{kUntouched}, Path{kUntouched}, User{kUntouched},
      Password{kUntouched}, Extra{kUntouched};
  uint16_t Port = kUntouchedPort;
  bool operator==(const UrlParts&) const = default;
};

bool IsAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsSchemeName(const ZipString& scheme) {
  if (scheme.empty() || !IsAsciiLetter(scheme[0])) return false;
  for (char16_t c : scheme)
    if (!IsAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
      return false;
  return true;
}

void CheckSplit(const ZipString& url, bool decodeEscapes) {
  UrlParts parts;
  const bool split = vorlanth::SplitUrl(url, decodeEscapes, parts.Scheme, parts.Host, parts.Path,
                                        parts.User, parts.Password, parts.Extra, parts.Port);
  if (!split) {
    if (!(parts == UrlParts{})) Fail("SplitUrl refused but changed an output");
    return;
  }
  const ZipString whole = url.find(u"://") == ZipString::npos ? u"http://" + url : url;
  if (!IsSchemeName(parts.Scheme) || parts.Scheme.size() > 32 || !whole.starts_with(parts.Scheme))
    Fail("SplitUrl gave a scheme that is not the URL's scheme name");
  for (char16_t c : parts.Host)
    if (c <= u' ' || c == 0x7F || c == u'[' || c == u']' || c == u'\\')
      Fail("SplitUrl gave a host with a character it refuses");
  if (parts.Host.size() > 256 || parts.User.size() > 128 || parts.Password.size() > 128 ||
      parts.Path.size() > 2048 || parts.Extra.size() > 2048)
    Fail("SplitUrl gave a part over its capacity");
  if (!parts.Path.empty() && parts.Path[0] != u'/') Fail("SplitUrl gave a path without its /");
  if (!parts.Extra.empty() && parts.Extra[0] != u'?' && parts.Extra[0] != u'#')
    Fail("SplitUrl gave an extra part without its ? or #");
  if (parts.Port == 0 && (vorlanth::EqualsAsciiNoCase(parts.Scheme, u"http") ||
                          vorlanth::EqualsAsciiNoCase(parts.Scheme, u"https")))
    Fail("SplitUrl gave port 0 for http or https");
  if (!decodeEscapes && !whole.ends_with(parts.Path + parts.Extra))
    Fail("SplitUrl gave a path and extra part that do not end the URL");
}

void CheckFileName(const ZipString& url) {
  const ZipString name = vorlanth::UrlFileName(url);
  if (name.find(u'/') != ZipString::npos) Fail("UrlFileName gave a name holding a /");
  if (url.find(name) == ZipString::npos) Fail("UrlFileName gave a name that is not in the URL");
  if (url.find_first_of(u"/?") == ZipString::npos && name != url)
    Fail("UrlFileName changed a plain name");
}

bool IsUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!$'()*-._@").find(c) != std::string_view::npos;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void CheckEncode(std::string_view bytes) {
  const std::string_view input = bytes.substr(0, bytes.find('\0'));
  const std::string encoded = vorlanth::UrlEncode(bytes);
  if (encoded.size() > 3 * input.size()) Fail("UrlEncode gave more than three bytes per byte");
  std::string decoded;
  for (size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%' && i + 2 < encoded.size() && HexValue(encoded[i + 1]) >= 0 &&
               HexValue(encoded[i + 2]) >= 0) {
      decoded += char(HexValue(encoded[i + 1]) * 16 + HexValue(encoded[i + 2]));
      i += 2;
    } else if (IsUnreserved(c)) {
      decoded += c;
    } else {
      Fail("UrlEncode gave a character it must escape");
    }
  }
  if (decoded != input) Fail("UrlEncode gave text that does not decode to its input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool decodeEscapes = (data[0] & 1) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  ZipString url;
  if ((data[0] & 2) != 0) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      url += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
  } else {
    url = vorlanth::FromUtf8(bytes);
  }
  CheckSplit(url, decodeEscapes);
  CheckFileName(url);
  CheckEncode(bytes);
  return 0;
}
