// The module's class factories, made when the module is loaded, and its entry points.
#include "host/module.h"

#include <memory>
#include <vector>

#include "host/classfactory.h"
#include "host/imakezip.h"
#include "host/iopenzip.h"

namespace vorlanth {

namespace {

using TFactoryList = std::vector<std::unique_ptr<TClassFactory>>;

// Makes one factory per class, MakeZip first and then OpenZip. FindFactory and ClassIdFromProgId
// walk them in that order and stop at the first match.
TFactoryList MakeFactories() {
  TFactoryList factories;
  factories.push_back(std::make_unique<TClassFactory>(MakeZipClass()));
  factories.push_back(std::make_unique<TClassFactory>(OpenZipClass()));
  return factories;
}

// Built once, when the module's statics are initialised, and never changed afterwards.
const TFactoryList Factories = MakeFactories();

TClassFactory* FindFactory(const TGUID& clsid) {
  for (const auto& factory : Factories) {
    if (factory->CoClass().ClassId == clsid) return factory.get();
  }
  return nullptr;
}

}  // namespace

HRESULT GetClassObject(const TGUID& clsid, const TGUID& iid, TRef<TUnknown>* out) {
  // A null out pointer is refused before anything is written. An unknown class id clears *out
  // before the failure is returned.
  if (out == nullptr) return E_POINTER;
  TClassFactory* factory = FindFactory(clsid);
  if (factory == nullptr) {
    out->Reset();
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  return factory->QueryInterface(iid, out);
}

HRESULT ClassIdFromProgId(std::u16string_view progId, TGUID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  for (const auto& factory : Factories) {
    // The comparison ignores ASCII letter case.
    if (EqualsAsciiNoCase(ProgId(factory->CoClass()), progId)) {
      *clsid = factory->CoClass().ClassId;
      return S_OK;
    }
  }
  return CO_E_CLASSSTRING;
}

HRESULT CreateObject(std::u16string_view progId, TRef<TDispatch>* out) {
  if (out == nullptr) return E_POINTER;
  out->Reset();
  TGUID clsid;
  HRESULT status = ClassIdFromProgId(progId, &clsid);
  if (Failed(status)) return status;
  TRef<TUnknown> object;
  // FindFactory cannot miss here, because the class id was just read from a factory in the same
  // list. No outer object is passed, and IDispatch is the interface asked for.
  status = FindFactory(clsid)->CreateInstance(nullptr, IID_IDispatch, &object);
  if (Failed(status)) return status;
  *out = RefCast<TDispatch>(object);
  return S_OK;
}

}  // namespace vorlanth
