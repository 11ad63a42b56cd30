// TOpenZip reading archives from URLs served by the local test servers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "objects/openzip.h"
#include "tests/common/testing.h"
#include "tests/common/webservers.h"
#include "tests/engine/craftedzip.h"

namespace vorlanth {
namespace {

using testing::AsString;
using testing::Bytes;
using testing::CraftedArchive;
using testing::MessageOf;

std::string ArchiveOf(const std::string& name, const std::string& content) {
  CraftedArchive archive;
  archive.Entries.push_back({.Name = name, .Content = content});
  return archive.Build();
}

class OpenZipUrl : public testing::WithWebServers<OpenZipUrl> {
 public:
  static void WriteServedFiles(const testing::TempDir& folder) {
    testing::WriteFile(folder / "files/served.zip", ArchiveOf("served.txt", "from the web"));
  }

 protected:
  static ZipString Url(const std::string& target) { return Text(Servers->Base("http") + target); }
};

TEST_F(OpenZipUrl, AnArchiveIsReadFromTheTrimmedUrl) {
  TOpenZip zip;
  zip.ReadZipFromURL(u" \t" + Url("/files/served.zip") + u" \r\n");
  ASSERT_EQ(zip.Count(), 1);
  EXPECT_EQ(zip.FileName(0), u"served.txt");
  EXPECT_EQ(AsString(zip.ExtractFileAsVariant(0)), "from the web");
  EXPECT_EQ(zip.ZipReader().FileName(), u"");  // nothing on disk to edit
}

TEST_F(OpenZipUrl, EveryFailedDownloadGivesOneMessageWithoutAFullStop) {
  TOpenZip zip;
  zip.SetHTTPTimeout(1);
  const ZipString failing[] = {
      Url("/files/missing.zip"),  // 404
      Url("/truncated"),          // cut short
      Url("/slow"),               // nothing within the time-out
      u"ftp://127.0.0.1/served.zip",
      u"http://[::1",
  };
  for (const ZipString& url : failing) {
    SCOPED_TRACE(ToUtf8(url));
    EXPECT_EQ(MessageOf<EZipError>([&] { zip.ReadZipFromURL(url); }), "Error reading remote file");
  }
}

// A failed download leaves the archive read before it readable: the new bytes would have taken
// the old ones' place only once complete.
TEST_F(OpenZipUrl, AFailedDownloadKeepsTheArchiveReadBefore) {
  TOpenZip zip;
  zip.ReadZipFromVariant(Bytes(ArchiveOf("kept.txt", "kept content")));
  EXPECT_EQ(MessageOf<EZipError>([&] { zip.ReadZipFromURL(Url("/files/missing.zip")); }),
            "Error reading remote file");
  ASSERT_EQ(zip.Count(), 1);
  EXPECT_EQ(AsString(zip.ExtractFileAsVariant(0)), "kept content");

  zip.ReadZipFromURL(Url("/files/served.zip"));
  EXPECT_EQ(MessageOf<EZipError>([&] { zip.ReadZipFromURL(Url("/truncated")); }),
            "Error reading remote file");
  EXPECT_EQ(AsString(zip.ExtractFileAsVariant(0)), "from the web");
}

// Bytes that arrive whole but hold no archive leave the reader empty, not reading old bytes.
TEST_F(OpenZipUrl, ADownloadThatIsNoArchiveLeavesTheReaderEmpty) {
  TOpenZip zip;
  zip.ReadZipFromURL(Url("/files/served.zip"));
  EXPECT_EQ(MessageOf<EZipError>([&] { zip.ReadZipFromURL(Url("/echo")); }),
            "Error reading zip file - invalid format.");
  EXPECT_EQ(zip.Count(), 0);
  EXPECT_FALSE(zip.FileAvailable());
  EXPECT_EQ(MessageOf<EZipError>([&] { zip.ExtractFileAsVariant(0); }),
            "No files available to save.");
}

TEST_F(OpenZipUrl, CredentialsAnswerTheServersChallenge) {
  TOpenZip zip;
  EXPECT_EQ(MessageOf<EZipError>([&] { zip.ReadZipFromURL(Url("/auth")); }),
            "Error reading remote file");
  zip.SetURLUsername(u"user");
  zip.SetURLPassword(u"secret");
  // The body "welcome" arrives and reaches the reader, which finds no archive in it.
  EXPECT_EQ(MessageOf<EZipError>([&] { zip.ReadZipFromURL(Url("/auth")); }),
            "Error reading zip file - invalid format.");
}

}  // namespace
}  // namespace vorlanth
