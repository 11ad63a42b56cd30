// TMakeZip's output members: files, byte arrays and downloads streamed into the response.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "objects/makezip.h"
#include "tests/common/testing.h"
#include "tests/objects/recordingresponse.h"

namespace vorlanth {
namespace {

using testing::AsString;
using testing::RecordingResponse;

// Runs the call and passes only when it throws an E whose what() equals message exactly. A call
// that returns normally records a failure naming the expected message. An exception of any other
// type propagates and fails the test.
template <class E>
void ExpectFailure(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no failure, expected " << message;
  } catch (const E& error) {
    EXPECT_EQ(error.what(), message);
  }
}

// A folder with one incompressible source of `size` bytes, and a writer for it.
class MakeZipOutput : public ::testing::Test {
 protected:
  // Replaces FContent with size pseudo-random bytes from seed 7 and writes them to data.bin. It
  // then adds that path to the list, so the tests that count pieces can rely on a deflated size
  // close to size.
  void AddSource(size_t size) {
    FContent = testing::PseudoRandomBytes(size, 7);
    testing::WriteFile(FDir / "data.bin", FContent);
    FZip.ZipAdd(Text(FDir / "data.bin"));
  }

  // Temporary folder holding the source, the scratch outputs and any archives written for the
  // external tools.
  testing::TempDir FDir;
  // Expected contents of data.bin, compared with what the tools extract from the archives these
  // tests produce.
  std::string FContent;
  TMakeZip FZip;
  // Records every response call as a text event, and the body, once a TObjectContextScope installs
  // it as the request's response.
  RecordingResponse FResponse;
};

// With nothing added, the archive is only the 22-byte ZIP end-of-central-directory record, whose
// signature is PK\x05\x06. Building it still counts as one disk.
TEST_F(MakeZipOutput, ZipDataOfAnEmptyListIsTheBareEndRecord) {
  std::vector<uint8_t> data = FZip.ZipData();
  ASSERT_EQ(data.size(), 22u);
  EXPECT_EQ(AsString(data).substr(0, 4), "PK\x05\x06");
  EXPECT_EQ(FZip.DiskCount(), 1);
}

// Each member is called in the SpanDisk mode it refuses. The list holds a missing file, so
// reaching a build would throw a different message; matching the mode message shows the check runs
// first. DiskCount staying 0 and an empty event list show nothing was built or sent.
TEST_F(MakeZipOutput, OutputThatDoesNotFitSpanDiskIsRefusedBeforeBuilding) {
  FZip.ZipAdd(Text(FDir / "missing.txt"));  // a build would fail on it
  // Installs FResponse for the streaming cases; the other two slots stay null.
  TObjectContextScope request({nullptr, nullptr, &FResponse});
  struct Case {
    bool SpanDisk;
    std::function<void(TMakeZip&)> Call;
    std::string Message;
  };
  const Case cases[] = {
      {true, [](TMakeZip& zip) { zip.ZipData(); }, "Do not use ZipData when SpanDisk is true."},
      {false, [](TMakeZip& zip) { zip.ZipDiskData(1); },
       "Do not use ZipDiskData when SpanDisk is false."},
      {true, [](TMakeZip& zip) { zip.StreamZip(u"a.zip"); },
       "Do not use StreamZip when SpanDisk is true."},
      {false, [](TMakeZip& zip) { zip.StreamZipDisk(u"a.zip", 1); },
       "Do not use StreamZipDisk when SpanDisk is false."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    // The mode is switched per case, so each member sees the value it rejects.
    FZip.SetSpanDisk(c.SpanDisk);
    ExpectFailure<EZipError>([&] { c.Call(FZip); }, c.Message);
  }
  EXPECT_EQ(FZip.DiskCount(), 0);
  EXPECT_TRUE(FResponse.Events.empty());
}

// The incompressible source is two pieces plus 100 bytes, and the two asserts pin the archive
// between two and three pieces. StreamZip must therefore send three BinaryWrites: 102400, 102400
// and the archive size minus 204800. Each is followed by a Flush, after the content type and two
// headers.
TEST_F(MakeZipOutput, StreamZipSendsHeadersThenPiecesEachFlushed) {
  AddSource(2 * TMakeZip::kResponsePieceSize + 100);
  const std::string archive = AsString(FZip.ZipData());
  ASSERT_GT(archive.size(), 2 * TMakeZip::kResponsePieceSize);
  ASSERT_LT(archive.size(), 3 * TMakeZip::kResponsePieceSize);
  {
    TObjectContextScope request({nullptr, nullptr, &FResponse});
    // The offered name keeps only what follows the last backslash, so C:\out\my.zip is offered as
    // my.zip.
    FZip.StreamZip(u"C:\\out\\my.zip");
  }
  const std::vector<std::string> expected = {
      "ContentType application/x-zip-compressed",
      "Header Content-Disposition: inline; filename=\"my.zip\"",
      "Header Content-Length: " + std::to_string(archive.size()),
      "BinaryWrite 102400",
      "Flush",
      "BinaryWrite 102400",
      "Flush",
      "BinaryWrite " + std::to_string(archive.size() - 204800),
      "Flush",
  };
  EXPECT_EQ(FResponse.Events, expected);
  // The streamed body equals the earlier ZipData result byte for byte, so two builds of the same
  // list give the same archive.
  ASSERT_EQ(FResponse.Body, archive);
  testing::WriteFile(FDir / "streamed.zip", FResponse.Body);
  testing::ExpectToolsAccept(FDir / "streamed.zip", {{"data.bin", FContent}});
}

// Only the part after the last slash is offered. Double quotes are escaped with backslashes and CR
// LF is dropped, so the name stays one quoted header value. With nothing added, Content-Length is
// the 22-byte empty archive.
TEST_F(MakeZipOutput, AttachmentAndUnsafeCharactersInTheOfferedName) {
  FZip.SetAttachment(true);
  TObjectContextScope request({nullptr, nullptr, &FResponse});
  FZip.StreamZip(u"reports/say \"hi\"\r\nX-Injected 1.zip");
  EXPECT_EQ(FResponse.Headers["Content-Disposition"],
            "attachment; filename=\"say \\\"hi\\\"X-Injected 1.zip\"");
  EXPECT_EQ(FResponse.Headers["Content-Length"], "22");
}

// At DiskSize 100, 12 pieces plus 5000 incompressible bytes make 13 volumes. The offered name
// drops any folder part and its last four characters, then appends the three-digit volume number
// and .zip: backup.zip gives backup012.zip for volume 12, and backup gives ba001.zip.
TEST_F(MakeZipOutput, StreamZipDiskOffersNumberedVolumeNames) {
  AddSource(12 * 102400 + 5000);
  FZip.SetDiskSize(100);
  FZip.SetSpanDisk(true);
  struct Case {
    ZipString Name;
    int32_t DiskNo;
    std::string Offered;
  };
  for (const Case& c : {Case{u"backup.zip", 12, "backup012.zip"}, Case{u"backup", 1, "ba001.zip"},
                        Case{u"C:\\sets\\backup.zip", 2, "backup002.zip"}}) {
    SCOPED_TRACE(c.Offered);
    RecordingResponse response;
    {
      TObjectContextScope request({nullptr, nullptr, &response});
      FZip.StreamZipDisk(c.Name, c.DiskNo);
    }
    EXPECT_EQ(response.Headers["Content-Disposition"], "inline; filename=\"" + c.Offered + "\"");
    // Each streamed volume equals ZipDiskData for the same number, and Content-Length matches its
    // size.
    EXPECT_EQ(response.Body, AsString(FZip.ZipDiskData(c.DiskNo)));
    EXPECT_EQ(response.Headers["Content-Length"], std::to_string(response.Body.size()));
  }
  EXPECT_EQ(FZip.DiskCount(), 13);
}

TEST_F(MakeZipOutput, StreamedVolumesJoinIntoTheSourceIn7Zip) {
  // Three pieces plus 5000 bytes at DiskSize 100 split into the four volumes asserted below.
  AddSource(3 * 102400 + 5000);
  FZip.SetDiskSize(100);
  FZip.SetSpanDisk(true);
  // Asking for any volume builds the whole set, which is what sets DiskCount.
  FZip.ZipDiskData(1);  // builds the set
  const int32_t count = FZip.DiskCount();
  ASSERT_EQ(count, 4);
  // Each volume as a browser receives it, kept under the split set's names 7-Zip joins.
  for (int32_t v = 1; v <= count; ++v) {
    RecordingResponse response;
    {
      TObjectContextScope request({nullptr, nullptr, &response});
      FZip.StreamZipDisk(u"dl.zip", v);
    }
    // The last volume takes the .zip name and volumes 1 to 3 become dl.z01 to dl.z03. This is the
    // naming 7-Zip looks for beside the .zip; the two-character suffix only covers up to nine
    // earlier volumes.
    const std::string name = v == count ? "dl.zip" : "dl.z0" + std::to_string(v);
    testing::WriteFile(FDir / name, response.Body);
  }
  // Extraction runs from inside FDir, so the relative out folder is created there.
  const testing::CommandResult extracted =
      testing::RunCommand("cd " + testing::ShellQuote(FDir.Path()) + " && 7zz e -bd -oout " +
                          testing::ShellQuote(FDir / "dl.zip"));
  ASSERT_EQ(extracted.ExitCode, 0) << extracted.Output;
  EXPECT_TRUE(testing::ReadFile(FDir / "out/data.bin") == FContent);
}

// The number is tested against the set's range, so 0, negatives and numbers past the last volume
// all give one message from both ZipDiskData and SaveZipDisk. With nothing added the set is one
// volume, so 2 already fails.
TEST_F(MakeZipOutput, VolumeNumbersOutsideTheSetFail) {
  const std::string message = "Incorrect parameters to produce single disk from spanned set";
  FZip.SetSpanDisk(true);
  for (int32_t diskNo : {0, 2, 65537, -65535}) {
    SCOPED_TRACE(diskNo);
    ExpectFailure<EZipError>([&] { FZip.ZipDiskData(diskNo); }, message);
    ExpectFailure<EZipError>([&] { FZip.SaveZipDisk(Text(FDir / "v.zip"), diskNo); }, message);
  }
  // With SpanDisk off, ZipDiskData reports the mode before looking at the number. SaveZipDisk
  // still reports the range message, even for volume 1.
  FZip.SetSpanDisk(false);
  ExpectFailure<EZipError>([&] { FZip.ZipDiskData(0); },
                           "Do not use ZipDiskData when SpanDisk is false.");
  ExpectFailure<EZipError>([&] { FZip.SaveZipDisk(Text(FDir / "v.zip"), 1); }, message);
}

// A 250000-byte incompressible source at DiskSize 100 is saved as three volumes. Their names
// replace .zip in set.zip with 001 to 003 followed by .zip, and no fourth volume exists.
TEST_F(MakeZipOutput, SpannedSaveZipCountsItsVolumes) {
  AddSource(250000);
  FZip.SetDiskSize(100);
  FZip.SetSpanDisk(true);
  FZip.SaveZip(Text(FDir / "set.zip"));
  EXPECT_EQ(FZip.DiskCount(), 3);
  for (const char* volume : {"set001.zip", "set002.zip", "set003.zip"}) {
    EXPECT_TRUE(testing::FileExists(FDir / volume)) << volume;
  }
  EXPECT_FALSE(testing::FileExists(FDir / "set004.zip"));
}

// SplitArchive alone does not split: with SpanDisk off, SaveZip writes a single ordinary archive
// and no .z01 part.
TEST_F(MakeZipOutput, SplitArchiveThenSpanDiskOffWritesOneArchive) {
  AddSource(250000);
  FZip.SetDiskSize(100);
  FZip.SetSplitArchive(true);
  FZip.SetSpanDisk(false);
  FZip.SaveZip(Text(FDir / "one.zip"));
  EXPECT_EQ(FZip.DiskCount(), 1);
  EXPECT_FALSE(testing::FileExists(FDir / "one.z01"));
  testing::ExpectToolsAccept(FDir / "one.zip", {{"data.bin", FContent}});
}

// The missing file's failure keeps the engine's message, with the path converted to UTF-8.
TEST_F(MakeZipOutput, BuildFailuresIntoMemory) {
  const ZipString missing = Text(FDir / "missing.txt");
  FZip.ZipAdd(missing);
  // The engine's own failure passes on unchanged.
  ExpectFailure<EZipError>([&] { FZip.ZipData(); },
                           "Error reading source file: " + ToUtf8(missing));
  // Any other becomes the general message: this file opens but cannot be read.
  FZip.SetZipFile(0, u"/proc/self/mem");
  ExpectFailure<EZipError>([&] { FZip.ZipData(); }, "There was an error creating the zip file.");
  TObjectContextScope request({nullptr, nullptr, &FResponse});
  // StreamZip builds the whole archive before writing any header, so a failed build leaves the
  // response with no events.
  ExpectFailure<EZipError>([&] { FZip.StreamZip(u"a.zip"); },
                           "There was an error creating the zip file.");
  EXPECT_TRUE(FResponse.Events.empty());
}

// Without a TObjectContextScope there is no Response object, so StreamZip throws
// EHostObjectMissing.
TEST_F(MakeZipOutput, StreamingOutsideARequestFailsWithAClearMessage) {
  ExpectFailure<EHostObjectMissing>([&] { FZip.StreamZip(u"a.zip"); },
                                    "No Response object: this call needs a web request");
  EXPECT_EQ(FZip.ZipData().size(), 22u);  // members that need no host object still work
}

// The host's EOleError passes through with its own code and message.
TEST_F(MakeZipOutput, AFailingResponseCallEndsTheMemberWithTheHostsFailure) {
  AddSource(2 * TMakeZip::kResponsePieceSize);
  // FailAt counts response calls from zero and leaves the failing call unrecorded. Index 4 comes
  // after the content type, two headers and one BinaryWrite, so four events remain, ending with
  // that write.
  FResponse.FailAt = 4;  // the first Flush
  TObjectContextScope request({nullptr, nullptr, &FResponse});
  try {
    FZip.StreamZip(u"a.zip");
    FAIL() << "no failure";
  } catch (const EOleError& error) {
    EXPECT_EQ(error.ErrorCode(), RecordingResponse::kFailureCode);
    EXPECT_STREQ(error.what(), "The client went away");
  }
  ASSERT_EQ(FResponse.Events.size(), 4u);
  EXPECT_EQ(FResponse.Events.back(), "BinaryWrite 102400");
}

}  // namespace
}  // namespace vorlanth
