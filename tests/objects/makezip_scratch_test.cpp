// Downloads built through a scratch file on disk, and downloads whose client goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "objects/makezip.h"
#include "tests/common/testing.h"
#include "tests/objects/recordingresponse.h"

namespace vorlanth {
namespace {

using testing::AsString;
using testing::RecordingResponse;

// A response whose client goes away after a number of connection checks.
class LeavingResponse : public RecordingResponse {
 public:
  bool IsClientConnected() override { return Checks++ < ChecksBeforeLeaving; }

  int ChecksBeforeLeaving = 0;
  int Checks = 0;
};

// Two incompressible sources in their own folder; the scratch files go to another folder,
// which every test expects empty afterwards.
class MakeZipScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteFile(FSources / "a.bin",
                       testing::PseudoRandomBytes(2 * TMakeZip::kResponsePieceSize + 100, 7));
    testing::WriteFile(FSources / "b.txt", "second entry\n");
    FZip.ZipAdd(Text(FSources / "a.bin"));
    FZip.ZipAdd(Text(FSources / "b.txt"));
  }
  void UseScratch() { FZip.SetTempFileName(Text(FScratch / "work.tmp")); }
  std::vector<std::string> ScratchLeft() { return testing::ListNames(FScratch.Path()); }

  testing::TempDir FSources;
  testing::TempDir FScratch;
  TMakeZip FZip;
};

TEST_F(MakeZipScratch, StreamZipSendsWhatItBuildsOnDiskAndRemovesIt) {
  UseScratch();
  RecordingResponse response;
  {
    TObjectContextScope request({nullptr, nullptr, &response});
    FZip.StreamZip(u"out.zip");
  }
  EXPECT_EQ(response.Headers["Content-Length"], std::to_string(response.Body.size()));
  EXPECT_EQ(response.Events[0], "ContentType application/x-zip-compressed");
  EXPECT_EQ(std::count(response.Events.begin(), response.Events.end(), "Flush"), 3);
  // The scratch path compresses with zlib, the memory path with libdeflate: equal content,
  // not necessarily equal bytes.
  testing::WriteFile(FSources / "streamed.zip", response.Body);
  testing::ExpectToolsAccept(
      FSources / "streamed.zip",
      {{"a.bin", testing::ReadFile(FSources / "a.bin")}, {"b.txt", "second entry\n"}});
  EXPECT_EQ(ScratchLeft(), std::vector<std::string>{});
}

TEST_F(MakeZipScratch, StreamZipDiskSendsTheVolumeItBuildsOnDisk) {
  FZip.SetSpanDisk(true);
  FZip.SetDiskSize(100);
  UseScratch();
  for (int32_t disk : {1, 2, 3}) {
    SCOPED_TRACE(disk);
    const std::string inMemory = AsString(FZip.ZipDiskData(disk));
    RecordingResponse response;
    {
      TObjectContextScope request({nullptr, nullptr, &response});
      FZip.StreamZipDisk(u"set.zip", disk);
    }
    EXPECT_EQ(response.Body, inMemory);
    EXPECT_EQ(response.Headers["Content-Disposition"],
              "inline; filename=\"set00" + std::to_string(disk) + ".zip\"");
    EXPECT_EQ(ScratchLeft(), std::vector<std::string>{});
  }
}

TEST_F(MakeZipScratch, AClientThatLeavesStopsTheDownloadWithinAPiece) {
  for (bool scratch : {false, true}) {
    SCOPED_TRACE(scratch);
    if (scratch) UseScratch();
    RecordingResponse response;
    response.ClientLeavesAfter = TMakeZip::kResponsePieceSize + 1;
    {
      TObjectContextScope request({nullptr, nullptr, &response});
      FZip.StreamZip(u"out.zip");
    }
    // The second piece takes the body past the point, and nothing follows it.
    ASSERT_EQ(response.Events.size(), 7u);
    EXPECT_EQ(response.Events[5], "BinaryWrite 102400");
    EXPECT_EQ(response.Events[6], "Flush");
    EXPECT_EQ(ScratchLeft(), std::vector<std::string>{});
  }
}

TEST_F(MakeZipScratch, NothingIsBuiltForAClientThatHasGone) {
  struct Case {
    const char* What;
    int ChecksBeforeLeaving;
    int ChecksMade;
  };
  // The first check comes before the build, one more before each entry built on disk.
  const Case cases[] = {{"gone before the call", 0, 1}, {"gone after the first entry", 2, 3}};
  UseScratch();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    LeavingResponse response;
    response.ChecksBeforeLeaving = c.ChecksBeforeLeaving;
    {
      TObjectContextScope request({nullptr, nullptr, &response});
      FZip.StreamZip(u"out.zip");
    }
    EXPECT_EQ(response.Checks, c.ChecksMade);
    EXPECT_TRUE(response.Events.empty());
    EXPECT_EQ(ScratchLeft(), std::vector<std::string>{});
  }
}

TEST_F(MakeZipScratch, AFailedBuildOnDiskSendsNothingAndLeavesNothing) {
  UseScratch();
  FZip.ZipAdd(Text(FSources / "missing.txt"));
  RecordingResponse response;
  TObjectContextScope request({nullptr, nullptr, &response});
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { FZip.StreamZip(u"out.zip"); }),
            "Error reading source file: " + (FSources / "missing.txt"));
  EXPECT_TRUE(response.Events.empty());
  EXPECT_EQ(ScratchLeft(), std::vector<std::string>{});
  // A failing response ends the download the same way.
  FZip.ZipDelete(2);
  response.FailAt = 4;
  EXPECT_THROW(FZip.StreamZip(u"out.zip"), EOleError);
  EXPECT_EQ(ScratchLeft(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorlanth
