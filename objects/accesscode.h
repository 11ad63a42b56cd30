// MakeZip's access codes: hexadecimal digits derived from two texts and a number.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text.h"

namespace vorlanth {

// IDStr read as a signed 64-bit integer; no text is an error. Leading blanks are skipped, one
// "+" or "-" is taken, then hexadecimal digits after "$", "#" (first character only), "x",
// "X", "0x" or "0X", else decimal digits, up to the first character that is not one. A digit
// is taken while the value before it is not negative and at most 922337203685477580
// (decimal) or 2^60 - 1 (hexadecimal), and taking it wraps around in 64 bits; no digit gives 0.
// So 255, $FF, #FF and 0xFF all give 255, and 12abc gives 12.
int64_t ReadAccessId(std::u16string_view IDStr);

// The code of three texts; the empty text when IDStr is empty. Signed 64-bit arithmetic that
// wraps around, with remainders of truncating division: S, the sum over both texts of each
// UTF-16 code unit times its position from 1 (a 32-bit product), plus the ID, modulo
// 4294967310 is the first state; a step makes the state ((state + 1) * 878 modulo 4294967311)
// - 1. After one step, fifteen times: two steps, the digit (state * 16) / 4294967310 in upper
// case hexadecimal, one step. When S plus the ID is not negative the code is 15 characters of
// 0-9 and A-F; otherwise digits are 0 or negative, and a negative digit is written as the 16
// hexadecimal digits of its two's complement.
ZipString AccessCode(std::u16string_view Str1, std::u16string_view Str2, std::u16string_view IDStr);

}  // namespace vorlanth
