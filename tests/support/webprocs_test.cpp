// HTTP client: URL splitting and encoding tables, and fetches from local HTTP and HTTPS servers.
#include "support/webprocs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "platform/text.h"
#include "tests/common/testing.h"
#include "tests/common/webservers.h"

extern char** environ;

namespace vorlanth {
namespace {

// ---------------------------------------------------------------------------------------------
// SplitUrl

struct TUrlParts {
  std::u16string Scheme, Host, Path, User, Password, Extra;
  uint16_t Port = 0;
  bool operator==(const TUrlParts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TUrlParts& parts) {
  return out << ToUtf8(parts.Scheme) << " | " << ToUtf8(parts.Host) << " | " << ToUtf8(parts.Path)
             << " | " << ToUtf8(parts.User) << " | " << ToUtf8(parts.Password) << " | "
             << ToUtf8(parts.Extra) << " | " << parts.Port;
}

bool Split(std::u16string_view url, bool decode, TUrlParts& parts) {
  return SplitUrl(url, decode, parts.Scheme, parts.Host, parts.Path, parts.User, parts.Password,
                  parts.Extra, parts.Port);
}

TEST(SplitUrl, SplitsIntoTheSevenParts) {
  struct Case {
    std::u16string Url;
    bool Decode;
    TUrlParts Expected;
  };
  const Case cases[] = {
      {u"http://host/files/a.zip", false, {u"http", u"host", u"/files/a.zip", u"", u"", u"", 80}},
      {u"host/files/a.zip", false, {u"http", u"host", u"/files/a.zip", u"", u"", u"", 80}},
      {u"https://host:8443/x.zip?id=7",
       false,
       {u"https", u"host", u"/x.zip", u"", u"", u"?id=7", 8443}},
      {u"HTTPS://Host/x", false, {u"HTTPS", u"Host", u"/x", u"", u"", u"", 443}},
      {u"http://me:pw@host/p?q#frag",
       false,
       {u"http", u"host", u"/p", u"me", u"pw", u"?q#frag", 80}},
      {u"http://a@b@host/", false, {u"http", u"host", u"/", u"a@b", u"", u"", 80}},
      {u"http://host#top", false, {u"http", u"host", u"", u"", u"", u"#top", 80}},
      {u"http://host?x=1", false, {u"http", u"host", u"", u"", u"", u"?x=1", 80}},
      {u"http://host:", false, {u"http", u"host", u"", u"", u"", u"", 80}},
      {u"http://[::1]:8080/x", false, {u"http", u"::1", u"/x", u"", u"", u"", 8080}},
      {u"https://[fe80::1%25eth0]/",
       false,
       {u"https", u"fe80::1%25eth0", u"/", u"", u"", u"", 443}},
      {u"ftp://files.example/pub", false, {u"ftp", u"files.example", u"/pub", u"", u"", u"", 0}},
      {u"http:///nohost", false, {u"http", u"", u"/nohost", u"", u"", u"", 80}},
      {u"http://us%40er:p%3Aw@host/a%20b?q=%2F%zz%4",
       false,
       {u"http", u"host", u"/a%20b", u"us%40er", u"p%3Aw", u"?q=%2F%zz%4", 80}},
      {u"http://us%40er:p%3Aw@host/a%20b?q=%2F%zz%4",
       true,
       {u"http", u"host", u"/a b", u"us@er", u"p:w", u"?q=/%zz%4", 80}},
      // A run of escapes is UTF-8 when it can be, else Windows-1252.
      {u"http://host/%C3%A9-%E9-%80", true, {u"http", u"host", u"/é-é-€", u"", u"", u"", 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Url));
    TUrlParts parts;
    ASSERT_TRUE(Split(c.Url, c.Decode, parts));
    EXPECT_EQ(parts, c.Expected);
  }
}

TEST(SplitUrl, RefusesMalformedOrOverlongUrlsAndLeavesTheOutputsAlone) {
  auto repeat = [](size_t count, char16_t c) { return std::u16string(count, c); };
  const std::u16string cases[] = {
      u"host/a?next=http://b",  // "://" only in the query: no prefix, no scheme name
      u"://host/",
      u"1http://host/",
      u"http://host:99999/",
      u"http://host:0/",
      u"http://host:8x/",
      u"http://[::1/",
      u"http://[::1]x/",
      u"http://[host]/",
      u"http://ho st/",
      u"http://ho\\st/",
      repeat(33, u'a') + u"://host/",
      u"http://" + repeat(257, u'h') + u"/",
      u"http://" + repeat(129, u'u') + u"@host/",
      u"http://u:" + repeat(129, u'p') + u"@host/",
      u"http://host/" + repeat(2048, u'p'),
      u"http://host/?" + repeat(2048, u'q'),
  };
  for (const std::u16string& url : cases) {
    SCOPED_TRACE(ToUtf8(url.substr(0, 60)));
    TUrlParts parts{u"s", u"h", u"p", u"u", u"w", u"e", 7};
    const TUrlParts before = parts;
    EXPECT_FALSE(Split(url, false, parts));
    EXPECT_EQ(parts, before);
  }
}

TEST(SplitUrl, AcceptsPartsOfExactlyTheirCapacity) {
  TUrlParts parts;
  const std::u16string host(256, u'h');
  const std::u16string path = u"/" + std::u16string(2047, u'p');
  const std::u16string extra = u"?" + std::u16string(2047, u'q');
  const std::u16string user(128, u'u');
  const std::u16string url =
      std::u16string(32, u'a') + u"://" + user + u":" + user + u"@" + host + u":1" + path + extra;
  ASSERT_TRUE(Split(url, false, parts));
  EXPECT_EQ(parts, (TUrlParts{std::u16string(32, u'a'), host, path, user, user, extra, 1}));
  // Decoding shrinks a part to its capacity before the capacity is checked.
  std::u16string escaped = u"/" + std::u16string(1000, u'x');
  for (int i = 0; i < 1047; ++i)
    escaped += u"%20";
  ASSERT_TRUE(Split(u"http://host" + escaped, true, parts));
  EXPECT_EQ(parts.Path, u"/" + std::u16string(1000, u'x') + std::u16string(1047, u' '));
  EXPECT_FALSE(Split(u"http://host" + escaped, false, parts));
}

// ---------------------------------------------------------------------------------------------
// UrlEncode and UrlFileName

TEST(UrlEncode, PassesLettersDigitsAndTenPunctuationMarksAndEscapesTheRest) {
  struct Case {
    std::string Bytes;
    std::string Expected;
  };
  const Case cases[] = {
      {"AZaz09", "AZaz09"},
      {"!$'()*-.@_", "!$'()*-.@_"},
      {"a b", "a+b"},
      {"x/y", "x%2Fy"},
      {"n=1", "n%3D1"},
      {"\xE9", "%E9"},
      {"&+%#~\"", "%26%2B%25%23%7E%22"},
      {"\x01\x7F\xFF", "%01%7F%FF"},
      {std::string("ab\0cd", 5), "ab"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bytes);
    EXPECT_EQ(UrlEncode(c.Bytes), c.Expected);
  }
  const std::string worst(100, '\x80');
  EXPECT_EQ(UrlEncode(worst).size(), 300u);
}

TEST(UrlFileName, TakesTheNameAfterTheLastSlashUpToALaterQuestionMark) {
  struct Case {
    std::u16string Url, Expected;
  };
  const Case cases[] = {
      {u"http://host/dir/file.zip", u"file.zip"},
      {u"http://host/get.asp?f=1", u"get.asp"},
      {u"http://host/dir/", u""},
      {u"http://host/get?f=dir/b.zip", u"b.zip"},
      {u"file.zip", u"file.zip"},
      {u"get.asp?f=1", u"get.asp"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.Url));
    EXPECT_EQ(UrlFileName(c.Url), c.Expected);
  }
}

// ---------------------------------------------------------------------------------------------
// WebRequest against local servers

struct TFetch {
  TFetch(std::string url) : Url(std::move(url)) {}

  std::string Url;
  std::string User, Password, Agent;
  int32_t Timeout = 20;
  TRequestMethod Method = TRequestMethod::rmGet;
  std::vector<ZipString> Fields;
  bool Decode = false;
};

constexpr int32_t kUntouched = -7;

struct TResult {
  bool Ok = false;
  int32_t Status = kUntouched;
  std::string ContentType;
  std::string Body;
  int64_t Position = -1;
};

TResult Fetch(const TFetch& request) {
  MemoryStream body;
  body.WriteBuffer("stale bytes", 11);  // must be emptied first
  ZipString contentType = u"stale/type";
  TResult result;
  result.Ok = WebRequest(FromUtf8(request.Url), FromUtf8(request.User), FromUtf8(request.Password),
                         FromUtf8(request.Agent), body, contentType, result.Status, request.Timeout,
                         false, request.Method, request.Fields, request.Decode);
  result.ContentType = ToUtf8(contentType);
  result.Body.assign(body.Bytes().begin(), body.Bytes().end());
  result.Position = body.Position();
  return result;
}

std::string Header(const TResult& echo, const std::string& name) {
  std::istringstream lines(echo.Body);
  std::string line;
  while (std::getline(lines, line) && !line.empty())
    if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
  return "(none)";
}
std::string RequestLine(const TResult& echo) {
  return echo.Body.substr(0, echo.Body.find('\n'));
}
std::string RequestBody(const TResult& echo) {
  const size_t end = echo.Body.find("\n\n");
  return end == std::string::npos ? "(none)" : echo.Body.substr(end + 2);
}

class WebRequestTest : public testing::WithWebServers<WebRequestTest> {
 public:
  static void WriteServedFiles(const testing::TempDir& folder) {
    BodyBytes = testing::PseudoRandomBytes(150001, 7);  // several 40960-byte chunks
    testing::WriteFile(folder / "files/body.bin", BodyBytes);
  }

 protected:
  // The servers' certificates are signed by the test CA they make at start.
  static void SetUpTestSuite() {
    WithWebServers::SetUpTestSuite();
    setenv("SSL_CERT_FILE", (*Folder / "certs/ca.pem").c_str(), 1);
  }
  static void TearDownTestSuite() {
    WithWebServers::TearDownTestSuite();
    unsetenv("SSL_CERT_FILE");
  }

  static std::string Url(const std::string& server, const std::string& target) {
    return Servers->Base(server) + target;
  }

  static inline std::string BodyBytes;
};

TEST_F(WebRequestTest, ReadsABinaryBodyLargerThanOneChunk) {
  ASSERT_NE(BodyBytes.find('\0'), std::string::npos);
  const TResult result = Fetch({Url("http", "/files/body.bin")});
  EXPECT_TRUE(result.Ok);
  EXPECT_EQ(result.Status, 200);
  EXPECT_EQ(result.ContentType, "application/octet-stream");
  EXPECT_EQ(result.Position, 0);
  EXPECT_TRUE(result.Body == BodyBytes) << "body of " << result.Body.size() << " bytes differs";
}

TEST_F(WebRequestTest, A404ReturnsFalseWithItsStatusAndErrorPage) {
  const TResult result = Fetch({Url("http", "/files/missing.bin")});
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.Status, 404);
  EXPECT_EQ(result.ContentType, "text/html");
  EXPECT_EQ(result.Body, "<html>not here</html>");
  EXPECT_EQ(result.Position, 0);
}

TEST_F(WebRequestTest, FollowsRedirectsAcrossSchemes) {
  struct Case {
    std::string From, Code, To;
  };
  const Case cases[] = {
      {"http", "301", "http"},
      {"http", "302", "good"},
      {"good", "301", "http"},
      {"good", "302", "good"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.From + " " + c.Code + " to " + c.To);
    const std::string target = Url(c.To, "/files/body.bin");
    const TResult result =
        Fetch({Url(c.From, "/redirect?code=" + c.Code + "&to=" + UrlEncode(target))});
    EXPECT_TRUE(result.Ok);
    EXPECT_EQ(result.Status, 200);
    EXPECT_EQ(result.ContentType, "application/octet-stream");
    EXPECT_TRUE(result.Body == BodyBytes);
  }
}

TEST_F(WebRequestTest, AnswersAnAuthenticationChallengeWithTheGivenCredentialsOnly) {
  struct Case {
    std::string Url, User, Password;
    int32_t Status;
    std::string Body;
  };
  const std::string plain = Url("http", "/auth");
  const std::string inUrl = "http://user:secret@" + plain.substr(7);
  const Case cases[] = {
      {plain, "", "", 401, "denied"},
      {plain, "user", "secret", 200, "welcome"},
      {plain, "user", "wrong", 401, "denied"},
      {inUrl, "", "", 401, "denied"},  // credentials written in the URL are not used
      {Url("good", "/auth"), "user", "secret", 200, "welcome"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Url + " " + c.User + ":" + c.Password);
    TFetch request{c.Url};
    request.User = c.User;
    request.Password = c.Password;
    const TResult result = Fetch(request);
    EXPECT_EQ(result.Ok, c.Status == 200);
    EXPECT_EQ(result.Status, c.Status);
    EXPECT_EQ(result.Body, c.Body);
  }
}

TEST_F(WebRequestTest, NoResponseGivesFalseStatusZeroAndAnEmptyBody) {
  struct Case {
    std::string Url;
    int32_t Timeout;
  };
  const testing::RefusingPort refusing;
  const Case cases[] = {
      {Url("http", "/slow"), 1},  // the server waits two minutes before answering
      {Url("untrusted", "/files/body.bin"), 20},
      {refusing.Base() + "/", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Url);
    TFetch request{c.Url};
    request.Timeout = c.Timeout;
    const TResult result = Fetch(request);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(result.Body, "");
    EXPECT_EQ(result.ContentType, "");
  }
}

TEST(FetchTimeouts, APositiveValueIsBothAndNoneIsAGenerousDefault) {
  using std::chrono::seconds;
  EXPECT_EQ(FetchTimeouts(0), (TFetchTimeouts{seconds(30), seconds(60)}));
  EXPECT_EQ(FetchTimeouts(-5), (TFetchTimeouts{seconds(30), seconds(60)}));
  EXPECT_EQ(FetchTimeouts(1), (TFetchTimeouts{seconds(1), seconds(1)}));
  EXPECT_EQ(FetchTimeouts(INT32_MAX), (TFetchTimeouts{seconds(INT32_MAX), seconds(INT32_MAX)}));
}

TEST_F(WebRequestTest, AServerThatIsSlowButNeverSilentForTheTimeOutIsWaitedFor) {
  // Headers after 1.2 s and the one byte of body 1.2 s later: no silence reaches 2 s, though
  // nothing of the body comes in the first 2 s.
  TFetch request{Url("http", "/trickle?pause=1.2&body=k")};
  request.Timeout = 2;
  const TResult result = Fetch(request);
  EXPECT_TRUE(result.Ok);
  EXPECT_EQ(result.Status, 200);
  EXPECT_EQ(result.Body, "k");
}

TEST_F(WebRequestTest, SilenceForTheTimeOutEndsATransferPartWay) {
  TFetch request{Url("http", "/stall")};
  request.Timeout = 1;
  const TResult result = Fetch(request);
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.Status, 200);
  EXPECT_EQ(result.Body, std::string(1000, 'x'));
}

TEST_F(WebRequestTest, ATimeOutOfZeroOrLessIsTheDefaultNotNoTime) {
  for (int32_t timeout : {0, -1}) {
    TFetch request{Url("http", "/files/body.bin")};
    request.Timeout = timeout;
    const TResult result = Fetch(request);
    EXPECT_TRUE(result.Ok) << timeout;
    EXPECT_EQ(result.Body, BodyBytes) << timeout;
  }
}

TEST_F(WebRequestTest, ReadsHttpsWithAMismatchedNameOrOutdatedCertificate) {
  for (const char* server : {"good", "wrongname", "expired"}) {
    SCOPED_TRACE(server);
    const TResult result = Fetch({Url(server, "/files/body.bin")});
    EXPECT_TRUE(result.Ok);
    EXPECT_EQ(result.Status, 200);
    EXPECT_TRUE(result.Body == BodyBytes);
  }
}

TEST_F(WebRequestTest, AnUnusableSchemeOrUrlMakesNoRequestAndLeavesTheStatus) {
  const std::string hostPort = Url("http", "").substr(7);
  const std::string cases[] = {
      "ftp://" + hostPort + "/files/body.bin",
      hostPort + "/files/body.bin?next=http://elsewhere/",  // "://" only in the query
      "http:///files/body.bin",                             // no host
      "http://[::1/",
      "",
  };
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    const TResult result = Fetch({url});
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Status, kUntouched);
    EXPECT_EQ(result.Body, "");
    EXPECT_EQ(result.ContentType, "");
  }
}

TEST_F(WebRequestTest, RequestsTheTargetTheUrlNames) {
  struct Case {
    std::string Url;
    bool Decode;
    std::string RequestLine;
  };
  const std::string hostPort = Url("http", "").substr(7);
  const Case cases[] = {
      {hostPort + "/echo?x=1", false, "GET /echo?x=1 HTTP/1.1"},  // "http://" assumed
      {"HTTP://" + hostPort + "/echo", false, "GET /echo HTTP/1.1"},
      {"HTTPS" + Url("good", "/echo").substr(5), false, "GET /echo HTTP/1.1"},
      {Url("good", "/echo?id=7"), false, "GET /echo?id=7 HTTP/1.1"},
      {Url("http", "/echo#part"), false, "GET /echo HTTP/1.1"},
      {Url("http", "/echo/a%20b?c=%2F"), false, "GET /echo/a%20b?c=%2F HTTP/1.1"},
      {Url("http", "/echo/a%20b%3F?c=%2F"), true, "GET /echo/a%20b%3F?c=/ HTTP/1.1"},
      {Url("http", "/echo/\xC3\xA9 x"), false, "GET /echo/%C3%A9%20x HTTP/1.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Url);
    TFetch request{c.Url};
    request.Decode = c.Decode;
    const TResult result = Fetch(request);
    EXPECT_TRUE(result.Ok);
    EXPECT_EQ(RequestLine(result), c.RequestLine);
  }
}

TEST_F(WebRequestTest, SendsTheUserAgentLineOnlyWhenOneIsGiven) {
  struct Case {
    std::string Agent, Expected;
  };
  const Case cases[] = {
      {"", "(none)"},
      {"Vorlanth-Test/1.0", "Vorlanth-Test/1.0"},
      {"A\r\nX-Injected: 1", "A  X-Injected: 1"},  // stays one header line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Agent);
    TFetch request{Url("http", "/echo")};
    request.Agent = c.Agent;
    const TResult result = Fetch(request);
    EXPECT_TRUE(result.Ok);
    EXPECT_EQ(Header(result, "User-Agent"), c.Expected);
    EXPECT_EQ(Header(result, "X-Injected"), "(none)");
  }
}

TEST_F(WebRequestTest, EncodesFormFieldsIntoTheRequestBody) {
  struct Case {
    TRequestMethod Method;
    std::vector<ZipString> Fields;
    std::string RequestLine, ContentType, Body;
  };
  const std::string form = "application/x-www-form-urlencoded";
  const Case cases[] = {
      {TRequestMethod::rmPost, {u"a b=x/y", u"n=1"}, "POST /echo HTTP/1.1", form, "a+b=x%2Fy&n=1"},
      {TRequestMethod::rmPost,
       {u"city=Zürich", u"flag", u"e=m=c2"},
       "POST /echo HTTP/1.1",
       form,
       "city=Z%FCrich&flag=&e=m%3Dc2"},  // the ANSI code page, then escapes
      {TRequestMethod::rmPost, {}, "POST /echo HTTP/1.1", form, ""},
      {TRequestMethod::rmGet, {u"q=1"}, "GET /echo HTTP/1.1", "(none)", "q=1"},
      {TRequestMethod::rmGet, {}, "GET /echo HTTP/1.1", "(none)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.RequestLine + " " + c.Body);
    TFetch request{Url("http", "/echo")};
    request.Method = c.Method;
    request.Fields = c.Fields;
    const TResult result = Fetch(request);
    EXPECT_TRUE(result.Ok);
    EXPECT_EQ(RequestLine(result), c.RequestLine);
    EXPECT_EQ(Header(result, "Content-Type"), c.ContentType);
    EXPECT_EQ(RequestBody(result), c.Body);
    EXPECT_EQ(Header(result, "Expect"), "(none)");
  }
}

TEST_F(WebRequestTest, ARedirectLoopEndsAsAFailure) {
  const TResult result = Fetch({Url("http", "/loop")});
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.Status, 302);
}

TEST_F(WebRequestTest, AnUnknownServerNameIsAnErrorNotAPort) {
  EXPECT_THROW(Url("nosuch", "/"), std::invalid_argument);
}

TEST_F(WebRequestTest, ABodyCutOffInTransitIsAFailure) {
  const TResult result = Fetch({Url("http", "/truncated")});
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.Status, 200);
  EXPECT_EQ(result.Body, std::string(1000, 'x'));
}

// Address space of this process, so that a limit can leave a known amount of room.
uint64_t AddressSpaceBytes() {
  std::istringstream statm(testing::ReadFile("/proc/self/statm"));
  uint64_t pages = 0;
  statm >> pages;
  return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

// Runs in a child process: exits 0 when the fetch raised std::bad_alloc with the body emptied
// and the status untouched.
[[noreturn]] void FetchWithLittleMemory(const std::string& url) {
  // 256 MB of room: the body's growth fails long before 2 GB have arrived.
  const rlimit limit{AddressSpaceBytes() + (256u << 20), RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
  MemoryStream body;
  ZipString contentType;
  int32_t status = kUntouched;
  try {
    WebRequest(FromUtf8(url), u"", u"", u"", body, contentType, status, 20, false,
               TRequestMethod::rmGet);
  } catch (const std::bad_alloc&) {
    std::_Exit(body.Size() == 0 && status == kUntouched ? 0 : 2);
  }
  std::_Exit(1);
}

TEST_F(WebRequestTest, RunningOutOfMemoryRaisesAfterTheTransferIsClosed) {
#ifdef __SANITIZE_ADDRESS__
  // ASan maps terabytes of shadow memory up front: no address-space limit leaves it room. The
  // plain build runs this test.
  GTEST_SKIP() << "an address-space limit cannot hold AddressSanitizer's shadow memory";
#endif
  EXPECT_EXIT(FetchWithLittleMemory(Url("http", "/zeros?mb=2048")), ::testing::ExitedWithCode(0),
              "");
}

}  // namespace
}  // namespace vorlanth
