// TMakeZip's downloads and what it streams to the browser: files on disk (2 GiB and more
// included) and URLs' bodies, with the local test servers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "objects/makezip.h"
#include "tests/common/testing.h"
#include "tests/common/webservers.h"
#include "tests/objects/recordingresponse.h"

namespace vorlanth {
namespace {

using testing::AsString;
using testing::RecordingResponse;

// Returns the message of the E thrown by call, through testing::MessageOf.
template <class E>
std::string FailureOf(const std::function<void()>& call) {
  return testing::MessageOf<E>(call);
}

// The events of a body streamed in pieces of these sizes, each followed by Flush.
std::vector<std::string> PiecesFlushed(std::initializer_list<size_t> sizes) {
  // Each size adds a BinaryWrite event carrying that size, followed by a Flush event.
  std::vector<std::string> events;
  for (size_t size : sizes) {
    events.push_back("BinaryWrite " + std::to_string(size));
    events.push_back("Flush");
  }
  return events;
}

// The two header events StreamFile and StreamFromUrl send before the body, disposition first.
// Unlike StreamZip, these members add no ContentType event.
std::vector<std::string> Headers(const std::string& disposition, size_t length) {
  return {"Header Content-Disposition: " + disposition,
          "Header Content-Length: " + std::to_string(length)};
}

// Takes first by value and appends then to that copy, so callers can pass temporaries.
std::vector<std::string> Joined(std::vector<std::string> first,
                                const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// Each test writes its files into FDir with Add, which returns the path as ZipString. Stream
// installs FResponse only for the duration of one StreamFile call.
class StreamFileTest : public ::testing::Test {
 protected:
  ZipString Add(const std::string& name, const std::string& content) {
    testing::WriteFile(FDir / name, content);
    return Text(FDir / name);
  }
  void Stream(const ZipString& fileName) {
    TObjectContextScope request({nullptr, nullptr, &FResponse});
    FZip.StreamFile(fileName);
  }

  testing::TempDir FDir;
  TMakeZip FZip;
  RecordingResponse FResponse;
};

TEST_F(StreamFileTest, SendsHeadersThenPiecesOfTheFile) {
  // 2 * 102400 + 77 bytes split into pieces of 102400, 102400 and 77.
  const std::string content = testing::PseudoRandomBytes(2 * 102400 + 77, 5);
  Stream(Add("a.zip", content));
  EXPECT_EQ(FResponse.Events, Joined(Headers("inline; filename=\"a.zip\"", content.size()),
                                     PiecesFlushed({102400, 102400, 77})));
  EXPECT_EQ(FResponse.Body, content);
}

TEST_F(StreamFileTest, AnEmptyFileIsOneEmptyPiece) {
  // An empty file still produces one zero-length BinaryWrite and its Flush after the headers.
  Stream(Add("empty.txt", ""));
  EXPECT_EQ(FResponse.Events,
            Joined(Headers("inline; filename=\"empty.txt\"", 0), PiecesFlushed({0})));
}

// PromptName replaces the file's own name in the header, and Attachment switches the disposition
// from inline to attachment.
TEST_F(StreamFileTest, AttachmentAndPromptNameNameTheDownload) {
  const ZipString file = Add("data.bin", "x");
  FZip.SetAttachment(true);
  FZip.SetPromptName(u"report.zip");
  Stream(file);
  EXPECT_EQ(FResponse.Headers["Content-Disposition"], "attachment; filename=\"report.zip\"");
  FZip.SetPromptName(u"say \"hi\"\r\n.zip");  // cannot add header lines or end the quotes
  Stream(file);
  // Quotes are escaped with backslashes and the CR LF is dropped, so the value stays one quoted
  // header value.
  EXPECT_EQ(FResponse.Headers["Content-Disposition"],
            "attachment; filename=\"say \\\"hi\\\".zip\"");
}

// An unbuffered response gets no Flush events. The body reaches ClientLeavesAfter (2 * 102400)
// after two pieces, and the client check that follows ends the stream. The remaining 102400 and 1
// bytes are never written, even though Content-Length announced all 307201.
TEST_F(StreamFileTest, FlushesOnlyABufferedResponseAndStopsWhenTheClientHasGone) {
  const ZipString file = Add("a.bin", std::string(3 * 102400 + 1, 'a'));
  FResponse.Buffered = false;
  FResponse.ClientLeavesAfter = 2 * 102400;
  Stream(file);
  EXPECT_EQ(FResponse.Events, Joined(Headers("inline; filename=\"a.bin\"", 3 * 102400 + 1),
                                     {"BinaryWrite 102400", "BinaryWrite 102400"}));
}

TEST_F(StreamFileTest, AMissingFileWritesNothing) {
  // A missing path and a folder both fail the same way, before any header is sent.
  for (const std::string& name : {FDir / "missing.zip", FDir.Path()}) {
    EXPECT_EQ(FailureOf<EFileDownloadError>([&] { Stream(Text(name)); }), "File not found.");
  }
  EXPECT_TRUE(FResponse.Events.empty());
}

TEST_F(StreamFileTest, AResponseFailureEndsTheMember) {
  const ZipString file = Add("a.bin", std::string(102401, 'a'));
  // With calls counted from zero (disposition, length, BinaryWrite, Flush), index 3 fails. The
  // three earlier calls stay recorded.
  FResponse.FailAt = 3;  // the first Flush
  try {
    Stream(file);
    FAIL() << "no failure";
  } catch (const EOleError& error) {
    EXPECT_EQ(error.ErrorCode(), RecordingResponse::kFailureCode);
  }
  EXPECT_EQ(FResponse.Events.size(), 3u);
}

// Cuts the file being sent short once the first piece is written, as another writer might.
class ShrinkingResponse : public RecordingResponse {
 public:
  // Each BinaryWrite is recorded, then the file being sent is truncated to 10 bytes. The next read
  // finds fewer bytes than Content-Length promised.
  explicit ShrinkingResponse(std::string path) : FPath(std::move(path)) {}
  void BinaryWrite(std::span<const uint8_t> bytes) override {
    RecordingResponse::BinaryWrite(bytes);
    if (truncate(FPath.c_str(), 10) != 0) ADD_FAILURE() << "cannot cut " << FPath;
  }

 private:
  std::string FPath;
};

TEST_F(StreamFileTest, AFileCutShortWhileSentFailsRatherThanPadTheBody) {
  const ZipString file = Add("a.bin", std::string(3 * 102400, 'a'));
  ShrinkingResponse response(ToUtf8(file));
  TObjectContextScope request({nullptr, nullptr, &response});
  // One full piece was already sent under a 307200-byte Content-Length. The member then throws
  // EStreamError instead of writing a short or padded remainder.
  EXPECT_EQ(FailureOf<EStreamError>([&] { FZip.StreamFile(file); }), "Stream read error");
  EXPECT_EQ(response.Events,
            Joined(Headers("inline; filename=\"a.bin\"", 3 * 102400), PiecesFlushed({102400})));
}

// Every byte of a file past 2 GiB, with its full length in Content-Length. The file is sparse,
// in a tmpfs where holes read fast; marks around the boundary show that the pieces come in
// order.
TEST_F(StreamFileTest, FilesOfTwoGigabytesAndMoreStreamWhole) {
  // The file lives in /dev/shm, a tmpfs folder, and is removed with the TempDir.
  const testing::TempDir memory("/dev/shm");
  const std::string name = memory / "big.bin";
  // 2^31 + 5 = 2147483653 bytes, just past what a signed 32-bit size holds.
  const int64_t size = (int64_t(1) << 31) + 5;
  testing::WriteFile(name, "start");
  // Growing the file with truncate leaves a hole past the written "start", so no 2 GiB of data is
  // written to disk.
  ASSERT_EQ(truncate(name.c_str(), size), 0);
  FILE* file = fopen(name.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  // The marks sit at the first byte, the last byte below 2^31, the byte at 2^31 and the last byte.
  // A wrong piece order or an offset wrapped at 32 bits would misplace at least one of them.
  const std::vector<std::pair<int64_t, char>> marks = {
      {0, 's'}, {(int64_t(1) << 31) - 1, 'L'}, {int64_t(1) << 31, 'H'}, {size - 1, 'E'}};
  for (const auto& [offset, mark] : marks) {
    fseeko(file, offset, SEEK_SET);
    fputc(mark, file);
  }
  fclose(file);
  // With KeepBody off the response only counts bytes. Each Probes entry starts at -1 and is
  // expected to hold the byte written at that offset.
  FResponse.KeepBody = false;
  for (const auto& mark : marks)
    FResponse.Probes[uint64_t(mark.first)] = -1;

  Stream(Text(name));
  EXPECT_EQ(FResponse.Headers["Content-Length"], "2147483653");
  EXPECT_EQ(FResponse.BytesWritten, uint64_t(size));
  for (const auto& [offset, mark] : marks)
    EXPECT_EQ(FResponse.Probes[uint64_t(offset)], mark);
  EXPECT_EQ(FResponse.Events.back(), "Flush");
  // The final piece is 2147483653 mod 102400 = 53253 bytes: 2^31 is 20971 pieces plus 53248 bytes,
  // and the file adds 5 more.
  EXPECT_EQ(FResponse.Events[FResponse.Events.size() - 2],
            "BinaryWrite " + std::to_string(size % 102400));
  // FileSize returns 32 bits, so 2147483653 - 2^32 gives -2147483643.
  EXPECT_EQ(FZip.FileSize(Text(name)), -2147483643);  // FileSize keeps its 32 bits
}

// The local servers and a folder they serve files from.
class MakeZipDownloads : public testing::WithWebServers<MakeZipDownloads> {
 public:
  // The served files are exactly one piece, one piece plus one byte, and empty.
  static void WriteServedFiles(const testing::TempDir& folder) {
    testing::WriteFile(folder / "files/exact.bin", testing::PseudoRandomBytes(102400, 1));
    testing::WriteFile(folder / "files/over.bin", testing::PseudoRandomBytes(102401, 2));
    testing::WriteFile(folder / "files/empty.bin", "");
  }

 protected:
  // Base URL of the local http server followed by target.
  static ZipString Url(const std::string& target) { return Text(Servers->Base("http") + target); }
  // Reads a served file straight from the folder the servers use, for comparison with what was
  // downloaded.
  static std::string Served(const std::string& name) {
    return testing::ReadFile(*Folder / ("files/" + name));
  }
  void StreamFromUrl(const ZipString& url, const ZipString& fileName) {
    TObjectContextScope request({nullptr, nullptr, &FResponse});
    FZip.StreamFromUrl(url, fileName);
  }

  testing::TempDir FDir;
  TMakeZip FZip;
  RecordingResponse FResponse;
};

TEST_F(MakeZipDownloads, URLDataReturnsTheBody) {
  // Surrounding spaces, tabs and CR LF are trimmed from the URL before it is fetched.
  EXPECT_EQ(AsString(FZip.URLData(Url("/files/over.bin"))), Served("over.bin"));
  EXPECT_EQ(AsString(FZip.URLData(u"  \t" + Url("/files/exact.bin") + u" \r\n")),
            Served("exact.bin"));
  EXPECT_TRUE(FZip.URLData(Url("/files/empty.bin")).empty());
}

TEST_F(MakeZipDownloads, AFailedDownloadIsOneMessage) {
  // A missing file, a cut-off body, an unsupported scheme and an empty URL all surface as the same
  // EHTTPError message from all three members.
  for (const ZipString& url :
       {Url("/files/missing.bin"), Url("/truncated"), ZipString(u"ftp://x/y"), ZipString(u"")}) {
    SCOPED_TRACE(ToUtf8(url));
    EXPECT_EQ(FailureOf<EHTTPError>([&] { FZip.URLData(url); }), "Error reading remote file.");
    EXPECT_EQ(FailureOf<EHTTPError>([&] { FZip.SaveFromURL(url, Text(FDir / "out.bin")); }),
              "Error reading remote file.");
    EXPECT_EQ(FailureOf<EHTTPError>([&] { StreamFromUrl(url, u""); }),
              "Error reading remote file.");
  }
  EXPECT_TRUE(testing::ListNames(FDir.Path()).empty());  // no file written
  EXPECT_TRUE(FResponse.Events.empty());
}

// SaveFromURL replaces out.bin with the full body. A cut-off download leaves kept.bin as it was. A
// target that is a folder, or that lies in a missing folder, fails with Cannot create file and the
// system's reason. The final listing shows no other file left behind.
TEST_F(MakeZipDownloads, SaveFromURLReplacesTheFileOnlyWithAWholeBody) {
  testing::WriteFile(FDir / "out.bin", "old");
  FZip.SaveFromURL(Url("/files/over.bin"), Text(FDir / "out.bin"));
  EXPECT_EQ(testing::ReadFile(FDir / "out.bin"), Served("over.bin"));
  testing::WriteFile(FDir / "kept.bin", "kept");
  EXPECT_THROW(FZip.SaveFromURL(Url("/truncated"), Text(FDir / "kept.bin")), EHTTPError);
  EXPECT_EQ(testing::ReadFile(FDir / "kept.bin"), "kept");
  // rfind at position 0 only checks the message's prefix; the rest names the folder and the
  // reason.
  EXPECT_EQ(FailureOf<EStreamError>([&] {
              FZip.SaveFromURL(Url("/files/exact.bin"), Text(FDir.Path()));
            }).rfind("Cannot create file", 0),
            0u);
  EXPECT_EQ(FailureOf<EStreamError>(
                [&] { FZip.SaveFromURL(Url("/files/exact.bin"), Text(FDir / "no/such.bin")); }),
            "Cannot create file \"" + FDir / "no/such.bin" + "\". No such file or directory");
  EXPECT_EQ(testing::ListNames(FDir.Path()), (std::vector<std::string>{"kept.bin", "out.bin"}));
}

// A body of exactly 102400 bytes goes out as one piece; 102401 bytes go out as 102400 and 1; an
// empty body still sends one zero-length piece.
TEST_F(MakeZipDownloads, StreamFromUrlSendsPiecesOfTheBodyEachFlushed) {
  StreamFromUrl(Url("/files/exact.bin"), u"");
  EXPECT_EQ(FResponse.Events,
            Joined(Headers("inline; filename=\"exact.bin\"", 102400), PiecesFlushed({102400})));
  EXPECT_EQ(FResponse.Body, Served("exact.bin"));

  // A fresh RecordingResponse clears the events and body of the previous download.
  FResponse = RecordingResponse();
  FResponse.Buffered = false;  // neither asked nor watched: every piece is flushed
  FResponse.ClientLeavesAfter = 0;
  StreamFromUrl(Url("/files/over.bin"), u"");
  EXPECT_EQ(FResponse.Events,
            Joined(Headers("inline; filename=\"over.bin\"", 102401), PiecesFlushed({102400, 1})));
  EXPECT_EQ(FResponse.Body, Served("over.bin"));

  FResponse = RecordingResponse();
  StreamFromUrl(Url("/files/empty.bin"), u"");
  EXPECT_EQ(FResponse.Events,
            Joined(Headers("inline; filename=\"empty.bin\"", 0), PiecesFlushed({0})));
}

// PromptName plays no part here. A non-empty FileName is offered with any folder part dropped.
// Otherwise the last segment of the URL path is offered without its query string, and a trailing
// space is kept as given.
TEST_F(MakeZipDownloads, StreamFromUrlNamesTheDownloadAfterFileNameOrTheUrl) {
  FZip.SetPromptName(u"ignored.zip");
  FZip.SetAttachment(true);
  struct Case {
    ZipString Url, FileName;
    std::string Offered;
  };
  const Case cases[] = {
      {Url("/files/exact.bin"), u"report.pdf", "report.pdf"},
      {Url("/files/exact.bin"), u"C:\\out\\report.pdf", "report.pdf"},
      {Url("/files/get.asp?f=exact.bin"), u"", "get.asp"},
      {Url("/files/exact.bin "), u"", "exact.bin "},  // named after the URL as given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Url));
    FResponse = RecordingResponse();
    // get.asp is not served: answer it from a copy under that name.
    testing::WriteFile(*Folder / "files/get.asp", Served("exact.bin"));
    StreamFromUrl(c.Url, c.FileName);
    EXPECT_EQ(FResponse.Headers["Content-Disposition"],
              "attachment; filename=\"" + c.Offered + "\"");
  }
}

// The /auth URL needs credentials, so a download without them fails. ZipAdd copies the current
// credentials into the writer, and later setters reach URLData at once but not the writer. The
// build therefore fails on /auth until the next ZipAdd copies user and secret, which then apply to
// both entries.
TEST_F(MakeZipDownloads, CredentialsReachDownloadsAtOnceAndTheWriterAtZipAdd) {
  EXPECT_THROW(FZip.URLData(Url("/auth")), EHTTPError);
  FZip.ZipAdd(Url("/auth"));  // the writer keeps the (empty) credentials of this moment
  FZip.SetURLUsername(u"user");
  FZip.SetURLPassword(u"secret");
  EXPECT_EQ(AsString(FZip.URLData(Url("/auth"))), "welcome");
  EXPECT_EQ(FZip.ZipWriter().URLUsername(), u"");
  EXPECT_EQ(FailureOf<EZipError>([&] { FZip.ZipData(); }), "Error reading remote file");
  FZip.ZipAdd(Url("/files/exact.bin"));
  EXPECT_EQ(FZip.ZipWriter().URLUsername(), u"user");
  EXPECT_EQ(FZip.ZipWriter().URLPassword(), u"secret");
  EXPECT_GT(FZip.ZipData().size(), 102400u);
}

// Unlike the credentials, the user agent and timeout setters pass their value to the writer at
// once. /echo answers with the request's header lines, which shows the agent was sent.
TEST_F(MakeZipDownloads, UserAgentAndTimeOutReachTheWriterAtOnce) {
  FZip.SetHTTPUserAgent(u"Vorlanth-Test/1.0");
  EXPECT_EQ(FZip.HTTPUserAgent(), u"Vorlanth-Test/1.0");
  EXPECT_EQ(FZip.ZipWriter().HTTPUserAgent(), u"Vorlanth-Test/1.0");
  const std::string echo = AsString(FZip.URLData(Url("/echo")));
  EXPECT_NE(echo.find("\nUser-Agent: Vorlanth-Test/1.0\n"), std::string::npos) << echo;
  EXPECT_EQ(FZip.HTTPTimeout(), 0);
  FZip.SetHTTPTimeout(-3);  // stored as it is
  EXPECT_EQ(FZip.HTTPTimeout(), -3);
  EXPECT_EQ(FZip.ZipWriter().HTTPTimeout(), -3);
}

}  // namespace
}  // namespace vorlanth
