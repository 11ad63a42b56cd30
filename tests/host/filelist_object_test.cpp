// FileList as scripts reach it: from MakeZip, by name, and walked through IEnumVARIANT.
#include "host/ifilelist.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/module.h"
#include "host/typelib.h"
#include "tests/common/testing.h"

namespace vorlanth {
namespace {

constexpr uint16_t kGet = DISPATCH_PROPERTYGET;
constexpr uint16_t kCall = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
constexpr uint16_t kAssign = DISPATCH_PROPERTYPUT;

// Calls a member by name; the status is checked by the caller through Status.
struct TCall {
  // A failed name lookup is kept here too, so Invoke is never reached with an unresolved id.
  HRESULT Status = S_OK;
  TVariant Result;
  TExcepInfo Exception;
};

// Stops after a failed lookup, leaving Result empty; the argument-error pointer is passed as null.
TCall Call(TDispatch& object, std::u16string_view name, uint16_t flags,
           std::initializer_list<TVariant> args = {}) {
  TCall call;
  TDispId id = DISPID_UNKNOWN;
  call.Status = object.GetIDsOfNames(name, &id);
  if (Failed(call.Status)) return call;
  std::vector<TVariant> list(args);
  call.Status = object.Invoke(id, flags, list, &call.Result, &call.Exception, nullptr);
  return call;
}

TRef<TDispatch> AsDispatch(const TVariant& value) {
  return RefCast<TDispatch>(value.AsObject());
}

// Converted to UTF-8 so that gtest prints mismatches readably.
std::vector<std::string> Texts(std::span<const TVariant> values) {
  std::vector<std::string> texts;
  for (const TVariant& value : values)
    texts.push_back(ToUtf8(value.AsText()));
  return texts;
}

// A MakeZip whose DirName lists a folder of three files.
class FileListObject : public ::testing::Test {
 protected:
  void SetUp() override {
    // The files are written out of name order; the default listing still starts with a.txt.
    for (const char* name : {"b.txt", "a.txt", "c.txt"})
      testing::WriteFile(FDir / name, name);
    ASSERT_EQ(CreateObject(u"Vorlanth.MakeZip", &FZip), S_OK);
    // Assigning DirName is what fills the list.
    ASSERT_EQ(Call(*FZip, u"DirName", kAssign, {TVariant::FromText(Text(FDir.Path()))}).Status,
              S_OK);
    // FileList is read as a property and must come back as a dispatch object, the form a script
    // can call by name.
    TCall list = Call(*FZip, u"FileList", kGet);
    ASSERT_EQ(list.Status, S_OK);
    ASSERT_EQ(list.Result.Type(), TVarType::vtDispatch);
    FList = AsDispatch(list.Result);
    ASSERT_TRUE(FList);
  }

  // The enumerator For Each would get: NewEnum's object, asked for IEnumVARIANT.
  TRef<TUnknown> Enumerator() {
    std::vector<TVariant> none;
    TVariant result;
    // DISPID_NEWENUM read as a property, as For Each asks for it.
    EXPECT_EQ(FList->Invoke(DISPID_NEWENUM, kGet, none, &result, nullptr, nullptr), S_OK);
    // The enumerator comes as a plain unknown and must be queried for IEnumVARIANT.
    EXPECT_EQ(result.Type(), TVarType::vtUnknown);
    TRef<TUnknown> enumerator;
    EXPECT_EQ(result.AsObject()->QueryInterface(IID_IEnumVARIANT, &enumerator), S_OK);
    EXPECT_NE(AsEnumVariant(enumerator), nullptr);
    return enumerator;
  }

  testing::TempDir FDir;
  TRef<TDispatch> FZip;
  TRef<TDispatch> FList;
};

TEST_F(FileListObject, MakeZipHandsOutOneListObject) {
  // Every read of FileList returns the same object that SetUp kept.
  EXPECT_EQ(AsDispatch(Call(*FZip, u"FileList", kGet).Result).Get(), FList.Get());
  EXPECT_EQ(Call(*FList, u"Count", kGet).Result.AsI4(), 3);
  EXPECT_EQ(Call(*FZip, u"DirName", kGet).Result.AsText(), Text(FDir.Path()));
  EXPECT_EQ(Call(*FList, u"Item", kGet, {TVariant::FromI4(0)}).Result.AsText(), u"a.txt");
  // A fresh MakeZip's list exists before any DirName, empty.
  TRef<TDispatch> other;
  ASSERT_EQ(CreateObject(u"Vorlanth.MakeZip", &other), S_OK);
  TRef<TDispatch> empty = AsDispatch(Call(*other, u"FileList", kGet).Result);
  EXPECT_EQ(Call(*empty, u"Count", kGet).Result.AsI4(), 0);
  // Each MakeZip has its own list.
  EXPECT_NE(empty.Get(), FList.Get());
}

TEST_F(FileListObject, DirSortTypeTakesEffectAtTheNextDirName) {
  ASSERT_EQ(Call(*FZip, u"DirSortType", kAssign, {TVariant::FromI4(1)}).Status, S_OK);
  // Setting DirSortType alone leaves both the order and the list's SortMethod as they were.
  EXPECT_EQ(Call(*FList, u"Item", kGet, {TVariant::FromI4(0)}).Result.AsText(), u"a.txt");
  EXPECT_EQ(Call(*FList, u"SortMethod", kGet).Result.AsI4(), 0);
  ASSERT_EQ(Call(*FZip, u"DirName", kAssign, {TVariant::FromText(Text(FDir.Path()))}).Status, S_OK);
  // After the next DirName, sort type 1 puts c.txt first and the list reports SortMethod 1.
  EXPECT_EQ(Call(*FList, u"Item", kGet, {TVariant::FromI4(0)}).Result.AsText(), u"c.txt");
  EXPECT_EQ(Call(*FList, u"SortMethod", kGet).Result.AsI4(), 1);
}

TEST_F(FileListObject, ItemIsTheDefaultMemberAndEmptyOutsideTheList) {
  std::vector<TVariant> index{TVariant::FromI4(1)};
  TVariant result;
  // DISPID_VALUE with an index reads Item, so index 1 gives the second name.
  ASSERT_EQ(FList->Invoke(DISPID_VALUE, kGet, index, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.Type(), TVarType::vtBStr);
  EXPECT_EQ(result.AsText(), u"b.txt");
  // -1 and 3 sit just outside 0..2; reading them succeeds and yields empty text rather than an
  // error.
  for (int32_t outside : {-1, 3}) {
    TCall item = Call(*FList, u"Item", kGet, {TVariant::FromI4(outside)});
    ASSERT_EQ(item.Status, S_OK);
    EXPECT_EQ(item.Result.Type(), TVarType::vtBStr);
    EXPECT_EQ(item.Result.AsText(), u"");
  }
}

TEST_F(FileListObject, NextReportsWhetherItDeliveredAllItWasAskedFor) {
  TRef<TUnknown> enumerator = Enumerator();
  IEnumVariant& walk = *AsEnumVariant(enumerator);
  std::array<TVariant, 10> slots;
  // Preset to 99 so the check shows that Next wrote it.
  uint32_t fetched = 99;
  EXPECT_EQ(walk.Next(std::span(slots).first(1), &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(slots[0].AsText(), u"a.txt");
  slots[2] = TVariant::FromI4(-5);  // not delivered, so not touched
  // Ten asked with two left: S_FALSE, and fetched says how many slots were filled.
  EXPECT_EQ(walk.Next(slots, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(Texts(std::span(slots).first(2)), (std::vector<std::string>{"b.txt", "c.txt"}));
  EXPECT_EQ(slots[2].AsI4(), -5);
  // At the end the count pointer may be null, and any request for items gets S_FALSE.
  EXPECT_EQ(walk.Next(std::span(slots).first(1), nullptr), S_FALSE);
  // Asking for nothing succeeds even at the end, with fetched 0.
  EXPECT_EQ(walk.Next({}, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);
}

TEST_F(FileListObject, SkipMovesToTheEndWhenAskedToPassIt) {
  TRef<TUnknown> enumerator = Enumerator();
  IEnumVariant& walk = *AsEnumVariant(enumerator);
  // Skipping to within, or exactly to, the end succeeds: 2 and then 3 items from the start.
  EXPECT_EQ(walk.Skip(2), S_OK);
  EXPECT_EQ(walk.Reset(), S_OK);
  EXPECT_EQ(walk.Skip(3), S_OK);
  EXPECT_EQ(walk.Reset(), S_OK);
  EXPECT_EQ(walk.Skip(0), S_OK);
  // Skipping 5 of 3 returns S_FALSE and leaves the position at the end, so the Next after it
  // delivers nothing.
  EXPECT_EQ(walk.Skip(5), S_FALSE);
  std::array<TVariant, 1> slot;
  uint32_t fetched = 9;
  EXPECT_EQ(walk.Next(slot, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

TEST_F(FileListObject, ThePositionIsSharedByEveryEnumeratorFromNewEnum) {
  TRef<TUnknown> first = Enumerator();
  // NewEnum hands out the collection itself, so every enumerator shares its single position.
  EXPECT_EQ(first.Get(), static_cast<TUnknown*>(FList.Get()));  // the collection itself
  std::array<TVariant, 3> slots;
  uint32_t fetched = 0;
  EXPECT_EQ(AsEnumVariant(first)->Next(slots, &fetched), S_OK);
  TRef<TUnknown> again = Enumerator();
  // A new enumerator starts where the first stopped, at the end.
  EXPECT_EQ(AsEnumVariant(again)->Next(slots, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // SetFileList rewinds, as Reset does.
  ASSERT_EQ(Call(*FList, u"SetFileList", kCall, {TVariant::FromText(Text(FDir / "*.txt"))}).Status,
            S_OK);
  // After the rewind, all three names come again.
  EXPECT_EQ(AsEnumVariant(again)->Next(slots, &fetched), S_OK);
  EXPECT_EQ(fetched, 3u);
}

TEST_F(FileListObject, AClonesWalksACopyFromTheSamePosition) {
  TRef<TUnknown> enumerator = Enumerator();
  std::array<TVariant, 1> slot;
  // Moves the original past a.txt before cloning.
  AsEnumVariant(enumerator)->Next(slot, nullptr);
  TRef<TUnknown> clone;
  ASSERT_EQ(AsEnumVariant(enumerator)->Clone(&clone), S_OK);
  // The clone is a separate object, unlike what NewEnum returns.
  ASSERT_NE(clone.Get(), enumerator.Get());
  ASSERT_NE(AsEnumVariant(clone), nullptr);
  // A null output pointer gets E_POINTER.
  EXPECT_EQ(AsEnumVariant(enumerator)->Clone(nullptr), E_POINTER);
  std::array<TVariant, 5> slots;
  uint32_t fetched = 0;
  // The clone starts at the original's position, 1, and walks to the end by itself.
  EXPECT_EQ(AsEnumVariant(clone)->Next(slots, &fetched), S_FALSE);
  EXPECT_EQ(Texts(std::span(slots).first(fetched)), (std::vector<std::string>{"b.txt", "c.txt"}));
  // The original still stands at 1 after the clone's walk.
  EXPECT_EQ(AsEnumVariant(enumerator)->Next(slot, nullptr), S_OK);  // its own position
  EXPECT_EQ(slot[0].AsText(), u"b.txt");
  // The clone is a FileList of its own, callable by name.
  TRef<TDispatch> cloneList = RefCast<TDispatch>(clone);
  ASSERT_TRUE(cloneList);
  // The clone holds all three names, not just those after the position.
  EXPECT_EQ(Call(*cloneList, u"Count", kGet).Result.AsI4(), 3);
}

TEST_F(FileListObject, FailuresNameNoSourceAndOnlyIFileListReportsErrorInfo) {
  // An empty directory name fails with E_UNEXPECTED and an empty source.
  TCall failed = Call(*FList, u"SetFileList", kCall, {TVariant::FromText(u"")});
  ASSERT_EQ(failed.Status, DISP_E_EXCEPTION);
  EXPECT_EQ(failed.Exception.Code, E_UNEXPECTED);
  EXPECT_EQ(failed.Exception.Source, u"");
  EXPECT_EQ(failed.Exception.Description, u"The directory name is empty");
  EXPECT_EQ(Call(*FList, u"Count", kGet).Result.AsI4(), 3);  // nothing lost

  // The same failure reached through MakeZip's DirName carries MakeZip's identifier as its source.
  TCall viaMakeZip = Call(*FZip, u"DirName", kAssign, {TVariant::FromText(u"")});
  ASSERT_EQ(viaMakeZip.Status, DISP_E_EXCEPTION);
  EXPECT_EQ(viaMakeZip.Exception.Source, u"Vorlanth.MakeZip");
  EXPECT_EQ(viaMakeZip.Exception.Description, u"The directory name is empty");
  // The failed assignment left DirName as it was.
  EXPECT_EQ(Call(*FZip, u"DirName", kGet).Result.AsText(), Text(FDir.Path()));

  // Only IFileList claims rich error information.
  EXPECT_EQ(FList->InterfaceSupportsErrorInfo(IID_IFileList), S_OK);
  for (const TGUID& iid : {IID_IDispatch, IID_IEnumVARIANT, IID_IUnknown, IID_IMakeZip})
    EXPECT_EQ(FList->InterfaceSupportsErrorInfo(iid), S_FALSE) << ToUtf8(iid.ToString());
  TRef<TUnknown> asked;
  for (const TGUID& iid : {IID_IFileList, IID_IDispatch, IID_IEnumVARIANT, IID_ISupportErrorInfo})
    EXPECT_EQ(FList->QueryInterface(iid, &asked), S_OK) << ToUtf8(iid.ToString());
  // The list answers for its own interfaces but not for MakeZip's.
  EXPECT_EQ(FList->QueryInterface(IID_IMakeZip, &asked), E_NOINTERFACE);
}

TEST_F(FileListObject, AListHeldByTheScriptOutlivesMakeZipAndDoesNotKeepTheModule) {
  FZip.Reset();
  // With MakeZip released while the list is held, the module reports it can unload, so the list
  // does not count against it.
  EXPECT_EQ(CanUnloadNow(), S_OK);
  EXPECT_EQ(Call(*FList, u"Count", kGet).Result.AsI4(), 3);
  // SortMethod can be assigned on the list directly.
  ASSERT_EQ(Call(*FList, u"SortMethod", kAssign, {TVariant::FromI4(3)}).Status, S_OK);
  EXPECT_EQ(Call(*FList, u"SortMethod", kGet).Result.AsI4(), 3);
}

}  // namespace
}  // namespace vorlanth
