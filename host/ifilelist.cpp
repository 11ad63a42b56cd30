// IFileList's member table, and the enumeration statuses of FileList objects.
#include "host/ifilelist.h"

#include <new>
#include <utility>
#include <vector>

#include "host/typelib.h"

namespace vorlanth {

// The table is built on the first call and shared by every object; CallEntry picks its entries by
// position. SortMethod appears twice under dispatch identifier 3, once as a getter and once as a
// putter, so the flags of a call choose between them.
const TInterfaceDecl<TFileListObject>& IFileListDecl() {
  using T = TFileListObject;
  static const TInterfaceDecl<TFileListObject> decl(
      u"IFileList", IID_IFileList,
      {
          PropertyGetEntry<&T::Count>(u"Count", 1, 1),
          Restricted(PropertyGetEntry<&T::NewEnum>(u"NewEnum", DISPID_NEWENUM, 2)),
          PropertyGetEntry<&T::Item>(u"Item", DISPID_VALUE, 3, u"Index"),
          MethodEntry<&T::SetFileList>(u"SetFileList", 2, 4, u"DirName"),
          PropertyGetEntry<&T::SortMethod>(u"SortMethod", 3, 5),
          PropertyPutEntry<&T::SetSortMethod>(u"SortMethod", 3, 6),
      });
  return decl;
}

// Failures name IFileList and no source: the class has no programmatic identifier.
TFileListObject::TFileListObject(std::shared_ptr<TFileList> list)
    : TDispatch(IFileListDecl().Info(), ZipString()), FList(std::move(list)) {
  // The binding lets FileListObject hand out this same object for the list; the destructor clears
  // it, so a later call makes a new object.
  FList->SetBinding(this);
}

TFileListObject::~TFileListObject() {
  FList->SetBinding(nullptr);
}

bool TFileListObject::Supports(const TGUID& iid) const {
  // Adding IID_IEnumVARIANT is what lets NewEnum hand out this object itself as the enumerator.
  return iid == IID_IEnumVARIANT || TDispatch::Supports(iid);
}

HRESULT TFileListObject::InterfaceSupportsErrorInfo(const TGUID& iid) const {
  // Only IFileList reports error information; the enumeration members report through their status
  // alone.
  return iid == IID_IFileList ? S_OK : S_FALSE;
}

void TFileListObject::CallEntry(size_t index, std::span<const TVariant> args, TVariant& result) {
  IFileListDecl().Call(index)(*this, args, result);
}

int32_t TFileListObject::Count() const {
  return FList->Count();
}

// The enumerator is this object, and its position is kept in FList. So Count, Item and every
// enumerator obtained this way share one position.
TRef<TUnknown> TFileListObject::NewEnum() {
  return TRef<TUnknown>(this);
}

TVariant TFileListObject::Item(int32_t Index) const {
  return TVariant::FromText(FList->Item(Index));
}

void TFileListObject::SetFileList(const ZipString& DirName) {
  FList->SetFileList(DirName);
}

TxSortType TFileListObject::SortMethod() const {
  return FList->SortMethod();
}

void TFileListObject::SetSortMethod(TxSortType Value) {
  FList->SetSortMethod(Value);
}

// With 3 slots and 2 names left, fetched is 2, the status is S_FALSE, and the third slot is left
// as it was. Only std::bad_alloc is caught here.
HRESULT TFileListObject::Next(std::span<TVariant> values, uint32_t* fetched) {
  try {
    std::vector<ZipString> names = FList->Next(uint32_t(values.size()));
    for (size_t i = 0; i < names.size(); ++i)
      values[i] = TVariant::FromText(std::move(names[i]));
    if (fetched != nullptr) *fetched = uint32_t(names.size());
    return names.size() == values.size() ? S_OK : S_FALSE;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT TFileListObject::Skip(uint32_t count) {
  return FList->Skip(count) ? S_OK : S_FALSE;
}

HRESULT TFileListObject::Reset() {
  FList->Reset();
  return S_OK;
}

// The clone wraps whatever FList->Clone() returns, not FList, so its position moves apart from
// this object's.
HRESULT TFileListObject::Clone(TRef<TUnknown>* out) {
  if (out == nullptr) return E_POINTER;
  try {
    *out = TRef<TUnknown>(MakeRef<TFileListObject>(FList->Clone()));
    return S_OK;
  } catch (const std::bad_alloc&) {
    // On failure *out is cleared, so the caller never sees a half-made reference.
    out->Reset();
    return E_OUTOFMEMORY;
  }
}

// Reusing the bound object gives the script one identity per list. The static_cast depends on
// TFileListObject being the only class that sets a binding.
TRef<TDispatch> FileListObject(std::shared_ptr<TFileList> list) {
  // Only objects of this class bind lists.
  if (TFileListBinding* binding = list->Binding()) {
    return TRef<TDispatch>(static_cast<TFileListObject*>(binding));
  }
  return MakeRef<TFileListObject>(std::move(list));
}

}  // namespace vorlanth
