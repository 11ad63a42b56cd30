// Every member of IMakeZip and IFileList called by name through Invoke, each checked by what it
// did: a file written, a list changed, a response sent, a setting seen in its effect.
#include <gtest/gtest.h>
#include <utime.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/ifilelist.h"
#include "host/imakezip.h"
#include "host/module.h"
#include "tests/common/testing.h"
#include "tests/common/webservers.h"
#include "tests/objects/recordingresponse.h"

namespace vorlanth {
namespace {

// Runs one MakeZip object through an ordered table of late-bound calls: each row's member is found
// by name with GetIDsOfNames, run by Invoke with the row's flags and arguments, and judged by its
// effect on the work folder, on the recorded response or on the returned value. Rows depend on
// earlier rows: settings put first are seen in later results, FList is filled by the FileList read
// and used by every FileList row after it, and saved archives are read back by later checks. After
// the table, each member of both interface tables, with its kind, must have been called at least
// once.
constexpr uint16_t kGet = DISPATCH_PROPERTYGET;
constexpr uint16_t kPut = DISPATCH_PROPERTYPUT;
constexpr uint16_t kCall = DISPATCH_METHOD;

// MapPath knows only ".", the site root; any other path comes back as "?".
class SiteServer : public IServer {
 public:
  ZipString MapPath(const ZipString& path) override {
    return path == u"." ? u"/srv/www/app" : u"?";
  }
};

// Only PATH_TRANSLATED has a value; the CurrentDir and ScriptName rows expect "/srv/www/app/" and
// "get.asp", the folder with its trailing slash and the name, both taken from that one variable.
class SiteRequest : public IRequest {
 public:
  ZipString ServerVariable(const ZipString& name) override {
    return name == u"PATH_TRANSLATED" ? u"/srv/www/app/get.asp" : u"?";
  }
};

// Copies a byte-array variant into a std::string one char per byte, with no text conversion, so
// downloads and archive data compare directly with ReadFile results.
std::string AsString(const TVariant& bytes) {
  return std::string(bytes.AsBytes().begin(), bytes.AsBytes().end());
}

// One call of a member by name on the object `Target` names, and what it must have done.
struct MemberCall {
  // Any value other than u"FileList" sends the row to FZip, since the dispatch loop compares
  // against that one name only.
  const char16_t* Target;  // u"MakeZip" or u"FileList"
  const char16_t* Name;
  uint16_t Flags;
  std::vector<TVariant> Args;
  std::function<void(const TVariant& result)> Check;
};

class MakeZipLateBound : public testing::WithWebServers<MakeZipLateBound> {
 public:
  // The /files/served.txt rows expect to fetch exactly "served body" from the server.
  static void WriteServedFiles(const testing::TempDir& folder) {
    testing::WriteFile(folder / "files/served.txt", "served body");
  }

 protected:
  void SetUp() override {
    WithWebServers::SetUp();
    // A fatal failure in the base setup ends here without creating the object, leaving FZip empty.
    if (HasFatalFailure()) return;
    ASSERT_EQ(CreateObject(u"Vorlanth.MakeZip", &FZip), S_OK);
    testing::WriteFile(FWork / "five.txt", "12345");
    testing::WriteFile(FWork / "tree/b.txt", "bravo");
    testing::WriteFile(FWork / "tree/a.txt", "alpha");
    // a.txt is the newer, so that date order and name order differ.
    for (const auto& [name, when] :
         {std::pair{"tree/a.txt", 1300000000}, {"tree/b.txt", 1200000000}}) {
      // utimbuf holds access then modification time, both set to one value; the date sort later
      // puts a.txt at 1300000000 ahead of b.txt at 1200000000.
      const utimbuf times{when, when};
      utime((FWork / name).c_str(), &times);
    }
    // 150000 pseudo-random bytes barely compress, so with DiskSize 100, that is 102400 bytes, the
    // spanned save needs two volumes.
    testing::WriteFile(FWork / "big.bin", testing::PseudoRandomBytes(150000, 9));
  }

  static ZipString Url(const std::string& target) { return Text(Servers->Base("http") + target); }
  // Keeps forward slashes, which is why ZipFile reads are compared after replacing them with
  // backslashes.
  ZipString Path(const std::string& name) const { return Text(FWork / name); }

  // Resets Result and Exception before each Invoke so a check never sees the previous call's value
  // or error text; a failed name lookup is recorded, but Invoke still runs with DISPID_UNKNOWN and
  // its HRESULT is returned.
  HRESULT Call(TDispatch& object, std::u16string_view name, uint16_t flags,
               std::vector<TVariant> args) {
    TDispId id = DISPID_UNKNOWN;
    EXPECT_EQ(object.GetIDsOfNames(name, &id), S_OK) << ToUtf8(name);
    Result = TVariant();
    Exception = TExcepInfo();
    return object.Invoke(id, flags, args, &Result, &Exception, nullptr);
  }

  testing::TempDir FWork;
  TRef<TDispatch> FZip;
  // Empty until the FileList row stores the returned list object; every later FileList row
  // dispatches through it.
  TRef<TDispatch> FList;
  // Each Check receives this by reference, so another Call made inside a check overwrites what the
  // check was given.
  TVariant Result;
  TExcepInfo Exception;
  testing::RecordingResponse FResponse;
};

TEST_F(MakeZipLateBound, EveryMemberDoesItsOwnJobWhenCalledByName) {
  SiteServer server;
  SiteRequest request;
  // Installs the fake server, request and FResponse as the object context for every call in this
  // test, so streaming members write into FResponse.
  TObjectContextScope scope({&server, &request, &FResponse});

  auto text = [](ZipString value) { return TVariant::FromText(std::move(value)); };
  auto i4 = [](int32_t value) { return TVariant::FromI4(value); };
  auto boolean = [](bool value) { return TVariant::FromBool(value); };
  // The check builders capture expected values by value, because the closures are stored in the
  // table and run after the builder has returned.
  auto isText = [](ZipString expected) {
    return [expected](const TVariant& r) { EXPECT_EQ(r.AsText(), expected); };
  };
  auto isI4 = [](int32_t expected) {
    return [expected](const TVariant& r) { EXPECT_EQ(r.AsI4(), expected); };
  };
  auto isBool = [](bool expected) {
    return [expected](const TVariant& r) { EXPECT_EQ(r.AsBool(), expected); };
  };
  auto nothing = [](const TVariant& r) { EXPECT_EQ(r.Type(), TVarType::vtEmpty); };
  // ASSERT_TRUE inside the closure returns only from the closure, so a missing file skips the
  // content comparison while the table goes on.
  auto file = [this](const std::string& name, const std::string& content) {
    return [this, name, content](const TVariant&) {
      ASSERT_TRUE(testing::FileExists(FWork / name)) << name;
      EXPECT_EQ(testing::ReadFile(FWork / name), content);
    };
  };
  auto gone = [this](const std::string& name) {
    return [this, name](const TVariant&) { EXPECT_FALSE(testing::FileExists(FWork / name)); };
  };
  // Resets FResponse after comparing, so the next streaming row starts from an empty recording.
  auto response = [this](std::string disposition, std::string body) {
    return [this, disposition, body](const TVariant&) {
      EXPECT_EQ(FResponse.Headers["Content-Disposition"], disposition);
      EXPECT_EQ(FResponse.Body, body);
      FResponse = testing::RecordingResponse();
    };
  };
  auto archive = [this](const std::string& name, std::vector<testing::ExpectedEntry> entries) {
    return [this, name, entries](const TVariant&) {
      testing::ExpectPythonReads(FWork / name, entries);
    };
  };
  const std::string big = testing::ReadFile(FWork / "big.bin");
  const ZipString tree = Path("tree/");

  // Rows run top to bottom and build on each other: Copy makes copy.txt for Rename, which makes
  // renamed.txt for Delete; the credentials are put before the /auth read; DirSortType 1 is set
  // before DirName and FileList. Appending "line é" must add the byte 0xE9 and a CRLF, GetFileName
  // drops the "C:" prefix and GetExtension keeps only the last suffix.
  const std::vector<MemberCall> calls = {
      // The request's paths.
      {u"MakeZip", u"CurrentDir", kGet, {}, isText(u"/srv/www/app/")},
      {u"MakeZip", u"ScriptName", kGet, {}, isText(u"get.asp")},
      // Files on disk, each argument in its place.
      {u"MakeZip", u"FileSize", kGet, {text(Path("five.txt"))}, isI4(5)},
      {u"MakeZip",
       u"FileData",
       kGet,
       {text(Path("five.txt"))},
       [](const TVariant& r) {
         // Byte arrays come back with lower bound 1, holding the five bytes of five.txt unchanged.
         EXPECT_EQ(r.LowerBound(), 1);
         EXPECT_EQ(AsString(r), "12345");
       }},
      {u"MakeZip", u"FileExists", kGet, {text(Path("five.txt"))}, isBool(true)},
      {u"MakeZip", u"FileExists", kGet, {text(Path("tree"))}, isBool(false)},
      {u"MakeZip",
       u"Copy",
       kCall,
       {text(Path("five.txt")), text(Path("copy.txt"))},
       file("copy.txt", "12345")},
      {u"MakeZip",
       u"Rename",
       kCall,
       {text(Path("copy.txt")), text(Path("renamed.txt"))},
       [&](const TVariant& r) {
         gone("copy.txt")(r);
         file("renamed.txt", "12345")(r);
       }},
      {u"MakeZip", u"Delete", kCall, {text(Path("renamed.txt"))}, gone("renamed.txt")},
      {u"MakeZip",
       u"AppendToFile",
       kCall,
       {text(Path("log.txt")), text(u"line é")},
       file("log.txt", "line \xE9\r\n")},
      // Names.
      {u"MakeZip", u"ParentDir", kGet, {text(u"/srv/www/file.zip")}, isText(u"/srv/www/")},
      {u"MakeZip", u"GetFileName", kCall, {text(u"C:file.txt")}, isText(u"file.txt")},
      {u"MakeZip", u"GetExtension", kCall, {text(u"archive.tar.gz")}, isText(u".gz")},
      {u"MakeZip", u"GetMimeType", kGet, {text(u"ZIP")}, isText(u"application/zip")},
      {u"MakeZip", u"Version", kGet, {}, isText(u"Vorlanth 3.1.0.0 (64 bit)")},
      {u"MakeZip",
       u"AccessCode",
       kGet,
       {text(u"abc"), text(u"def"), text(u"#FF")},
       isText(u"2B9BF0147B74333")},
      // Downloads with this object's settings: the credentials only open /auth in their places.
      {u"MakeZip", u"URLUsername", kPut, {text(u"user")}, nothing},
      {u"MakeZip", u"URLPassword", kPut, {text(u"secret")}, nothing},
      {u"MakeZip", u"URLUsername", kGet, {}, isText(u"user")},
      {u"MakeZip", u"URLPassword", kGet, {}, isText(u"secret")},
      {u"MakeZip",
       u"URLData",
       kGet,
       {text(Url("/auth"))},
       [](const TVariant& r) { EXPECT_EQ(AsString(r), "welcome"); }},
      {u"MakeZip", u"HTTPUserAgent", kPut, {text(u"Agent/1")}, nothing},
      {u"MakeZip", u"HTTPUserAgent", kGet, {}, isText(u"Agent/1")},
      {u"MakeZip",
       u"URLData",
       kGet,
       {text(Url("/echo"))},
       [](const TVariant& r) {
         // The /echo server sends back the request headers, so this line shows the User-Agent
         // setting reached the request.
         EXPECT_NE(AsString(r).find("\nUser-Agent: Agent/1\n"), std::string::npos);
       }},
      {u"MakeZip", u"HTTPTimeout", kPut, {i4(7)}, nothing},
      {u"MakeZip", u"HTTPTimeout", kGet, {}, isI4(7)},
      {u"MakeZip",
       u"SaveFromURL",
       kCall,
       {text(Url("/files/served.txt")), text(Path("saved.txt"))},
       file("saved.txt", "served body")},
      {u"MakeZip",
       u"StreamFromUrl",
       kCall,
       {text(Url("/files/served.txt")), text(u"named.txt")},
       response("inline; filename=\"named.txt\"", "served body")},
      // What StreamFile offers.
      {u"MakeZip", u"Attachment", kPut, {boolean(true)}, nothing},
      {u"MakeZip", u"Attachment", kGet, {}, isBool(true)},
      {u"MakeZip", u"PromptName", kPut, {text(u"offered.txt")}, nothing},
      {u"MakeZip", u"PromptName", kGet, {}, isText(u"offered.txt")},
      {u"MakeZip",
       u"StreamFile",
       kCall,
       {text(Path("five.txt"))},
       response("attachment; filename=\"offered.txt\"", "12345")},
      {u"MakeZip", u"Attachment", kPut, {boolean(false)}, nothing},
      // The listing: DirSortType reaches the list at DirName.
      {u"MakeZip", u"DirSortType", kPut, {i4(1)}, nothing},
      {u"MakeZip", u"DirSortType", kGet, {}, isI4(1)},
      {u"MakeZip", u"DirName", kPut, {text(tree)}, nothing},
      {u"MakeZip", u"DirName", kGet, {}, isText(tree)},
      {u"MakeZip",
       u"FileList",
       kGet,
       {},
       [this](const TVariant& r) {
         // With DirSortType 1 the list's first item is b.txt, names descending; putting SortMethod
         // 3 keeps that order until SetFileList lists again, after which a.txt, the newer file,
         // comes first.
         ASSERT_EQ(r.Type(), TVarType::vtDispatch);
         FList = RefCast<TDispatch>(r.AsObject());
       }},
      {u"FileList", u"Count", kGet, {}, isI4(2)},
      {u"FileList", u"Item", kGet, {i4(0)}, isText(u"b.txt")},  // names descending
      {u"FileList", u"SortMethod", kGet, {}, isI4(1)},
      {u"FileList", u"SortMethod", kPut, {i4(3)}, nothing},
      {u"FileList", u"SortMethod", kGet, {}, isI4(3)},
      {u"FileList", u"Item", kGet, {i4(0)}, isText(u"b.txt")},  // not reordered until listed
      {u"FileList", u"SetFileList", kCall, {text(Path("tree/*.txt"))}, nothing},
      {u"FileList", u"Item", kGet, {i4(0)}, isText(u"a.txt")},  // newest first
      {u"FileList",
       u"NewEnum",
       kGet,
       {},
       [](const TVariant& r) {
         // Next is asked for three items but only two files exist, so it returns S_FALSE with
         // fetched 2; names[1] is b.txt because the list is still newest first.
         ASSERT_EQ(r.Type(), TVarType::vtUnknown);
         IEnumVariant* walk = AsEnumVariant(r.AsObject());
         ASSERT_NE(walk, nullptr);
         std::vector<TVariant> names(3);
         uint32_t fetched = 0;
         EXPECT_EQ(walk->Next(names, &fetched), S_FALSE);
         EXPECT_EQ(fetched, 2u);
         EXPECT_EQ(names[1].AsText(), u"b.txt");
       }},
      // The source list and the alternative names.
      {u"MakeZip", u"ZipAdd", kCall, {text(Path("tree/a.txt"))}, isI4(0)},
      {u"MakeZip", u"ZipAddDirectory", kCall, {text(tree)}, isI4(2)},
      {u"MakeZip", u"ZipFileCount", kGet, {}, isI4(3)},
      {u"MakeZip", u"ZipFile", kGet, {i4(2)}, isText(ReplaceAll(Path("tree/b.txt"), u'/', u'\\'))},
      {u"MakeZip", u"ZipFile", kPut, {i4(0), text(Path("five.txt"))}, nothing},
      {u"MakeZip", u"ZipFile", kGet, {i4(0)}, isText(Path("five.txt"))},
      {u"MakeZip", u"ZipDelete", kCall, {i4(1)}, nothing},
      {u"MakeZip", u"ZipFile", kGet, {i4(1)}, isText(ReplaceAll(Path("tree/b.txt"), u'/', u'\\'))},
      {u"MakeZip", u"AltNameAdd", kCall, {text(u"first.txt")}, isI4(0)},
      {u"MakeZip", u"AltNameAdd", kCall, {text(u"second.txt")}, isI4(1)},
      {u"MakeZip", u"AltNameCount", kGet, {}, isI4(2)},
      {u"MakeZip", u"AltName", kPut, {i4(1), text(u"other.txt")}, nothing},
      {u"MakeZip", u"AltName", kGet, {i4(1)}, isText(u"other.txt")},
      {u"MakeZip", u"AltNameDelete", kCall, {i4(0)}, nothing},
      {u"MakeZip", u"AltName", kGet, {i4(0)}, isText(u"other.txt")},
      // Settings, seen in the names stored: kept paths below PathRoot.
      {u"MakeZip", u"KeepPathInfo", kPut, {boolean(true)}, nothing},
      {u"MakeZip", u"KeepPathInfo", kGet, {}, isBool(true)},
      {u"MakeZip", u"PathRoot", kPut, {text(Text(FWork.Path()))}, nothing},
      {u"MakeZip",
       u"PathRoot",
       kGet,
       {},
       [this](const TVariant& r) {
         // PathRoot is read back without its leading slash, with backslashes and a trailing
         // backslash: for a folder "/tmp/w" the read gives "tmp\w\".
         EXPECT_EQ(r.AsText(), ReplaceAll(Text(FWork.Path()).substr(1), u'/', u'\\') + u"\\");
       }},
      {u"MakeZip", u"TempFileName", kPut, {text(Path("scratch.tmp"))}, nothing},
      {u"MakeZip", u"TempFileName", kGet, {}, isText(Path("scratch.tmp"))},
      {u"MakeZip",
       u"SaveZip",
       kCall,
       {text(Path("out.zip"))},
       archive("out.zip", {{"other.txt", "12345"}, {"tree/b.txt", "bravo"}})},
      {u"MakeZip",
       u"ZipData",
       kGet,
       {},
       [this](const TVariant& r) {
         // out.zip held five.txt under the alternative name other.txt and tree/b.txt kept below
         // PathRoot; ZipData must return those same bytes.
         EXPECT_EQ(r.LowerBound(), 1);
         EXPECT_EQ(AsString(r), testing::ReadFile(FWork / "out.zip"));
       }},
      {u"MakeZip",
       u"StreamZip",
       kCall,
       {text(u"s.zip")},
       [&](const TVariant& r) {
         // Streaming first sets the content type, recorded as the first event, and the given name
         // becomes the inline filename.
         EXPECT_EQ(FResponse.Events.front(), "ContentType application/x-zip-compressed");
         response("inline; filename=\"s.zip\"", testing::ReadFile(FWork / "out.zip"))(r);
       }},
      // Volumes: 100 KiB each, so the incompressible source makes two.
      {u"MakeZip", u"ZipAdd", kCall, {text(Path("big.bin"))}, isI4(2)},
      {u"MakeZip", u"DiskSize", kPut, {i4(100)}, nothing},
      {u"MakeZip", u"DiskSize", kGet, {}, isI4(100)},
      {u"MakeZip", u"SpanDisk", kPut, {boolean(true)}, nothing},
      {u"MakeZip", u"SpanDisk", kGet, {}, isBool(true)},
      {u"MakeZip",
       u"SaveZip",
       kCall,
       {text(Path("set.zip"))},
       [&](const TVariant& r) {
         // The sources are now five.txt, tree/b.txt and big.bin, so set.zip is written as numbered
         // volumes starting at set001.zip, each held to 100 times 1024 bytes.
         file("set001.zip", testing::ReadFile(FWork / "set001.zip"))(r);
         EXPECT_LE(testing::ReadFile(FWork / "set001.zip").size(), 102400u);
       }},
      {u"MakeZip", u"DiskCount", kGet, {}, isI4(2)},
      {u"MakeZip",
       u"ZipDiskData",
       kGet,
       {i4(2)},
       [this](const TVariant& r) {
         // Volume numbers start at 1, so disk 2 is set002.zip byte for byte.
         EXPECT_EQ(AsString(r), testing::ReadFile(FWork / "set002.zip"));
       }},
      {u"MakeZip",
       u"SaveZipDisk",
       kCall,
       {text(Path("second.zip")), i4(2)},
       [&](const TVariant& r) { file("second.zip", testing::ReadFile(FWork / "set002.zip"))(r); }},
      {u"MakeZip",
       u"StreamZipDisk",
       kCall,
       {text(u"set.zip"), i4(1)},
       [&](const TVariant& r) {
         // The streamed volume is named after its number, set001.zip for disk 1, not after the
         // name passed in.
         response("inline; filename=\"set001.zip\"", testing::ReadFile(FWork / "set001.zip"))(r);
       }},
      {u"MakeZip", u"SplitArchive", kPut, {boolean(true)}, nothing},
      {u"MakeZip", u"SplitArchive", kGet, {}, isBool(true)},
      {u"MakeZip",
       u"SaveZip",
       kCall,
       {text(Path("split.zip"))},
       [&](const TVariant&) {
         // With SplitArchive on, the parts are split.z01 and split.zip, and an external tool must
         // accept the set.
         EXPECT_TRUE(testing::FileExists(FWork / "split.z01"));
         testing::Expect7zAccepts(FWork / "split.zip");
       }},
      {u"MakeZip",
       u"ZipClear",
       kCall,
       {},
       [&](const TVariant& r) {
         // r is the fixture's Result, which Call clears, so the empty-result check has to come
         // before the ZipFileCount read.
         nothing(r);
         EXPECT_EQ(Call(*FZip, u"ZipFileCount", kGet, {}), S_OK);
         isI4(0)(Result);
       }},
      {u"MakeZip",
       u"AltNameClear",
       kCall,
       {},
       [&](const TVariant&) {
         EXPECT_EQ(Call(*FZip, u"AltNameCount", kGet, {}), S_OK);
         isI4(0)(Result);
       }},
  };

  // FileList members get a prefix so their names cannot collide with IMakeZip names.
  std::set<std::pair<std::u16string, TMemberKind>> called;
  for (const MemberCall& call : calls) {
    SCOPED_TRACE(ToUtf8(call.Target) + "." + ToUtf8(call.Name) + " flags " +
                 std::to_string(call.Flags));
    const bool onList = call.Target == std::u16string_view(u"FileList");
    TDispatch& object = onList ? *FList : *FZip;
    // ASSERT stops the test at the first failing call, since later rows rely on its effects.
    ASSERT_EQ(Call(object, call.Name, call.Flags, call.Args), S_OK)
        << ToUtf8(Exception.Description);
    call.Check(Result);
    // The row is found by dispatch id and flags, so a get and a put of one property count as
    // separate members.
    const TInterfaceInfo& info = onList ? IFileListDecl().Info() : IMakeZipDecl().Info();
    const TMemberInfo& entry =
        info.Members[size_t(info.FindEntry(info.FindName(call.Name), call.Flags))];
    called.insert({ToUtf8(call.Target) == "FileList" ? u"FileList." + std::u16string(entry.Name)
                                                     : std::u16string(entry.Name),
                   entry.Kind});
  }
  // A member added to either interface fails here until a table row calls it.
  for (const TMemberInfo& member : IMakeZipDecl().Info().Members) {
    EXPECT_TRUE(called.count({std::u16string(member.Name), member.Kind}))
        << "IMakeZip." << ToUtf8(member.Name) << " kind " << int(member.Kind) << " never called";
  }
  for (const TMemberInfo& member : IFileListDecl().Info().Members) {
    EXPECT_TRUE(called.count({u"FileList." + std::u16string(member.Name), member.Kind}))
        << "IFileList." << ToUtf8(member.Name) << " kind " << int(member.Kind) << " never called";
  }
}

}  // namespace
}  // namespace vorlanth
