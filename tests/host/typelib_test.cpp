// The library's identity and IMakeZip's member table.
#include "host/typelib.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/ifilelist.h"
#include "host/imakezip.h"

namespace vorlanth {
namespace {

// Pins what late-bound callers see of the type library: the library, class and interface
// identifiers, its version, ProgIds, and the exact member tables of IMakeZip and IFileList with
// names, kinds, dispatch ids, order, parameters, result types and named results. ExpectTable
// compares a table with expected rows position by position, and the last test checks how FindEntry
// looks rows up by dispatch id with call flags and how FindName looks them up by name regardless
// of case. Every expectation is a literal, so any change to a table shows up here.
TEST(TypeLibrary, IdentifiersAndProgrammaticIdentifiers) {
  EXPECT_EQ(LIBID_Vorlanth.ToString(), u"{0A8532D3-2F67-4E58-8519-C5BBCA803D24}");
  EXPECT_EQ(CLSID_MakeZip.ToString(), u"{FCC4848A-4D7F-4E85-8928-EB3648C4D140}");
  EXPECT_EQ(IID_IFileList.ToString(), u"{EF316777-645D-4656-B004-17A895AA37C3}");
  EXPECT_EQ(kTypeLibMajorVersion, 3);
  EXPECT_EQ(kTypeLibMinorVersion, 0);
  EXPECT_EQ(ProgId(MakeZipCoClass), u"Vorlanth.MakeZip");
  EXPECT_EQ(ProgId(OpenZipCoClass), u"Vorlanth.OpenZip");
  EXPECT_EQ(MakeZipCoClass.Description, u"MakeZip Object");
}

// One expected row; Order is the 1-based position in the table and Params lists name and type in
// call order.
struct Entry {
  const char16_t* Name;
  TMemberKind Kind;
  TDispId DispId;
  int32_t Order;
  std::vector<std::pair<const char16_t*, TAutoType>> Params;
  TAutoType Result;
};

// The size ASSERT comes first so indexing both vectors stays in range; rows are matched by index,
// so moving a member within the table fails even when the row itself is unchanged. Parameter
// counts are asserted before the inner loop for the same reason.
void ExpectTable(const TInterfaceInfo& info, const std::vector<Entry>& expected) {
  ASSERT_EQ(info.Members.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const TMemberInfo& member = info.Members[i];
    SCOPED_TRACE(ToUtf8(member.Name));
    EXPECT_EQ(member.Name, expected[i].Name);
    EXPECT_EQ(member.Kind, expected[i].Kind);
    EXPECT_EQ(member.DispId, expected[i].DispId);
    EXPECT_EQ(member.Order, expected[i].Order);
    EXPECT_EQ(member.Result, expected[i].Result);
    ASSERT_EQ(member.Params.size(), expected[i].Params.size());
    for (size_t p = 0; p < member.Params.size(); ++p) {
      EXPECT_EQ(member.Params[p].Name, expected[i].Params[p].first);
      EXPECT_EQ(member.Params[p].Type, expected[i].Params[p].second);
    }
  }
}

TEST(TypeLibrary, IMakeZipHasItsMembersInTableOrder) {
  using K = TMemberKind;
  using A = TAutoType;
  const auto I4 = A::atI4, Text = A::atBStr, Bool = A::atBool, None = A::atVoid;
  // DirSortType uses the sort enumeration type, not plain I4, in both its get and its put.
  const auto Sort = A::atTxSortType;
  const auto Bytes = A::atVariant;
  // A property's get and put share one dispatch id and sit in adjacent rows, get first; dispatch
  // ids do not follow table order, for example StreamFromUrl has id 1 in row 44 and Attachment id
  // 2 in rows 14 and 15.
  const std::vector<Entry> expected = {
      {u"CurrentDir", K::mkPropertyGet, 9, 1, {}, Text},
      {u"ScriptName", K::mkPropertyGet, 10, 2, {}, Text},
      {u"FileSize", K::mkPropertyGet, 12, 3, {{u"FileName", Text}}, I4},
      {u"FileData", K::mkPropertyGet, 11, 4, {{u"FileName", Text}}, Bytes},
      {u"Rename", K::mkMethod, 13, 5, {{u"OldName", Text}, {u"NewName", Text}}, None},
      {u"Delete", K::mkMethod, 14, 6, {{u"FileName", Text}}, None},
      {u"Copy", K::mkMethod, 15, 7, {{u"OldName", Text}, {u"NewName", Text}}, None},
      {u"AccessCode",
       K::mkPropertyGet,
       16,
       8,
       {{u"Str1", Text}, {u"Str2", Text}, {u"IDStr", Text}},
       Text},
      {u"StreamFile", K::mkMethod, 4, 9, {{u"FileName", Text}}, None},
      {u"ParentDir", K::mkPropertyGet, 6, 10, {{u"Path", Text}}, Text},
      {u"AppendToFile", K::mkMethod, 7, 11, {{u"FileName", Text}, {u"NewLine", Text}}, None},
      {u"GetMimeType", K::mkPropertyGet, 17, 12, {{u"FileType", Text}}, Text},
      {u"Version", K::mkPropertyGet, 8, 13, {}, Text},
      {u"Attachment", K::mkPropertyGet, 2, 14, {}, Bool},
      {u"Attachment", K::mkPropertyPut, 2, 15, {{u"Value", Bool}}, None},
      {u"URLData", K::mkPropertyGet, 5, 16, {{u"URL", Text}}, Bytes},
      {u"FileList", K::mkPropertyGet, 18, 17, {}, A::atDispatch},
      {u"DirName", K::mkPropertyGet, 19, 18, {}, Text},
      {u"DirName", K::mkPropertyPut, 19, 19, {{u"Value", Text}}, None},
      {u"URLPassword", K::mkPropertyGet, 20, 20, {}, Text},
      {u"URLPassword", K::mkPropertyPut, 20, 21, {{u"Value", Text}}, None},
      {u"URLUsername", K::mkPropertyGet, 21, 22, {}, Text},
      {u"URLUsername", K::mkPropertyPut, 21, 23, {{u"Value", Text}}, None},
      {u"ZipFileCount", K::mkPropertyGet, 22, 24, {}, I4},
      {u"ZipClear", K::mkMethod, 24, 25, {}, None},
      {u"ZipFile", K::mkPropertyGet, 25, 26, {{u"Index", I4}}, Text},
      {u"ZipFile", K::mkPropertyPut, 25, 27, {{u"Index", I4}, {u"Value", Text}}, None},
      {u"ZipDelete", K::mkMethod, 26, 28, {{u"Index", I4}}, None},
      {u"SpanDisk", K::mkPropertyGet, 27, 29, {}, Bool},
      {u"SpanDisk", K::mkPropertyPut, 27, 30, {{u"Value", Bool}}, None},
      {u"DiskSize", K::mkPropertyGet, 28, 31, {}, I4},
      {u"DiskSize", K::mkPropertyPut, 28, 32, {{u"Value", I4}}, None},
      {u"DiskCount", K::mkPropertyGet, 29, 33, {}, I4},
      {u"SaveZip", K::mkMethod, 30, 34, {{u"FileName", Text}}, None},
      {u"StreamZip", K::mkMethod, 32, 35, {{u"Name", Text}}, None},
      {u"StreamZipDisk", K::mkMethod, 33, 36, {{u"Name", Text}, {u"DiskNo", I4}}, None},
      {u"ZipData", K::mkPropertyGet, 34, 37, {}, A::atVariant},
      {u"ZipDiskData", K::mkPropertyGet, 35, 38, {{u"DiskNo", I4}}, A::atVariant},
      {u"KeepPathInfo", K::mkPropertyGet, 31, 39, {}, Bool},
      {u"KeepPathInfo", K::mkPropertyPut, 31, 40, {{u"Value", Bool}}, None},
      {u"FileExists", K::mkPropertyGet, 36, 41, {{u"FileName", Text}}, Bool},
      {u"GetFileName", K::mkMethod, 37, 42, {{u"Path", Text}}, Text},
      {u"GetExtension", K::mkMethod, 38, 43, {{u"Path", Text}}, Text},
      {u"StreamFromUrl", K::mkMethod, 1, 44, {{u"URL", Text}, {u"FileName", Text}}, None},
      {u"SaveFromURL", K::mkMethod, 39, 45, {{u"URL", Text}, {u"FileName", Text}}, None},
      {u"ZipAdd", K::mkMethod, 3, 46, {{u"FileName", Text}}, I4},
      {u"PathRoot", K::mkPropertyGet, 23, 47, {}, Text},
      {u"PathRoot", K::mkPropertyPut, 23, 48, {{u"Value", Text}}, None},
      {u"SplitArchive", K::mkPropertyGet, 40, 49, {}, Bool},
      {u"SplitArchive", K::mkPropertyPut, 40, 50, {{u"Value", Bool}}, None},
      {u"SaveZipDisk", K::mkMethod, 41, 51, {{u"Name", Text}, {u"DiskNo", I4}}, None},
      {u"AltNameCount", K::mkPropertyGet, 42, 52, {}, I4},
      {u"AltNameClear", K::mkMethod, 43, 53, {}, None},
      {u"AltName", K::mkPropertyGet, 44, 54, {{u"Index", I4}}, Text},
      {u"AltName", K::mkPropertyPut, 44, 55, {{u"Index", I4}, {u"Value", Text}}, None},
      {u"AltNameDelete", K::mkMethod, 45, 56, {{u"Index", I4}}, None},
      {u"AltNameAdd", K::mkMethod, 46, 57, {{u"AltFileName", Text}}, I4},
      {u"PromptName", K::mkPropertyGet, 48, 58, {}, Text},
      {u"PromptName", K::mkPropertyPut, 48, 59, {{u"Value", Text}}, None},
      {u"HTTPUserAgent", K::mkPropertyGet, 49, 60, {}, Text},
      {u"HTTPUserAgent", K::mkPropertyPut, 49, 61, {{u"Value", Text}}, None},
      {u"TempFileName", K::mkPropertyGet, 50, 62, {}, Text},
      {u"TempFileName", K::mkPropertyPut, 50, 63, {{u"Value", Text}}, None},
      {u"ZipAddDirectory", K::mkMethod, 47, 64, {{u"Path", Text}}, I4},
      {u"HTTPTimeout", K::mkPropertyGet, 51, 65, {}, I4},
      {u"HTTPTimeout", K::mkPropertyPut, 51, 66, {{u"Value", I4}}, None},
      {u"DirSortType", K::mkPropertyGet, 52, 67, {}, Sort},
      {u"DirSortType", K::mkPropertyPut, 52, 68, {{u"Value", Sort}}, None},
  };
  const TInterfaceInfo& info = IMakeZipDecl().Info();
  EXPECT_EQ(info.Name, u"IMakeZip");
  EXPECT_EQ(info.Iid, IID_IMakeZip);
  ExpectTable(info, expected);
  // 68 rows, each with Order equal to its index plus one and none restricted, unlike IFileList's
  // NewEnum.
  ASSERT_EQ(info.Members.size(), 68u);
  for (size_t i = 0; i < info.Members.size(); ++i) {
    SCOPED_TRACE(ToUtf8(info.Members[i].Name));
    EXPECT_EQ(info.Members[i].Order, int32_t(i + 1));
    EXPECT_FALSE(info.Members[i].Restricted);
  }
  // Members whose result carries a name, found by dispatch id: 3 ZipAdd and 46 AltNameAdd give
  // Index, 47 ZipAddDirectory gives Value, 37 GetFileName gives FileName and 38 GetExtension gives
  // Extension.
  const std::pair<TDispId, const char16_t*> resultNames[] = {
      {3, u"Index"}, {46, u"Index"}, {47, u"Value"}, {37, u"FileName"}, {38, u"Extension"}};
  size_t named = 0;
  // Counting non-empty result names shows that no member outside those five has one.
  for (const TMemberInfo& member : info.Members)
    named += !member.ResultName.empty();
  EXPECT_EQ(named, std::size(resultNames));
  for (const auto& [dispId, name] : resultNames)
    EXPECT_EQ(info.Members[size_t(info.FindEntry(dispId, DISPATCH_METHOD))].ResultName, name);
}

TEST(TypeLibrary, IFileListHasItsMembers) {
  using K = TMemberKind;
  using A = TAutoType;
  // NewEnum has dispatch id -4, the standard enumerator id, and Item has id 0, the default member;
  // SetFileList takes the folder pattern as DirName.
  const std::vector<Entry> expected = {
      {u"Count", K::mkPropertyGet, 1, 1, {}, A::atI4},
      {u"NewEnum", K::mkPropertyGet, -4, 2, {}, A::atUnknown},
      {u"Item", K::mkPropertyGet, 0, 3, {{u"Index", A::atI4}}, A::atVariant},
      {u"SetFileList", K::mkMethod, 2, 4, {{u"DirName", A::atBStr}}, A::atVoid},
      {u"SortMethod", K::mkPropertyGet, 3, 5, {}, A::atTxSortType},
      {u"SortMethod", K::mkPropertyPut, 3, 6, {{u"Value", A::atTxSortType}}, A::atVoid},
  };
  const TInterfaceInfo& info = IFileListDecl().Info();
  EXPECT_EQ(info.Name, u"IFileList");
  EXPECT_EQ(info.Iid, IID_IFileList);
  ExpectTable(info, expected);
  // NewEnum is the only restricted member of IFileList.
  for (const TMemberInfo& member : info.Members)
    EXPECT_EQ(member.Restricted, member.Name == u"NewEnum") << ToUtf8(member.Name);
}

TEST(TypeLibrary, EntriesAreFoundByIdentifierAndKind) {
  const TInterfaceInfo& info = IMakeZipDecl().Info();
  // ZipFile, dispatch id 25, is an indexed property, so its get and put rows are adjacent.
  const int32_t zipFileGet = info.FindEntry(25, DISPATCH_PROPERTYGET);
  ASSERT_GE(zipFileGet, 0);
  EXPECT_EQ(info.Members[size_t(zipFileGet)].Kind, TMemberKind::mkPropertyGet);
  // A put lookup returns the row after the get, and DISPATCH_PROPERTYPUTREF resolves to that same
  // put row, since no putref row exists.
  EXPECT_EQ(info.FindEntry(25, DISPATCH_PROPERTYPUT), zipFileGet + 1);
  EXPECT_EQ(info.FindEntry(25, DISPATCH_PROPERTYPUTREF), zipFileGet + 1);
  // Flags must match the kind: id 24 is the ZipClear method, so reading it as a property finds no
  // row and gives -1.
  EXPECT_EQ(info.FindEntry(24, DISPATCH_PROPERTYGET), -1);  // a method is not read
  EXPECT_EQ(info.Members[size_t(info.FindEntry(24, DISPATCH_METHOD))].Name, u"ZipClear");
  // Name lookup ignores case and returns the dispatch id, not the row index: AltNameAdd is id 46
  // with Order 57.
  EXPECT_EQ(info.FindName(u"altnameadd"), 46);
  EXPECT_EQ(IFileListDecl().Info().FindName(u"newenum"), DISPID_NEWENUM);
}

}  // namespace
}  // namespace vorlanth
