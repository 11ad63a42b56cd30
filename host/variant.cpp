// Construction of script values and typed access to them.
#include "host/variant.h"

#include "platform/errors.h"

namespace vorlanth {

// Null and the default empty value both hold monostate; only FType tells them apart.
TVariant TVariant::Null() {
  return TVariant(TVarType::vtNull, std::monostate());
}
TVariant TVariant::FromI4(int32_t value) {
  return TVariant(TVarType::vtI4, value);
}
TVariant TVariant::FromBool(bool value) {
  return TVariant(TVarType::vtBool, value);
}
// vtR8 and vtDate both store a double. AsR8 on a date value therefore fails even though the stored
// alternative matches, because Get goes by FType.
TVariant TVariant::FromR8(double value) {
  return TVariant(TVarType::vtR8, value);
}
TVariant TVariant::FromDate(double days) {
  return TVariant(TVarType::vtDate, days);
}
TVariant TVariant::FromText(ZipString text) {
  return TVariant(TVarType::vtBStr, std::move(text));
}

TVariant TVariant::FromBytes(std::vector<uint8_t> bytes, int32_t lowerBound) {
  return TVariant(TVarType::vtByteArray, TByteArray{std::move(bytes), lowerBound});
}

TVariant TVariant::FromObject(TRef<TUnknown> object) {
  return TVariant(TVarType::vtDispatch, std::move(object));
}

TVariant TVariant::FromUnknown(TRef<TUnknown> object) {
  return TVariant(TVarType::vtUnknown, std::move(object));
}

template <class T>
const T& TVariant::Get(TVarType type) const {
  // Checking FType first means any wrong kind ends in EAssertionFailed. std::get alone would
  // accept a date read as R8, and would throw std::bad_variant_access for other mismatches.
  if (FType != type) throw EAssertionFailed("The variant does not hold a value of that kind");
  return std::get<T>(FValue);
}

int32_t TVariant::AsI4() const {
  return Get<int32_t>(TVarType::vtI4);
}
bool TVariant::AsBool() const {
  return Get<bool>(TVarType::vtBool);
}
double TVariant::AsR8() const {
  return Get<double>(TVarType::vtR8);
}
double TVariant::AsDate() const {
  return Get<double>(TVarType::vtDate);
}
const ZipString& TVariant::AsText() const {
  return Get<ZipString>(TVarType::vtBStr);
}

const std::vector<uint8_t>& TVariant::AsBytes() const {
  return Get<TByteArray>(TVarType::vtByteArray).Bytes;
}

const TRef<TUnknown>& TVariant::AsObject() const {
  // The expected kind follows the stored kind only for vtUnknown; every other kind is checked
  // against vtDispatch. Both object kinds therefore pass, and all other kinds throw.
  return Get<TRef<TUnknown>>(FType == TVarType::vtUnknown ? TVarType::vtUnknown
                                                          : TVarType::vtDispatch);
}

int32_t TVariant::LowerBound() const {
  return Get<TByteArray>(TVarType::vtByteArray).LowerBound;
}

int64_t TVariant::UpperBound() const {
  const TByteArray& array = Get<TByteArray>(TVarType::vtByteArray);
  // The bound is computed in 64 bits, so an empty array does not overflow. With lower bound 1,
  // three bytes give 3 and zero bytes give 0.
  return int64_t(array.LowerBound) + int64_t(array.Bytes.size()) - 1;
}

}  // namespace vorlanth
