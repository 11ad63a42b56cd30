// TZipWriter with URL sources fetched from the local test server.
#include <gtest/gtest.h>

#include "engine/zipwriter.h"
#include "platform/files.h"
#include "tests/common/testing.h"
#include "tests/common/webservers.h"
#include "tests/engine/archive_layout.h"

namespace vorlanth {
namespace {

// WriteServedFiles puts report.pdf under files/ in the served folder. Report keeps the exact
// served bytes so tests can compare entry contents against them.
class ZipWriterUrlTest : public testing::WithWebServers<ZipWriterUrlTest> {
 public:
  static void WriteServedFiles(const testing::TempDir& folder) {
    Report = testing::TextLines(90000, 11);
    testing::WriteFile(folder / "files/report.pdf", Report);
  }

 protected:
  // Joins the http base address of the shared servers with a path and converts it to the UTF-16
  // text that FileList holds.
  static std::u16string Url(const std::string& target) {
    return Text(Servers->Base("http") + target);
  }
  // Builds the archive in memory with ZipStream and parses its layout. An EZipError from a failed
  // fetch passes through to the calling test.
  static testing::ArchiveLayout Build(TZipWriter& writer) {
    MemoryStream stream;
    writer.ZipStream(stream);
    return testing::ReadLayout(std::string(stream.Bytes().begin(), stream.Bytes().end()));
  }

  static inline std::string Report;
};

TEST_F(ZipWriterUrlTest, UrlEntriesAreNamedFromThePathAndMarkedAsUrls) {
  // With either SetKeepDirInfo value, the first entry is named just report.pdf: both the query
  // string and the dir/ path part are dropped.
  for (bool keep : {false, true}) {
    TZipWriter writer;
    writer.SetKeepDirInfo(keep);
    // Trailing blanks and control characters are trimmed before the fetch; schemes are
    // recognised in any letter case.
    writer.FileList() = {Url("/files/dir/report.pdf?id=7"), Url("/files/report.pdf") + u"\t",
                         ReplaceAll(Url("/files/report.pdf"), u'h', u'H')};
    // before and after bracket the build, so each URL entry's time stamp must be taken while the
    // build runs.
    const std::time_t before = std::time(nullptr);
    testing::ArchiveLayout layout = Build(writer);
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(layout.Entries.size(), 3u);
    EXPECT_EQ(layout.Entries[0].Name, "report.pdf") << keep;
    for (const testing::LayoutEntry& e : layout.Entries) {
      EXPECT_EQ(e.Content, Report);
      // Every URL entry carries these attribute values, whatever form its URL took.
      EXPECT_EQ(e.ExternalAttr, 128u);
      EXPECT_EQ(e.InternalAttr, 1);
      EXPECT_TRUE(testing::StampTakenBetween(e.Time, e.Date, before, after));
    }
  }
}

TEST_F(ZipWriterUrlTest, AlternativeNamesNameUrlEntriesToo) {
  TZipWriter writer;
  writer.SetKeepDirInfo(true);
  writer.FileList() = {Url("/files/report.pdf"), Url("/files/report.pdf")};
  // AltFileList is shorter than FileList. The first entry takes the alternative name with its
  // backslashes turned into slashes. The second entry has no alternative and falls back to the
  // last part of the URL path.
  writer.AltFileList() = {u"reports\\2024\\q1.pdf"};
  testing::ArchiveLayout layout = Build(writer);
  ASSERT_EQ(layout.Entries.size(), 2u);
  EXPECT_EQ(layout.Entries[0].Name, "reports/2024/q1.pdf");
  EXPECT_EQ(layout.Entries[1].Name, "report.pdf");
}

TEST_F(ZipWriterUrlTest, CredentialsAnswerTheChallenge) {
  TZipWriter writer;
  writer.FileList() = {Url("/auth")};
  // Without credentials the challenge goes unanswered and the build throws. After the username and
  // password are set, the same writer succeeds.
  EXPECT_THROW(Build(writer), EZipError);
  writer.SetURLUsername(u"user");
  writer.SetURLPassword(u"secret");
  testing::ArchiveLayout layout = Build(writer);
  ASSERT_EQ(layout.Entries.size(), 1u);
  EXPECT_EQ(layout.Entries[0].Content, "welcome");
}

TEST_F(ZipWriterUrlTest, ABodyThatTricklesInArrivesWhole) {
  TZipWriter writer;
  // The server sends this body with pauses between parts. The entry must hold all of it, not just
  // the first part that arrived.
  writer.FileList() = {Url("/trickle?pause=0.05&body=slowly")};
  testing::ArchiveLayout layout = Build(writer);
  ASSERT_EQ(layout.Entries.size(), 1u);
  EXPECT_EQ(layout.Entries[0].Content, "slowly");
}

TEST_F(ZipWriterUrlTest, AFailedFetchEndsTheBuild) {
  // This gives an address where connections are refused. It stays alive for the whole loop.
  const testing::RefusingPort refusing;
  // Missing, refused, cut off mid-body, redirected in a loop.
  for (const std::u16string& url :
       {Url("/files/missing.bin"), Text(refusing.Base() + "/x"), Url("/truncated"), Url("/loop")}) {
    TZipWriter writer;
    writer.FileList() = {url};
    try {
      Build(writer);
      ADD_FAILURE() << "built from " << ToUtf8(url);
    } catch (const EZipError& error) {
      // All four kinds of failure end with the same message.
      EXPECT_STREQ(error.what(), "Error reading remote file");
    }
  }
}

}  // namespace
}  // namespace vorlanth
