// The FileList class: a TFileList reached by name through IFileList and walked through
// IEnumVARIANT. Scripts get it only from MakeZip; it has no factory and is not counted by the
// module.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "host/dispatch.h"
#include "host/enumvariant.h"
#include "host/memberdecl.h"
#include "objects/filelist.h"

namespace vorlanth {

// The automation object of one list. It is its own enumerator, so the enumeration position is
// the list's, shared by every reference and by every enumerator NewEnum hands out.
class TFileListObject final : public TDispatch, public IEnumVariant, public TFileListBinding {
 public:
  explicit TFileListObject(std::shared_ptr<TFileList> list);
  ~TFileListObject() override;

  // IFileList's members; failures as TFileList's.
  int32_t Count() const;
  // The object itself, as the interface For Each asks for its enumerator.
  TRef<TUnknown> NewEnum();
  // The name at Index as a text; the empty text outside the list.
  TVariant Item(int32_t Index) const;
  void SetFileList(const ZipString& DirName);
  TxSortType SortMethod() const;
  void SetSortMethod(TxSortType Value);

  HRESULT Next(std::span<TVariant> values, uint32_t* fetched) override;
  HRESULT Skip(uint32_t count) override;
  HRESULT Reset() override;
  HRESULT Clone(TRef<TUnknown>* out) override;

  // S_OK for IFileList alone.
  HRESULT InterfaceSupportsErrorInfo(const TGUID& iid) const override;

 protected:
  // IDispatch, IFileList, IEnumVARIANT and ISupportErrorInfo.
  bool Supports(const TGUID& iid) const override;

 private:
  void CallEntry(size_t index, std::span<const TVariant> args, TVariant& result) override;

  std::shared_ptr<TFileList> FList;
};

// IFileList's members with their dispatch identifiers, kinds, table places and types.
const TInterfaceDecl<TFileListObject>& IFileListDecl();

// The object that stands for `list`: the one already made while it lives, else a new one.
TRef<TDispatch> FileListObject(std::shared_ptr<TFileList> list);

}  // namespace vorlanth
