// OpenZip as scripts reach it: IOpenZip's table, and every member called by name through Invoke.
#include "host/iopenzip.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/module.h"
#include "host/typelib.h"
#include "objects/makezip.h"
#include "tests/common/testing.h"
#include "tests/common/webservers.h"
#include "tests/engine/craftedzip.h"

namespace vorlanth {
namespace {

using K = TMemberKind;
using A = TAutoType;

// One expected row of the IOpenZip table; a property's reading and its assignment are two rows.
struct Entry {
  const char16_t* Name;
  TMemberKind Kind;
  // Shared by a property's get and put rows, so it runs from 1 to 30 while Order runs from 1 to
  // 36.
  TDispId DispId;
  // 1-based slot position after IDispatch's; the test checks it against the row's index plus one.
  int32_t Order;
  // Parameter names and types in declaration order; the indexed readings (ModDateTime,
  // CompressedSize, UncompressedSize, FileName) take a single Index.
  std::vector<std::pair<const char16_t*, TAutoType>> Params;
  // atVoid for methods without a result and for every put row.
  TAutoType Result;
};

// IOpenZip as the interface declares it: 36 entries after IDispatch's, in slot order.
const std::vector<Entry>& DeclaredEntries() {
  // Short local aliases keep each row on about one line.
  const auto I4 = A::atI4, Text = A::atBStr, Bool = A::atBool, Var = A::atVariant, None = A::atVoid;
  // Built once on the first call and kept for the process, so the returned reference stays valid.
  static const std::vector<Entry> entries = {
      {u"ReadZipFromFile", K::mkMethod, 1, 1, {{u"FileName", Text}}, None},
      {u"ReadZipFromVariant", K::mkMethod, 2, 2, {{u"FileData", Var}}, None},
      {u"ReadZipFromURL", K::mkMethod, 3, 3, {{u"URL", Text}}, None},
      {u"Count", K::mkPropertyGet, 4, 4, {}, I4},
      {u"FileAvailable", K::mkPropertyGet, 5, 5, {}, Bool},
      {u"SpannedFileAvailable", K::mkPropertyGet, 6, 6, {}, Bool},
      {u"PathRoot", K::mkPropertyGet, 7, 7, {}, Text},
      {u"PathRoot", K::mkPropertyPut, 7, 8, {{u"Value", Text}}, None},
      {u"TempFileName", K::mkPropertyGet, 8, 9, {}, Text},
      {u"TempFileName", K::mkPropertyPut, 8, 10, {{u"Value", Text}}, None},
      {u"ExtractFileToDisk", K::mkMethod, 9, 11, {{u"FileName", Text}, {u"Index", I4}}, Text},
      {u"ExtractAllToDisk", K::mkMethod, 10, 12, {}, None},
      {u"ReadSpannedZip", K::mkMethod, 11, 13, {}, None},
      {u"ExtractSpannedFileToDisk",
       K::mkMethod,
       12,
       14,
       {{u"FileName", Text}, {u"Index", I4}},
       Text},
      {u"ExtractAllSpannedToDisk", K::mkMethod, 13, 15, {}, None},
      {u"ExtractFileAsVariant", K::mkMethod, 14, 16, {{u"Index", I4}}, Var},
      {u"ExtractSpannedFileAsVariant", K::mkMethod, 15, 17, {{u"Index", I4}}, Var},
      {u"AddSpannedFile", K::mkMethod, 16, 18, {{u"FileName", Text}}, I4},
      {u"ClearSpannedFiles", K::mkMethod, 17, 19, {}, None},
      {u"DeleteFromFile", K::mkMethod, 18, 20, {{u"Index", I4}}, None},
      {u"URLPassword", K::mkPropertyGet, 19, 21, {}, Text},
      {u"URLPassword", K::mkPropertyPut, 19, 22, {{u"Value", Text}}, None},
      {u"URLUsername", K::mkPropertyGet, 20, 23, {}, Text},
      {u"URLUsername", K::mkPropertyPut, 20, 24, {{u"Value", Text}}, None},
      {u"HTTPUserAgent", K::mkPropertyGet, 21, 25, {}, Text},
      {u"HTTPUserAgent", K::mkPropertyPut, 21, 26, {{u"Value", Text}}, None},
      {u"AddToFileFromDisk",
       K::mkMethod,
       22,
       27,
       {{u"FileName", Text}, {u"KeepDirInfo", Bool}, {u"PathRoot", Text}, {u"AltFileName", Text}},
       None},
      {u"AddToFileFromVariant",
       K::mkMethod,
       23,
       28,
       {{u"FileData", Var}, {u"FileName", Text}, {u"KeepDirInfo", Bool}},
       None},
      {u"AddToFileFromURL",
       K::mkMethod,
       24,
       29,
       {{u"URL", Text}, {u"KeepDirInfo", Bool}, {u"AltFileName", Text}},
       None},
      {u"ModDateTime", K::mkPropertyGet, 25, 30, {{u"Index", I4}}, A::atDate},
      {u"CompressedSize", K::mkPropertyGet, 26, 31, {{u"Index", I4}}, I4},
      {u"UncompressedSize", K::mkPropertyGet, 27, 32, {{u"Index", I4}}, I4},
      {u"FileName", K::mkPropertyGet, 28, 33, {{u"Index", I4}}, Text},
      {u"HTTPTimeout", K::mkPropertyGet, 29, 34, {}, I4},
      {u"HTTPTimeout", K::mkPropertyPut, 29, 35, {{u"Value", I4}}, None},
      {u"AddToFileFromDir",
       K::mkMethod,
       30,
       36,
       {{u"DirName", Text}, {u"KeepDirInfo", Bool}, {u"PathRoot", Text}},
       None},
  };
  return entries;
}

TEST(IOpenZipTable, EveryEntryHasItsDeclaredPlaceIdentifierKindAndTypes) {
  const TInterfaceInfo& info = IOpenZipDecl().Info();
  EXPECT_EQ(info.Name, u"IOpenZip");
  EXPECT_EQ(info.Iid, IID_IOpenZip);
  EXPECT_EQ(IID_IOpenZip.ToString(), u"{B6D5E943-D0DE-471F-A79D-56412F5902B1}");
  EXPECT_EQ(CLSID_OpenZip.ToString(), u"{6FCE539E-41E1-47E3-9102-CCF795B8C165}");
  // The programmatic identifier is computed by ProgId from the coclass, not stored here as a
  // literal.
  EXPECT_EQ(OpenZipCoClass.Description, u"OpenZip Object");
  EXPECT_EQ(ProgId(OpenZipCoClass), u"Vorlanth.OpenZip");

  const std::vector<Entry>& declared = DeclaredEntries();
  // The literal 36 guards the expected table itself against a dropped or doubled row.
  ASSERT_EQ(declared.size(), 36u);
  ASSERT_EQ(info.Members.size(), declared.size());
  // Rows are compared by position, so a reordered table fails at the first moved row.
  for (size_t i = 0; i < declared.size(); ++i) {
    const TMemberInfo& member = info.Members[i];
    const Entry& expected = declared[i];
    SCOPED_TRACE(ToUtf8(expected.Name) + " " + std::to_string(expected.Order));
    EXPECT_EQ(member.Order, expected.Order);
    EXPECT_EQ(member.Name, expected.Name);
    EXPECT_EQ(member.Kind, expected.Kind);
    EXPECT_EQ(member.DispId, expected.DispId);
    EXPECT_EQ(member.Result, expected.Result);
    // Only methods with a result name it "Result"; property readings, though they return a value,
    // have an empty name.
    EXPECT_EQ(member.ResultName,
              member.Kind == K::mkMethod && expected.Result != A::atVoid ? u"Result" : u"");
    // ASSERT, so the inner loop never indexes past the shorter list.
    ASSERT_EQ(member.Params.size(), expected.Params.size());
    for (size_t p = 0; p < member.Params.size(); ++p) {
      EXPECT_EQ(member.Params[p].Name, expected.Params[p].first);
      EXPECT_EQ(member.Params[p].Type, expected.Params[p].second);
    }
  }
}

TEST(IOpenZipTable, NamesAndKindsFindTheirEntries) {
  const TInterfaceInfo& info = IOpenZipDecl().Info();
  // FindName ignores case and returns the row's DispId: ModDateTime is 25.
  EXPECT_EQ(info.FindName(u"moddatetime"), 25);
  EXPECT_EQ(info.FindName(u"READZIPFROMVARIANT"), 2);
  EXPECT_EQ(info.FindName(u"ZipAdd"), DISPID_UNKNOWN);  // MakeZip's, not OpenZip's
  // FindEntry takes a DispId and call flags and returns the row's index in Members; DispId 7 is
  // PathRoot, whose reading is slot 7.
  EXPECT_EQ(info.Members[size_t(info.FindEntry(7, DISPATCH_PROPERTYGET))].Order, 7);
  // Assignment through Set finds PathRoot's put row, slot 8.
  EXPECT_EQ(info.Members[size_t(info.FindEntry(7, DISPATCH_PROPERTYPUTREF))].Order, 8);
  EXPECT_EQ(info.FindEntry(4, DISPATCH_PROPERTYPUT), -1);  // Count is read-only
}

constexpr uint16_t kCall = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// Copies the array's contents so the tests can compare them as text.
std::string AsString(const TVariant& bytes) {
  return std::string(bytes.AsBytes().begin(), bytes.AsBytes().end());
}

// One OpenZip made by name, with an archive file, its bytes and a local web server.
class OpenZipLateBound : public testing::WithWebServers<OpenZipLateBound> {
 public:
  // The archive is written under files/, which the URL reads fetch as /files/archive.zip; its
  // bytes are also kept in Archive for the reads from a variant.
  static void WriteServedFiles(const testing::TempDir& folder) {
    testing::CraftedArchive archive;
    // ModTime packs hour 8 from bit 11, minute 5 from bit 5 and 1 in the two-second field, giving
    // 8:05:02; ModDate packs 23, 7 and 14 into its year-offset, month and day fields, the moment
    // july14th spells out below.
    archive.Entries.push_back({.Name = "docs/readme.txt",
                               .Content = "read me, read me, read me",
                               .ModTime = uint16_t(8 << 11 | 5 << 5 | 1),
                               .ModDate = uint16_t(23 << 9 | 7 << 5 | 14)});
    // Method 0 stores ten.bin uncompressed, so its compressed size is its 10 bytes.
    archive.Entries.push_back({.Name = "ten.bin", .Content = "0123456789", .Method = 0});
    Archive = archive.Build();
    testing::WriteFile(folder / "files/archive.zip", Archive);
    WriteSpannedSet();
  }

 protected:
  void SetUp() override {
    WithWebServers::SetUp();
    // A fatal failure in the base SetUp means the object is not created.
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateObject(u"Vorlanth.OpenZip", &FObject), S_OK);
  }

  // Two files of 60000 incompressible bytes, saved as a set of two volumes of 100 KiB.
  static void WriteSpannedSet() {
    // The writer is used directly, not by name, to make the spanned set.
    TMakeZip writer;
    for (const char* name : {"one.bin", "two.bin"}) {
      // Identical arguments give identical bytes, which the spanned checks regenerate to compare
      // with what comes out.
      testing::WriteFile(*Folder / ("set-src/" + std::string(name)),
                         testing::PseudoRandomBytes(60000, 5));
      writer.ZipAdd(Path("set-src/" + std::string(name)));
    }
    writer.SetSpanDisk(true);
    // With SpanDisk on, the 120000 bytes of the two files are split into volumes; exactly two must
    // result, read later as set001.zip and set002.zip.
    writer.SetDiskSize(100);
    writer.SaveZip(Path("set.zip"));
    ASSERT_EQ(writer.DiskCount(), 2);
  }

  static ZipString Url(const std::string& target) { return Text(Servers->Base("http") + target); }
  static ZipString Path(const std::string& name) { return Text(*Folder / name); }
  // The PathRoot argument of the appends that strips Path(name) from stored names: compared
  // after the leading "/" of the source path is gone, as a drive would be.
  static ZipString StoredRoot(const std::string& name) { return Path(name).substr(1); }

  // The stored name of the archive's last entry.
  std::u16string LastName() {
    // Count is DispId 4 and FileName is DispId 28 in the table above; the last entry is at Count -
    // 1, so an empty archive would ask for -1.
    TVariant count, name;
    EXPECT_EQ(FObject->Invoke(4, DISPATCH_PROPERTYGET, {}, &count, nullptr, nullptr), S_OK);
    std::vector<TVariant> index{TVariant::FromI4(count.AsI4() - 1)};
    EXPECT_EQ(FObject->Invoke(28, DISPATCH_PROPERTYGET, index, &name, nullptr, nullptr), S_OK);
    return name.AsText();
  }
  // The whole archive as a byte array whose first index is lowerBound.
  static TVariant ArchiveBytes(int32_t lowerBound) {
    return TVariant::FromBytes(std::vector<uint8_t>(Archive.begin(), Archive.end()), lowerBound);
  }

  // Calls a member by name and returns the status; the result lands in Result.
  HRESULT Call(std::u16string_view name, uint16_t flags, std::vector<TVariant> args) {
    TDispId id = DISPID_UNKNOWN;
    // A name that does not resolve is reported with the name; Invoke then still runs with whatever
    // id the lookup left.
    EXPECT_EQ(FObject->GetIDsOfNames(name, &id), S_OK) << ToUtf8(name);
    Result = TVariant();
    Exception = TExcepInfo();
    // The argument-error position is not needed here, so it is passed as null.
    return FObject->Invoke(id, flags, args, &Result, &Exception, nullptr);
  }

  // The member fails the way scripts see it: status, source and message.
  void ExpectFailure(std::u16string_view name, std::vector<TVariant> args,
                     const std::u16string& message) {
    SCOPED_TRACE(ToUtf8(name));
    // ASSERT leaves only this helper, so the calling test goes on to its next check.
    ASSERT_EQ(Call(name, kCall, std::move(args)), DISP_E_EXCEPTION);
    // Each OpenZip failure checked here carries E_UNEXPECTED and the object's identifier as its
    // source.
    EXPECT_EQ(Exception.Code, E_UNEXPECTED);
    EXPECT_EQ(Exception.Source, u"Vorlanth.OpenZip");
    EXPECT_EQ(Exception.Description, message);
  }

  // Shared between the static writer and the tests.
  static inline std::string Archive;
  TRef<TDispatch> FObject;
  TVariant Result;
  TExcepInfo Exception;
};

// One call of a member by name, and what it must have done.
struct MemberCall {
  const char16_t* Name;
  uint16_t Flags;
  std::vector<TVariant> Args;
  // Runs on the result once the call has succeeded; some checks read files or the archive instead.
  std::function<void(const TVariant& result)> Check;
};

TEST_F(OpenZipLateBound, EveryMemberDoesItsOwnJobWhenCalledByName) {
  // 37816 whole days plus 8:05:02 as a fraction of a day, 29102/86400, the way a date variant
  // counts them.
  const double july14th = 37816.0 + (8 * 3600 + 5 * 60 + 2) / 86400.0;
  auto text = [](const char16_t* value) { return TVariant::FromText(value); };
  auto i4 = [](int32_t value) { return TVariant::FromI4(value); };
  auto isText = [](std::u16string expected) {
    return [expected](const TVariant& r) { EXPECT_EQ(r.AsText(), expected); };
  };
  auto isI4 = [](int32_t expected) {
    return [expected](const TVariant& r) { EXPECT_EQ(r.AsI4(), expected); };
  };
  auto isBool = [](bool expected) {
    return [expected](const TVariant& r) { EXPECT_EQ(r.AsBool(), expected); };
  };
  // Calls without a result, property assignments included, must leave Result empty.
  auto nothing = [](const TVariant& r) { EXPECT_EQ(r.Type(), TVarType::vtEmpty); };
  // PathRoot is set to this folder first, so every extraction below lands under out/.
  const ZipString out = Path("out");
  // The calls run in this order on one object and depend on it: settings, a read of archive.zip,
  // extraction, reads from bytes with lower bounds 0 and 1 and from the URL, the spanned set, then
  // edits of edit.zip. HTTPTimeout takes the text "-7" as -7 and is set to 30 before the
  // downloads. The edits start from two entries: deleting the first leaves one, and five appends
  // make six, each checked by the stored name of the last entry.
  const std::vector<MemberCall> calls = {
      // Settings, each read back with a value of its own.
      {u"PathRoot", DISPATCH_PROPERTYPUT, {TVariant::FromText(out)}, nothing},
      {u"PathRoot", DISPATCH_PROPERTYGET, {}, isText(out)},
      {u"TempFileName", DISPATCH_PROPERTYPUTREF, {text(u"scratch.tmp")}, nothing},
      {u"TempFileName", DISPATCH_PROPERTYGET, {}, isText(u"scratch.tmp")},
      {u"URLUsername", DISPATCH_PROPERTYPUT, {text(u"user")}, nothing},
      {u"URLUsername", DISPATCH_PROPERTYGET, {}, isText(u"user")},
      {u"URLPassword", DISPATCH_PROPERTYPUT, {text(u"secret")}, nothing},
      {u"URLPassword", DISPATCH_PROPERTYGET, {}, isText(u"secret")},
      {u"HTTPUserAgent", DISPATCH_PROPERTYPUT, {text(u"Vorlanth test")}, nothing},
      {u"HTTPUserAgent", DISPATCH_PROPERTYGET, {}, isText(u"Vorlanth test")},
      {u"HTTPTimeout", DISPATCH_PROPERTYPUT, {text(u"-7")}, nothing},
      {u"HTTPTimeout", DISPATCH_PROPERTYGET, {}, isI4(-7)},
      {u"HTTPTimeout", DISPATCH_PROPERTYPUT, {i4(30)}, nothing},
      // Reading a file, and listing it.
      {u"Count", DISPATCH_PROPERTYGET, {}, isI4(0)},
      {u"FileAvailable", DISPATCH_PROPERTYGET, {}, isBool(false)},
      {u"ReadZipFromFile",
       DISPATCH_METHOD,
       {TVariant::FromText(Path("files/archive.zip"))},
       nothing},
      {u"Count", DISPATCH_PROPERTYGET, {}, isI4(2)},
      {u"FileAvailable", DISPATCH_PROPERTYGET, {}, isBool(true)},
      {u"SpannedFileAvailable", DISPATCH_PROPERTYGET, {}, isBool(false)},
      {u"FileName", kCall, {i4(1)}, isText(u"ten.bin")},
      {u"FileName", kCall, {text(u"0")}, isText(u"docs/readme.txt")},
      {u"UncompressedSize", kCall, {i4(0)}, isI4(25)},
      {u"CompressedSize", kCall, {i4(1)}, isI4(10)},
      {u"ModDateTime",
       kCall,
       {i4(0)},
       [&](const TVariant& r) {
         // ASSERT inside a check leaves only that lambda.
         ASSERT_EQ(r.Type(), TVarType::vtDate);
         // Doubles are compared within a few units in the last place rather than exactly.
         EXPECT_DOUBLE_EQ(r.AsDate(), july14th);
       }},
      // Extraction to disk and as bytes from 1.
      {u"ExtractFileToDisk",
       kCall,
       {text(u"renamed.txt"), i4(1)},
       [&](const TVariant& r) {
         // The result is the name written, and the file holds ten.bin's content under PathRoot
         // with the name given.
         EXPECT_EQ(r.AsText(), u"renamed.txt");
         EXPECT_EQ(testing::ReadFile(*Folder / "out/renamed.txt"), "0123456789");
       }},
      {u"ExtractAllToDisk",
       DISPATCH_METHOD,
       {},
       [&](const TVariant&) {
         // Extracting all keeps the stored folder docs/ beneath PathRoot.
         EXPECT_EQ(testing::ReadFile(*Folder / "out/docs/readme.txt"), "read me, read me, read me");
         EXPECT_EQ(testing::ReadFile(*Folder / "out/ten.bin"), "0123456789");
       }},
      {u"ExtractFileAsVariant",
       kCall,
       {i4(1)},
       [](const TVariant& r) {
         ASSERT_EQ(r.Type(), TVarType::vtByteArray);
         // Indexed from 1, so the 10 bytes span 1 to 10.
         EXPECT_EQ(r.LowerBound(), 1);
         EXPECT_EQ(r.UpperBound(), 10);
         EXPECT_EQ(AsString(r), "0123456789");
       }},
      // Reading bytes with either lower bound, and a URL with this object's credentials.
      {u"ReadZipFromVariant", DISPATCH_METHOD, {ArchiveBytes(0)}, nothing},
      {u"Count", DISPATCH_PROPERTYGET, {}, isI4(2)},
      {u"ReadZipFromVariant", DISPATCH_METHOD, {ArchiveBytes(1)}, nothing},
      {u"FileName", kCall, {i4(1)}, isText(u"ten.bin")},
      {u"ReadZipFromURL",
       DISPATCH_METHOD,
       {TVariant::FromText(Url("/files/archive.zip"))},
       nothing},
      {u"ExtractFileAsVariant",
       kCall,
       {i4(0)},
       [](const TVariant& r) { EXPECT_EQ(AsString(r), "read me, read me, read me"); }},
      // A spanned set.
      {u"AddSpannedFile", kCall, {TVariant::FromText(Path("set001.zip"))}, isI4(0)},
      {u"AddSpannedFile", kCall, {TVariant::FromText(Path("set002.zip"))}, isI4(1)},
      {u"ReadSpannedZip", DISPATCH_METHOD, {}, nothing},
      {u"SpannedFileAvailable", DISPATCH_PROPERTYGET, {}, isBool(true)},
      {u"FileName", kCall, {i4(1)}, isText(u"two.bin")},
      {u"ExtractSpannedFileAsVariant",
       kCall,
       {i4(1)},
       [](const TVariant& r) {
         // Spanned extraction also gives an array from 1.
         EXPECT_EQ(r.LowerBound(), 1);
         // two.bin holds the same regenerated bytes as one.bin, since both came from identical
         // arguments.
         EXPECT_EQ(AsString(r), testing::PseudoRandomBytes(60000, 5));
       }},
      {u"ExtractSpannedFileToDisk",
       kCall,
       {text(u"first.bin"), i4(0)},
       [&](const TVariant& r) {
         // first.bin takes the content of index 0, which is one.bin.
         EXPECT_EQ(r.AsText(), u"first.bin");
         EXPECT_EQ(testing::ReadFile(*Folder / "out/first.bin"),
                   testing::PseudoRandomBytes(60000, 5));
       }},
      {u"ExtractAllSpannedToDisk",
       DISPATCH_METHOD,
       {},
       [&](const TVariant&) {
         // Extracting all writes two.bin under its stored name.
         EXPECT_EQ(testing::ReadFile(*Folder / "out/two.bin"),
                   testing::PseudoRandomBytes(60000, 5));
       }},
      {u"ClearSpannedFiles", DISPATCH_METHOD, {}, nothing},
      {u"SpannedFileAvailable", DISPATCH_PROPERTYGET, {}, isBool(false)},
      // Edits of an archive file.
      {u"ReadZipFromFile", DISPATCH_METHOD, {TVariant::FromText(Path("edit.zip"))}, nothing},
      {u"DeleteFromFile",
       DISPATCH_METHOD,
       {i4(0)},
       [&](const TVariant&) { EXPECT_EQ(LastName(), u"ten.bin"); }},
      {u"Count", DISPATCH_PROPERTYGET, {}, isI4(1)},
      {u"AddToFileFromDisk",
       DISPATCH_METHOD,
       {TVariant::FromText(Path("src/docs/disk.txt")), TVariant::FromBool(true),
        TVariant::FromText(StoredRoot("src/")), text(u"")},
       [&](const TVariant&) { EXPECT_EQ(LastName(), u"docs/disk.txt"); }},
      {u"AddToFileFromDisk",
       DISPATCH_METHOD,
       {TVariant::FromText(Path("src/docs/disk.txt")), TVariant::FromBool(false), text(u""),
        text(u"other\\alt.txt")},
       [&](const TVariant&) { EXPECT_EQ(LastName(), u"alt.txt"); }},
      {u"AddToFileFromVariant",
       DISPATCH_METHOD,
       {TVariant::FromBytes({'h', 'i'}, 0), text(u"dir\\bytes.txt"), TVariant::FromBool(true)},
       [&](const TVariant&) { EXPECT_EQ(LastName(), u"dir/bytes.txt"); }},
      {u"AddToFileFromURL",
       DISPATCH_METHOD,
       {TVariant::FromText(Url("/files/dl/archive.zip?x=1")), TVariant::FromBool(false), text(u"")},
       [&](const TVariant&) { EXPECT_EQ(LastName(), u"archive.zip"); }},
      {u"AddToFileFromDir",
       DISPATCH_METHOD,
       {TVariant::FromText(Path("src/docs")), TVariant::FromBool(true),
        TVariant::FromText(StoredRoot("src/"))},
       [&](const TVariant&) { EXPECT_EQ(LastName(), u"docs/disk.txt"); }},
      {u"Count", DISPATCH_PROPERTYGET, {}, isI4(6)},
  };
  // Edits go to a copy, so files/archive.zip, which the URL calls fetch, stays as built.
  testing::WriteFile(*Folder / "edit.zip", Archive);
  // Added twice: with KeepDirInfo and a PathRoot that strips src/, it is stored as docs/disk.txt;
  // without KeepDirInfo it takes only the last part of the alternate name, alt.txt. The variant
  // append turns dir\bytes.txt into dir/bytes.txt, and the URL append drops the query and stores
  // archive.zip.
  testing::WriteFile(*Folder / "src/docs/disk.txt", "on disk");
  // Each call's table row as name and kind, so a reading and an assignment of one name count
  // separately.
  std::set<std::pair<std::u16string, TMemberKind>> called;
  for (const MemberCall& call : calls) {
    SCOPED_TRACE(ToUtf8(call.Name) + " flags " + std::to_string(call.Flags));
    // A failure prints the member's own message.
    ASSERT_EQ(Call(call.Name, call.Flags, call.Args), S_OK) << ToUtf8(Exception.Description);
    call.Check(Result);
    const TInterfaceInfo& info = IOpenZipDecl().Info();
    const TMemberInfo& entry =
        info.Members[size_t(info.FindEntry(info.FindName(call.Name), call.Flags))];
    called.insert({std::u16string(entry.Name), entry.Kind});
  }
  // Each of the 36 rows must have been reached at least once.
  for (const TMemberInfo& member : IOpenZipDecl().Info().Members) {
    EXPECT_TRUE(called.count({std::u16string(member.Name), member.Kind}))
        << ToUtf8(member.Name) << " kind " << int(member.Kind) << " was never called";
  }
}

TEST_F(OpenZipLateBound, ByteArraysInAndOut) {
  // A lower bound of -5 is accepted; extraction still gives an array from 1, so ten.bin's 10 bytes
  // end at 10.
  ASSERT_EQ(Call(u"ReadZipFromVariant", DISPATCH_METHOD, {ArchiveBytes(-5)}), S_OK);
  ASSERT_EQ(Call(u"ExtractFileAsVariant", kCall, {TVariant::FromI4(1)}), S_OK);
  EXPECT_EQ(Result.UpperBound(), 10);

  testing::CraftedArchive empty;
  empty.Entries.push_back({.Name = "empty.txt", .Content = ""});
  const std::string bytes = empty.Build();
  ASSERT_EQ(Call(u"ReadZipFromVariant", DISPATCH_METHOD,
                 {TVariant::FromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), 0)}),
            S_OK);
  ASSERT_EQ(Call(u"ExtractFileAsVariant", kCall, {TVariant::FromI4(0)}), S_OK);
  ASSERT_EQ(Result.Type(), TVarType::vtByteArray);
  EXPECT_EQ(Result.LowerBound(), 1);
  // An empty entry gives an array with lower bound 1 and upper bound 0, that is, no elements.
  EXPECT_EQ(Result.UpperBound(), 0);
}

TEST_F(OpenZipLateBound, FailuresReachTheScriptWithTheirMessages) {
  // Empty, text, integer and Null are all refused, because only a byte array is read.
  for (const TVariant& notAnArray :
       {TVariant(), TVariant::FromText(u"PK"), TVariant::FromI4(7), TVariant::Null()}) {
    ExpectFailure(u"ReadZipFromVariant", {notAnArray}, u"Invalid argument");
  }
  // With nothing read, any index is out of range.
  ExpectFailure(u"FileName", {TVariant::FromI4(0)}, u"Index out of range.");
  ExpectFailure(u"ReadZipFromURL", {TVariant::FromText(Url("/files/missing.zip"))},
                u"Error reading remote file");
  // Extracting before any read has its own message.
  ExpectFailure(u"ExtractFileAsVariant", {TVariant::FromI4(0)}, u"No files available to save.");

  // An argument refused before the member ran changed nothing.
  ASSERT_EQ(Call(u"ReadZipFromVariant", DISPATCH_METHOD, {ArchiveBytes(1)}), S_OK);
  ExpectFailure(u"ReadZipFromVariant", {TVariant::FromText(u"PK")}, u"Invalid argument");
  // Refusing the argument of a second read kept the two entries of the first.
  ASSERT_EQ(Call(u"Count", DISPATCH_PROPERTYGET, {}), S_OK);
  EXPECT_EQ(Result.AsI4(), 2);
  // -1 and 2 are just outside the two entries, 0..1.
  ExpectFailure(u"FileName", {TVariant::FromI4(-1)}, u"Index out of range.");
  ExpectFailure(u"ModDateTime", {TVariant::FromI4(2)}, u"Index out of range.");

  // Bytes read are no file to edit; the checks of the arguments and the download come first.
  ExpectFailure(u"DeleteFromFile", {TVariant::FromI4(0)}, u"No file available to edit.");
  // The integer 1 is refused as data before the missing file is noticed.
  ExpectFailure(u"AddToFileFromVariant",
                {TVariant::FromI4(1), TVariant::FromText(u"a.txt"), TVariant::FromBool(false)},
                u"Invalid argument");
  // A valid array gets past the argument check and reaches the missing file.
  ExpectFailure(u"AddToFileFromVariant",
                {TVariant::FromBytes({1}), TVariant::FromText(u"a.txt"), TVariant::FromBool(false)},
                u"No file available to edit.");
  // The download fails before the missing file would be reported.
  ExpectFailure(u"AddToFileFromURL",
                {TVariant::FromText(Url("/files/missing.zip")), TVariant::FromBool(false),
                 TVariant::FromText(u"")},
                u"Error reading remote file");
  // Reading a spanned set when no volumes were added.
  ExpectFailure(u"ReadSpannedZip", {}, u"Add files to list before reading.");
}

}  // namespace
}  // namespace vorlanth
