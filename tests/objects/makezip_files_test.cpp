// TMakeZip's utilities on paths, names and files: the request's paths, name functions, MIME
// types, access codes and the file operations on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "objects/accesscode.h"
#include "objects/makezip.h"
#include "platform/mimetypes.h"
#include "tests/common/testing.h"

namespace vorlanth {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Forwards to testing::MessageOf<E>, which gives the message of the E thrown by call; the test
// compares that text with the expected failure.
template <class E>
std::string FailureOf(const std::function<void()>& call) {
  return testing::MessageOf<E>(call);
}

// An IServer whose MapPath records every path it is asked for and returns Answer whatever the
// path, so a test can check both the query and the result.
class FixedServer : public IServer {
 public:
  ZipString MapPath(const ZipString& path) override {
    Asked.push_back(path);
    return Answer;
  }
  ZipString Answer;
  std::vector<ZipString> Asked;
};

// Answers PATH_TRANSLATED with PathTranslated and any other variable with "?". If ScriptName read
// a different variable, it would give "?" and the test would fail.
class FixedRequest : public IRequest {
 public:
  ZipString ServerVariable(const ZipString& name) override {
    return name == u"PATH_TRANSLATED" ? PathTranslated : u"?";
  }
  ZipString PathTranslated;
};

TEST(MakeZipPaths, CurrentDirEndsInOneSeparator) {
  TMakeZip zip;
  FixedServer server;
  TObjectContextScope request({&server, nullptr, nullptr});
  for (const auto& [answer, expected] :
       {std::pair{u"/srv/www/app", u"/srv/www/app/"},
        {u"/srv/www/app/", u"/srv/www/app/"},
        {u"C:\\Inetpub\\wwwroot\\app", u"C:\\Inetpub\\wwwroot\\app/"},
        {u"C:\\Inetpub\\", u"C:\\Inetpub\\"}}) {
    server.Answer = answer;
    EXPECT_EQ(zip.CurrentDir(), expected);
  }
  EXPECT_EQ(server.Asked.front(), u".");
}

// ScriptName keeps what follows the last slash, backslash or drive colon of PATH_TRANSLATED, so
// C:get.asp gives get.asp and a bare name comes back whole.
TEST(MakeZipPaths, ScriptNameIsTheFilePartOfThePhysicalPath) {
  TMakeZip zip;
  FixedRequest host;
  TObjectContextScope request({nullptr, &host, nullptr});
  for (const auto& [translated, expected] : {std::pair{u"/srv/www/app/get.asp", u"get.asp"},
                                             {u"C:\\Inetpub\\wwwroot\\app\\get.asp", u"get.asp"},
                                             {u"C:get.asp", u"get.asp"},
                                             {u"get.asp", u"get.asp"}}) {
    host.PathTranslated = translated;
    EXPECT_EQ(zip.ScriptName(), expected);
  }
}

// Without a TObjectContextScope, both calls throw EHostObjectMissing. The message names the
// missing host object: Server for CurrentDir and Request for ScriptName.
TEST(MakeZipPaths, OutsideARequestTheHostObjectIsMissing) {
  TMakeZip zip;
  EXPECT_EQ(FailureOf<EHostObjectMissing>([&] { zip.CurrentDir(); }),
            "No Server object: this call needs a web request");
  EXPECT_EQ(FailureOf<EHostObjectMissing>([&] { zip.ScriptName(); }),
            "No Request object: this call needs a web request");
}

TEST(MakeZipNames, ParentDirCutsAfterTheLastSeparatorBeforeTheEnd) {
  const TMakeZip zip;
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"C:\\Inetpub\\wwwroot\\file.zip", u"C:\\Inetpub\\wwwroot\\"},
      {u"C:\\Inetpub\\wwwroot\\", u"C:\\Inetpub\\"},
      {u"C:\\file.zip", u"C:\\"},
      {u"C:\\", u"C:\\"},
      {u"\\abc", u"\\abc"},
      {u"ab", u"ab"},
      {u"/srv/www/file.zip", u"/srv/www/"},
      {u"/srv/www/", u"/srv/"},
      {u"/srv", u"/srv"},
      {u"a/b/c.txt", u"a/b/"},
      {u"a/b\\c", u"a/b\\"},
      {u"", u""},
  };
  for (const auto& [path, parent] : cases)
    EXPECT_EQ(zip.ParentDir(path), parent) << ToUtf8(path);
}

// GetFileName keeps what follows the last slash, backslash or colon, so dir/ gives empty text.
// GetExtension starts at the last dot unless a separator or colon comes after it (docs.old/readme
// and a.b:c give nothing). A trailing dot gives ".", and a URL keeps its query: .asp?f=1.
TEST(MakeZipNames, FileNamesAndExtensions) {
  const TMakeZip zip;
  const std::pair<const char16_t*, const char16_t*> names[] = {
      {u"http://host/dir/file.zip", u"file.zip"},
      {u"C:file.txt", u"file.txt"},
      {u"/srv/www/a.zip", u"a.zip"},
      {u"a\\b", u"b"},
      {u"dir/", u""},
      {u"", u""},
  };
  for (const auto& [path, name] : names)
    EXPECT_EQ(zip.GetFileName(path), name) << ToUtf8(path);
  const std::pair<const char16_t*, const char16_t*> extensions[] = {
      {u"a/b.txt", u".txt"},
      {u"archive.tar.gz", u".gz"},
      {u"docs.old/readme", u""},
      {u"docs.old\\readme", u""},
      {u"name.", u"."},
      {u"readme", u""},
      {u"C:.profile", u".profile"},
      {u"a.b:c", u""},
      {u"http://host/get.asp?f=1", u".asp?f=1"},
  };
  for (const auto& [path, extension] : extensions)
    EXPECT_EQ(zip.GetExtension(path), extension) << ToUtf8(path);
}

// The extension may be given with or without a leading dot and in any case. Only one leading dot
// is dropped, so a.zip and .zip.zip are unknown, and unknown or empty input gives
// application/unknown.
TEST(MakeZipNames, MimeTypesComeFromTheSystemTable) {
  const TMakeZip zip;
  for (const char16_t* type : {u"zip", u".zip", u".ZIP", u"Zip"})
    EXPECT_EQ(zip.GetMimeType(type), u"application/zip") << ToUtf8(type);
  EXPECT_EQ(zip.GetMimeType(u"pdf"), u"application/pdf");
  EXPECT_EQ(zip.GetMimeType(u".txt"), u"text/plain");
  for (const char16_t* type : {u"", u"z", u".", u"no-such-ext", u".zip.zip", u"a.zip"})
    EXPECT_EQ(zip.GetMimeType(type), u"application/unknown") << ToUtf8(type);
}

// Each line is a type followed by extensions separated by tabs or spaces, and # starts a comment
// to the end of the line. Lookup ignores case (ZIPX is found as zipx). When an extension repeats,
// the first line wins. A type with no extensions adds nothing, and the empty key is never found.
TEST(MakeZipNames, TheMimeTableReadsLinesAndKeepsTheFirstTypeOfAnExtension) {
  const TMimeTable table(
      "# comment zip\n"
      "application/zip\t\tzip ZIPX\n"
      "text/x-first  dup\n"
      "text/x-second dup # trailing comment\n"
      "type/without-extensions\n"
      "\n");
  EXPECT_EQ(table.Find(u"zip"), u"application/zip");
  EXPECT_EQ(table.Find(u"zipx"), u"application/zip");
  EXPECT_EQ(table.Find(u"dup"), u"text/x-first");
  EXPECT_EQ(table.Find(u"comment"), std::nullopt);
  EXPECT_EQ(table.Find(u"trailing"), std::nullopt);
  EXPECT_EQ(table.Find(u""), std::nullopt);
}

// The word size is taken from sizeof(void*), so the expected text depends on the build.
TEST(MakeZipNames, VersionNamesTheComponentAndTheWordSize) {
  EXPECT_EQ(TMakeZip().Version(),
            sizeof(void*) == 8 ? u"Vorlanth 3.1.0.0 (64 bit)" : u"Vorlanth 3.1.0.0 (32 bit)");
}

// Expected codes worked out by an independent reading of the arithmetic with unbounded
// integers (Python), not by this code.
TEST(AccessCodes, FollowTheArithmeticExactly) {
  // Str1 and Str2 are the two texts, IDStr is the identifier as text, and Code is the expected
  // result.
  struct Case {
    std::u16string Str1, Str2, IDStr, Code;
  };
  // Decimal, $, # and 0x identifiers that share a value give the same code, and trailing
  // non-digits are ignored (12abc matches 12). An empty identifier gives empty text. Negative
  // identifiers do not always give fifteen digits, as the last two negative cases show.
  const Case cases[] = {
      {u"", u"", u"0", u"26B4A72ABABD65A"},
      {u"abc", u"def", u"255", u"2B9BF0147B74333"},
      {u"abc", u"def", u"$FF", u"2B9BF0147B74333"},
      {u"abc", u"def", u"#FF", u"2B9BF0147B74333"},
      {u"abc", u"def", u"0xFF", u"2B9BF0147B74333"},
      {u"abc", u"def", u"12abc", u"D2B4DE1CE2EA173"},
      {u"abc", u"def", u"12", u"D2B4DE1CE2EA173"},
      {u"user@example.com", u"secret", u"1234567", u"4184E3FD682BF72"},
      {u"été", u"€", u"-7", u"8AD87B85EFE3E02"},
      {u"x", u"", u"4611686018427387904", u"BF392075577E03F"},  // 2^62
      {u"", u"", u"9223372036854775807", u"72E39D589BDFC65"},
      {u"", u"", u" +0x7FFFFFFFFFFFFFFF", u"72E39D589BDFC65"},
      {u"", u"", u"99999999999999999999", u"9370F814C5686E3"},
      {std::u16string(32769, u'\xFFFF'), u"", u"0", u"2BC4FCAC4C90681"},  // a 32-bit product wraps
      {std::u16string(32768, u'\xFFFF'), u"", u"0", u"712AF5C35BB84DF"},
      // A negative seed: digits 0 and negative ones in 16 digits of two's complement.
      {u"", u"", u"-1", u"000000000000000"},
      {u"a", u"b", u"-5000",
       u"0FFFFFFFFFFFFFFFBFFFFFFFFFFFFFFF6FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
       u"AFFFFFFFFFFFFFFFBFFFFFFFFFFFFFFFAFFFFFFFFFFFFFFFF0FFFFFFFFFFFFFFF2FFFFFFFFFFFFFF"
       u"F2FFFFFFFFFFFFFFF9FFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFD"},
      {u"abc", u"def", u"", u""},
  };
  const TMakeZip zip;
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.IDStr));
    EXPECT_EQ(zip.AccessCode(c.Str1, c.Str2, c.IDStr), c.Code);
    // A fresh object gives the same code as the reused one, so a call leaves nothing behind that
    // changes the next.
    EXPECT_EQ(TMakeZip().AccessCode(c.Str1, c.Str2, c.IDStr), c.Code);  // no state kept
  }
}

// ReadAccessId never throws. It skips leading spaces but not a tab, takes one sign, accepts $, #,
// x, 0x and 0X as hex prefixes, and stops at the first character that is not a digit, so 1e3 reads
// as 1. A bad start such as +-5 or "# 5" gives 0. Decimal overflow wraps, so 2^63 and -2^63 both
// read as INT64_MIN.
TEST(AccessCodes, IdentifiersAreReadWithoutEverFailing) {
  const std::pair<const char16_t*, int64_t> cases[] = {
      {u"", 0},
      {u"$", 0},
      {u"0x", 0},
      {u"-", 0},
      {u"x1F", 31},
      {u"0X1f", 31},
      {u"-0x10", -16},
      {u"  12", 12},
      {u"\t12", 0},
      {u"+-5", 0},
      {u"1e3", 1},
      {u"# 5", 0},
      {u"$fffffffffffffffff", -1},  // the 16th digit wraps; a negative value takes no more
      {u"0x8000000000000000", INT64_MIN},
      {u"$1000000000000000F", int64_t(1) << 60},  // past 2^60 - 1 no digit is taken
      {u"9223372036854775808", INT64_MIN},
      {u"-9223372036854775808", INT64_MIN},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(ReadAccessId(text), value) << ToUtf8(text);
}

// Uses the free AccessCode with DecimalText. Every listed identifier, from 0 up to 2^62, must give
// exactly fifteen uppercase hex digits, unlike the negative seeds above.
TEST(AccessCodes, AnyIdFromZeroToTwoToTheSixtySecondGivesFifteenHexDigits) {
  for (int64_t id : {int64_t(0), int64_t(1), int64_t(4294967309), int64_t(4294967310),
                     int64_t(1) << 40, (int64_t(1) << 62) - 1, int64_t(1) << 62}) {
    const ZipString code = AccessCode(u"name", u"secret", DecimalText(id));
    ASSERT_EQ(code.size(), 15u) << id;
    EXPECT_EQ(code.find_first_not_of(u"0123456789ABCDEF"), ZipString::npos) << id;
  }
}

// A folder with one file of known content; the object under test.
class MakeZipFiles : public ::testing::Test {
 protected:
  // Turns a name inside FDir into the object's text type.
  ZipString Path(const std::string& name) const { return Text(FDir / name); }

  TempDir FDir;
  TMakeZip FZip;
};

// Only regular files count: a folder gives size 0 and is not reported as existing, a missing path
// gives 0, and the empty path does not exist.
TEST_F(MakeZipFiles, FileSizeAndExistenceOfFilesOnly) {
  WriteFile(FDir / "five.txt", "12345");
  mkdir((FDir / "folder").c_str(), 0755);
  EXPECT_EQ(FZip.FileSize(Path("five.txt")), 5);
  EXPECT_EQ(FZip.FileSize(Path("folder")), 0);
  EXPECT_EQ(FZip.FileSize(Path("missing")), 0);
  EXPECT_TRUE(FZip.FileExists(Path("five.txt")));
  EXPECT_FALSE(FZip.FileExists(Path("folder")));
  EXPECT_FALSE(FZip.FileExists(Path("missing")));
  EXPECT_FALSE(FZip.FileExists(u""));
}

// FileSize returns the low 32 bits as a signed int32. For 2^31+5 the low word has its top bit set,
// giving -2147483643; for 2^32+7 the size comes out as just 7.
TEST_F(MakeZipFiles, FileSizeOfTwoGigabytesOrMoreIsTheLowWordSigned) {
  const std::string big = FDir / "sparse.bin";
  for (const auto& [size, expected] : {std::pair{(int64_t(1) << 31) + 5, int32_t(-2147483643)},
                                       {(int64_t(1) << 32) + 7, int32_t(7)}}) {
    WriteFile(big, "");
    ASSERT_EQ(truncate(big.c_str(), size), 0);  // sparse: no disk space used
    EXPECT_EQ(FZip.FileSize(Text(big)), expected);
  }
}

// The whole file is returned, and an empty file gives an empty vector. A missing path and a folder
// both throw EFileDownloadError with the same "File not found." text.
TEST_F(MakeZipFiles, FileDataReadsTheWholeFile) {
  const std::string content = testing::PseudoRandomBytes(70000, 3);
  WriteFile(FDir / "data.bin", content);
  WriteFile(FDir / "empty.bin", "");
  const std::vector<uint8_t> bytes = FZip.FileData(Path("data.bin"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
  EXPECT_TRUE(FZip.FileData(Path("empty.bin")).empty());
  mkdir((FDir / "folder").c_str(), 0755);
  for (const char* missing : {"missing", "folder"}) {
    EXPECT_EQ(FailureOf<EFileDownloadError>([&] { FZip.FileData(Path(missing)); }),
              "File not found.");
  }
}

// Copy overwrites an existing target, creates a new one, and leaves a file copied onto itself
// intact. A missing source is ignored and the target is left as it was. A folder target or a
// target under a missing folder throws EStreamError, and the final listing shows that no extra
// file was left behind.
TEST_F(MakeZipFiles, CopyReplacesTheTargetOnlyWhenItCanBeWrittenWhole) {
  WriteFile(FDir / "a.txt", "new content");
  WriteFile(FDir / "b.txt", "old content of b");
  FZip.Copy(Path("a.txt"), Path("b.txt"));
  EXPECT_EQ(ReadFile(FDir / "b.txt"), "new content");
  FZip.Copy(Path("a.txt"), Path("fresh.txt"));
  EXPECT_EQ(ReadFile(FDir / "fresh.txt"), "new content");
  FZip.Copy(Path("a.txt"), Path("a.txt"));
  EXPECT_EQ(ReadFile(FDir / "a.txt"), "new content");

  FZip.Copy(Path("missing.txt"), Path("b.txt"));  // nothing to copy: no effect
  EXPECT_EQ(ReadFile(FDir / "b.txt"), "new content");
  EXPECT_FALSE(testing::FileExists(FDir / "missing.txt"));

  mkdir((FDir / "folder").c_str(), 0755);
  EXPECT_EQ(FailureOf<EStreamError>([&] {
              FZip.Copy(Path("a.txt"), Path("folder"));
            }).rfind("Cannot create file", 0),
            0u);
  EXPECT_EQ(FailureOf<EStreamError>([&] { FZip.Copy(Path("a.txt"), Path("no/such/dir.txt")); }),
            "Cannot create file \"" + FDir / "no/such/dir.txt" + "\". No such file or directory");
  EXPECT_EQ(testing::ListNames(FDir.Path()),
            (std::vector<std::string>{"a.txt", "b.txt", "folder", "fresh.txt"}));
}

// Rename moves both files and folders, and a missing source is neither moved nor reported. An
// existing target is refused with the system's "File exists" text, leaving both files as they
// were; a missing target folder gives "No such file or directory".
TEST_F(MakeZipFiles, RenameMovesWithoutReplacing) {
  WriteFile(FDir / "a.txt", "a");
  WriteFile(FDir / "b.txt", "b");
  mkdir((FDir / "sub").c_str(), 0755);
  FZip.Rename(Path("a.txt"), Path("sub/moved.txt"));
  EXPECT_EQ(ReadFile(FDir / "sub/moved.txt"), "a");
  EXPECT_FALSE(testing::FileExists(FDir / "a.txt"));
  FZip.Rename(Path("sub"), Path("folder"));  // folders too
  EXPECT_EQ(ReadFile(FDir / "folder/moved.txt"), "a");

  FZip.Rename(Path("missing.txt"), Path("other.txt"));  // no effect, no failure
  EXPECT_FALSE(testing::FileExists(FDir / "other.txt"));

  EXPECT_EQ(
      FailureOf<EFileOperationError>([&] { FZip.Rename(Path("b.txt"), Path("folder/moved.txt")); }),
      "Cannot rename \"" + FDir / "b.txt" + "\" to \"" + FDir / "folder/moved.txt" +
          "\". File exists");
  EXPECT_EQ(ReadFile(FDir / "b.txt"), "b");
  EXPECT_EQ(ReadFile(FDir / "folder/moved.txt"), "a");
  EXPECT_EQ(FailureOf<EFileOperationError>(
                [&] { FZip.Rename(Path("b.txt"), Path("no/such/folder.txt")); }),
            "Cannot rename \"" + FDir / "b.txt" + "\" to \"" + FDir / "no/such/folder.txt" +
                "\". No such file or directory");
}

TEST_F(MakeZipFiles, RenameMovesAFileToAnotherFileSystemByCopying) {
  // /dev/shm is a tmpfs of its own on Debian, apart from the temporary folder's file system.
  struct stat shm {
  }, temp{};
  ASSERT_EQ(stat("/dev/shm", &shm), 0);
  ASSERT_EQ(stat(FDir.Path().c_str(), &temp), 0);
  // The test needs a second file system, so it stops if /dev/shm is on the same device as the
  // temporary folder.
  ASSERT_NE(shm.st_dev, temp.st_dev) << "no second file system to move to";
  WriteFile(FDir / "a.txt", "across");
  chmod((FDir / "a.txt").c_str(), 0640);
  const std::string target = "/dev/shm/vorlanth-move-" + std::to_string(getpid()) + ".txt";
  // Across file systems the move is done by copying and then removing the source. The test checks
  // that the content arrives, the source is gone and the 0640 permission bits are kept.
  FZip.Rename(Path("a.txt"), Text(target));
  EXPECT_FALSE(testing::FileExists(FDir / "a.txt"));
  EXPECT_EQ(ReadFile(target), "across");
  struct stat moved {};
  ASSERT_EQ(stat(target.c_str(), &moved), 0);
  EXPECT_EQ(moved.st_mode & 0777, 0640u);
  WriteFile(FDir / "b.txt", "b");
  // An existing target is still refused when the move crosses file systems, and neither file
  // changes.
  const std::string refused =
      FailureOf<EFileOperationError>([&] { FZip.Rename(Path("b.txt"), Text(target)); });
  EXPECT_TRUE(refused.ends_with("\". File exists")) << refused;
  EXPECT_EQ(ReadFile(target), "across");
  EXPECT_EQ(ReadFile(FDir / "b.txt"), "b");
  // The target lies outside FDir, so it is removed here by hand.
  unlink(target.c_str());
}

// Deleting a file that is already gone is not an error. A folder is refused with
// EFileOperationError ("Is a directory") and stays in place.
TEST_F(MakeZipFiles, DeleteRemovesFilesAndReportsWhatItCannotRemove) {
  WriteFile(FDir / "a.txt", "a");
  FZip.Delete(Path("a.txt"));
  EXPECT_FALSE(testing::FileExists(FDir / "a.txt"));
  FZip.Delete(Path("a.txt"));  // already gone: no failure
  mkdir((FDir / "folder").c_str(), 0755);
  EXPECT_EQ(FailureOf<EFileOperationError>([&] { FZip.Delete(Path("folder")); }),
            "Cannot delete file \"" + FDir / "folder" + "\". Is a directory");
  EXPECT_TRUE(testing::FileExists(FDir / "folder"));
}

// AppendToFile creates the file when needed and writes the text followed by CR LF, in a
// single-byte encoding: é becomes 0xE9 and € becomes 0x80, and a character the encoding lacks
// becomes "?". Empty text adds only CR LF. A folder path throws EStreamError when it is opened.
TEST_F(MakeZipFiles, AppendToFileAddsAnsiLinesWithCarriageReturnLineFeed) {
  FZip.AppendToFile(Path("log.txt"), u"first");
  EXPECT_EQ(ReadFile(FDir / "log.txt"), "first\r\n");
  FZip.AppendToFile(Path("log.txt"), u"été € ☃");
  EXPECT_EQ(ReadFile(FDir / "log.txt"), "first\r\n\xE9t\xE9 \x80 ?\r\n");
  FZip.AppendToFile(Path("log.txt"), u"");
  EXPECT_EQ(ReadFile(FDir / "log.txt"), "first\r\n\xE9t\xE9 \x80 ?\r\n\r\n");
  mkdir((FDir / "folder").c_str(), 0755);
  EXPECT_EQ(FailureOf<EStreamError>([&] { FZip.AppendToFile(Path("folder"), u"x"); }),
            "Cannot open file \"" + FDir / "folder" + "\". Is a directory");
}

}  // namespace
}  // namespace vorlanth
