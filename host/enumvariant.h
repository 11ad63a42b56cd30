// IEnumVARIANT: walking a collection's values from a position, as a script's For Each does.
#pragma once

#include <cstdint>
#include <span>

#include "host/guid.h"
#include "host/status.h"
#include "host/unknown.h"
#include "host/variant.h"

namespace vorlanth {

constexpr TGUID IID_IEnumVARIANT = Guid("00020404-0000-0000-C000-000000000046");

// Implemented by the counted objects that answer IID_IEnumVARIANT. Every operation reports
// through its status alone and leaves no error information.
class IEnumVariant {
 public:
  // Fills values from its start with the next values (values.size() of them at most) and
  // writes how many it delivered to *fetched when fetched is given: S_OK when all were
  // delivered, S_FALSE when the collection ended first. Slots not delivered stay as they were.
  virtual HRESULT Next(std::span<TVariant> values, uint32_t* fetched) = 0;
  // S_OK after moving on by count; S_FALSE, at the end, when that would pass the end.
  virtual HRESULT Skip(uint32_t count) = 0;
  // Back to the first value: S_OK.
  virtual HRESULT Reset() = 0;
  // A new enumerator over a copy of the values at the same position, as its IEnumVARIANT
  // (S_OK); E_OUTOFMEMORY when it cannot be made; E_POINTER without out.
  virtual HRESULT Clone(TRef<TUnknown>* out) = 0;

 protected:
  ~IEnumVariant() = default;
};

// The enumerator of an object obtained as IID_IEnumVARIANT; null for an object that is none.
inline IEnumVariant* AsEnumVariant(const TRef<TUnknown>& object) {
  return dynamic_cast<IEnumVariant*>(object.Get());
}

}  // namespace vorlanth
