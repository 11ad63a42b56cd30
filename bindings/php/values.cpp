// PHP values to script values and back: one exhaustive switch for each direction.
#include "bindings/php/values.h"

#include <cmath>
#include <limits>

#include "bindings/php/dispatchclass.h"
#include "bindings/php/guard.h"

namespace vorlanth::php {

namespace {

[[noreturn]] void Mismatch() {
  throw EVariantError(DISP_E_TYPEMISMATCH);
}

TVariant ObjectFromPhp(zval* value) {
  // The class must match exactly, so other objects, including other classes, are a mismatch.
  if (Z_OBJCE_P(value) != DispatchClass) Mismatch();
  const TDispatchObject& wrapper = DispatchOf(Z_OBJ_P(value));
  // A Vorlanth\Dispatch that holds no object is a mismatch too.
  if (!wrapper.Object) Mismatch();
  return TVariant::FromObject(TRef<TUnknown>(wrapper.Object.Get()));
}

TVariant StringFromPhp(zval* value, TAutoType declared) {
  std::string_view bytes(Z_STRVAL_P(value), Z_STRLEN_P(value));
  if (declared == TAutoType::atVariant) {
    // A variant parameter takes the raw bytes without UTF-8 decoding, so binary data passes
    // through unchanged.
    return TVariant::FromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), 1);
  }
  return TVariant::FromText(FromUtf8(bytes));
}

void BinaryString(std::string_view bytes, zval* target) {
  // An empty result uses PHP's shared empty string instead of a new allocation.
  if (bytes.empty()) {
    ZVAL_EMPTY_STRING(target);
  } else {
    ZVAL_STRINGL(target, bytes.data(), bytes.size());
  }
}

}  // namespace

TVariant VariantFromPhp(zval* value, TAutoType declared) {
  // A reference converts as the value it refers to.
  ZVAL_DEREF(value);
  switch (Z_TYPE_P(value)) {
    case IS_UNDEF:
    case IS_NULL:
      return TVariant();
    case IS_FALSE:
      return TVariant::FromBool(false);
    case IS_TRUE:
      return TVariant::FromBool(true);
    case IS_LONG:
      // Out-of-range values fail instead of truncating: 2147483648 is a mismatch, while
      // -2147483648 still fits.
      if (Z_LVAL_P(value) < std::numeric_limits<int32_t>::min() ||
          Z_LVAL_P(value) > std::numeric_limits<int32_t>::max()) {
        Mismatch();
      }
      return TVariant::FromI4(int32_t(Z_LVAL_P(value)));
    case IS_DOUBLE:
      return TVariant::FromR8(Z_DVAL_P(value));
    case IS_STRING:
      return StringFromPhp(value, declared);
    case IS_OBJECT:
      return ObjectFromPhp(value);
    case IS_ARRAY:
    case IS_RESOURCE:
      Mismatch();
    default:  // the engine's internal kinds never reach a call
      Mismatch();
  }
}

void PhpFromVariant(const TVariant& value, zval* target) {
  switch (value.Type()) {
    case TVarType::vtEmpty:
    case TVarType::vtNull:
      ZVAL_NULL(target);
      return;
    case TVarType::vtI4:
      ZVAL_LONG(target, value.AsI4());
      return;
    case TVarType::vtR8:
      ZVAL_DOUBLE(target, value.AsR8());
      return;
    case TVarType::vtDate:
      // A date keeps its day count, e.g. 25569.5 becomes the float 25569.5.
      ZVAL_DOUBLE(target, value.AsDate());
      return;
    case TVarType::vtBStr: {
      std::string text = ToUtf8(value.AsText());
      // Text is converted to UTF-8 before CallEngine, so only PHP's allocation runs inside it.
      CallEngine([&] { BinaryString(text, target); });
      return;
    }
    case TVarType::vtBool:
      ZVAL_BOOL(target, value.AsBool());
      return;
    case TVarType::vtByteArray: {
      const std::vector<uint8_t>& bytes = value.AsBytes();
      std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      CallEngine([&] { BinaryString(view, target); });
      return;
    }
    case TVarType::vtDispatch:
    case TVarType::vtUnknown: {
      // Scripts call objects by name: one that answers no dispatch interface is of no use.
      TRef<TDispatch> object = RefCast<TDispatch>(value.AsObject());
      // Breaks out to the type mismatch below.
      if (!object) break;
      WrapDispatch(object, nullptr, target);
      return;
    }
  }
  // Reached by objects without a dispatch interface and by every variant type the switch does not
  // name.
  Mismatch();
}

int64_t AutomationDateToUnixTime(double date) {
  constexpr double kUnixEpoch = 25569;  // 1 January 1970 as an automation date
  if (!std::isfinite(date)) throw EVariantError(DISP_E_OVERFLOW);
  // Before 30 December 1899 the fraction counts forward from the (negative) whole day.
  double whole = std::trunc(date);
  // For -1.25, whole is -1 and whole - date is 0.25, so days is -0.75: 18:00 on 29 December 1899.
  // Non-negative dates are used as they are.
  double days = date < 0 ? whole + (whole - date) : date;
  // 25569.5 gives (0.5 × 86400) = 43200 seconds, which is noon on 1 January 1970.
  double seconds = std::round((days - kUnixEpoch) * 86400);
  // ±9.2e18 lies inside int64_t's range, so the cast below cannot overflow.
  if (!(seconds >= -9.2e18 && seconds <= 9.2e18)) throw EVariantError(DISP_E_OVERFLOW);
  return int64_t(seconds);
}

}  // namespace vorlanth::php
