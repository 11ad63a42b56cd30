// Conversions between script values and C++ values: one exhaustive switch over the value's
// kind for each C++ type taken from a script, one overload for each type handed back.
#include "host/conversion.h"

#include <cmath>
#include <limits>
#include <optional>

#include "host/ifilelist.h"
#include "host/numbertext.h"

namespace vorlanth {

// The message is the platform's text for the status, or "Conversion failed" when StatusText has
// none; the status itself is kept for Status().
EVariantError::EVariantError(HRESULT status)
    : Exception(StatusText(status).value_or(u"Conversion failed")), FStatus(status) {}

EInvalidArgument::EInvalidArgument() : Exception("Invalid argument") {}

namespace {

// Every kind that a conversion does not take ends here, and [[noreturn]] lets the conversion
// functions end after their switch with no return.
[[noreturn]] void Mismatch() {
  throw EVariantError(DISP_E_TYPEMISMATCH);
}

// Text that ParseNumberText cannot read counts as a type mismatch, not an overflow.
double NumberFromText(const ZipString& text) {
  std::optional<double> number = ParseNumberText(text);
  if (!number) Mismatch();
  return *number;
}

// Rounding to even means 2.5 gives 2, 3.5 gives 4, and 2147483647.5 gives 2147483648, which fails.
// The test is negated so that NaN, which fails every comparison, also throws DISP_E_OVERFLOW.
int32_t RoundToI4(double value) {
  double rounded = std::nearbyint(value);  // the default rounding mode: half to even
  if (!(rounded >= std::numeric_limits<int32_t>::min() &&
        rounded <= std::numeric_limits<int32_t>::max())) {
    throw EVariantError(DISP_E_OVERFLOW);
  }
  return int32_t(rounded);
}

}  // namespace

// Dates go through the same rounding as numbers. Text is read as a number first and then rounded,
// so "2.5" gives 2.
int32_t VariantToI4(const TVariant& value) {
  switch (value.Type()) {
    case TVarType::vtEmpty:
      return 0;
    case TVarType::vtI4:
      return value.AsI4();
    case TVarType::vtBool:
      return value.AsBool() ? -1 : 0;
    case TVarType::vtR8:
      return RoundToI4(value.AsR8());
    case TVarType::vtDate:
      return RoundToI4(value.AsDate());
    case TVarType::vtBStr:
      return RoundToI4(NumberFromText(value.AsText()));
    case TVarType::vtNull:
    case TVarType::vtDispatch:
    case TVarType::vtUnknown:
    case TVarType::vtByteArray:
      break;
  }
  // The switch lists each kind with no default, so null, objects and byte arrays break out to
  // here.
  Mismatch();
}

// A NaN number counts as true, because it compares unequal to 0.
bool VariantToBool(const TVariant& value) {
  switch (value.Type()) {
    case TVarType::vtEmpty:
      return false;
    case TVarType::vtI4:
      return value.AsI4() != 0;
    case TVarType::vtBool:
      return value.AsBool();
    case TVarType::vtR8:
      return value.AsR8() != 0;
    case TVarType::vtDate:
      return value.AsDate() != 0;
    case TVarType::vtBStr: {
      // The text is trimmed before the word checks and before it is read as a number. So " true "
      // gives true, " 0 " gives false, and "abc" fails with DISP_E_TYPEMISMATCH.
      ZipString text = Trim(value.AsText());
      if (EqualsAsciiNoCase(text, u"True") || EqualsAsciiNoCase(text, u"#TRUE#")) return true;
      if (EqualsAsciiNoCase(text, u"False") || EqualsAsciiNoCase(text, u"#FALSE#")) return false;
      return NumberFromText(text) != 0;
    }
    case TVarType::vtNull:
    case TVarType::vtDispatch:
    case TVarType::vtUnknown:
    case TVarType::vtByteArray:
      break;
  }
  Mismatch();
}

ZipString VariantToText(const TVariant& value) {
  switch (value.Type()) {
    case TVarType::vtEmpty:
      return ZipString();
    case TVarType::vtI4:
      return DecimalText(value.AsI4());
    case TVarType::vtBool:
      return value.AsBool() ? u"-1" : u"0";
    case TVarType::vtR8:
      return FormatNumberText(value.AsR8());
    case TVarType::vtDate:
      // A date outside IsDateInRange fails before it is formatted.
      if (!IsDateInRange(value.AsDate())) throw EVariantError(DISP_E_OVERFLOW);
      return FormatDateText(value.AsDate());
    case TVarType::vtBStr:
      // Text is handed back unchanged, with no trimming.
      return value.AsText();
    case TVarType::vtNull:
    case TVarType::vtDispatch:
    case TVarType::vtUnknown:
    case TVarType::vtByteArray:
      break;
  }
  Mismatch();
}

// A TxSortType argument is coerced exactly as an integer; ArgumentValue casts it back. With
// atVariant the value passes unconverted, so a byte array keeps its own bounds until
// VariantToBytes reads it.
TVariant CoerceArgument(const TVariant& value, TAutoType type) {
  switch (type) {
    case TAutoType::atI4:
      return TVariant::FromI4(VariantToI4(value));
    case TAutoType::atBool:
      return TVariant::FromBool(VariantToBool(value));
    case TAutoType::atBStr:
      return TVariant::FromText(VariantToText(value));
    case TAutoType::atTxSortType:
      return TVariant::FromI4(VariantToI4(value));
    case TAutoType::atVariant:
      return value;
    case TAutoType::atDate:  // no member takes a date
    case TAutoType::atDispatch:
    case TAutoType::atUnknown:
    case TAutoType::atVoid:
      break;
  }
  // Only a member table that declares a results-only type for a parameter reaches this.
  throw EAssertionFailed("No parameter has this type");
}

TVariant ToVariant(int32_t value) {
  return TVariant::FromI4(value);
}
TVariant ToVariant(bool value) {
  return TVariant::FromBool(value);
}
TVariant ToVariant(ZipString value) {
  return TVariant::FromText(std::move(value));
}
TVariant ToVariant(std::vector<uint8_t> bytes) {
  return TVariant::FromBytes(std::move(bytes), 1);
}
TVariant ToVariant(TDateTime value) {
  return TVariant::FromDate(value.Value);
}
TVariant ToVariant(TxSortType value) {
  return TVariant::FromI4(int32_t(value));
}
TVariant ToVariant(TVariant value) {
  return value;
}
TVariant ToVariant(TRef<TUnknown> object) {
  return TVariant::FromUnknown(std::move(object));
}
TVariant ToVariant(std::shared_ptr<TFileList> list) {
  return TVariant::FromObject(FileListObject(std::move(list)));
}

// Only vtByteArray yields bytes. The span owns nothing, so it stays usable only while the storage
// that AsBytes points into lives.
std::span<const uint8_t> VariantToBytes(const TVariant& value) {
  switch (value.Type()) {
    case TVarType::vtByteArray:
      return value.AsBytes();
    case TVarType::vtEmpty:
    case TVarType::vtNull:
    case TVarType::vtI4:
    case TVarType::vtR8:
    case TVarType::vtDate:
    case TVarType::vtBStr:
    case TVarType::vtDispatch:
    case TVarType::vtUnknown:
    case TVarType::vtBool:
      break;
  }
  // This is not an EVariantError, so it carries neither DISP_E_TYPEMISMATCH nor DISP_E_OVERFLOW.
  throw EInvalidArgument();
}

}  // namespace vorlanth
