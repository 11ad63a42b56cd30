// The local HTTP and HTTPS servers of http_test_server.py, for tests that fetch URLs.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <string>

#include "tests/common/testing.h"

namespace vorlanth::testing {

// Starts the servers in a child process on 127.0.0.1 with ports the system picks, and stops
// them when destroyed. They serve `folder`/files/NAME at any path under /files/ whose last part
// is NAME, echo requests at /echo, and answer /redirect, /loop (redirects to itself), /auth,
// /slow, /trickle, /stall, /zeros and /truncated;
// certificates are made at start in `folder`/certs (ca.pem is the test CA).
class LocalWebServers {
 public:
  explicit LocalWebServers(const std::string& folder);
  ~LocalWebServers();
  LocalWebServers(const LocalWebServers&) = delete;
  LocalWebServers& operator=(const LocalWebServers&) = delete;

  // Empty when the servers run; otherwise why they do not, with the server's log.
  const std::string& Error() const { return FError; }
  // "http://127.0.0.1:PORT" for "http"; "https://127.0.0.1:PORT" for "good", "wrongname",
  // "expired" and "untrusted"; any other name throws std::invalid_argument.
  std::string Base(const std::string& name) const;

  // Requests must reach the local servers directly, whatever proxy the machine names.
  static void ClearProxySettings();

 private:
  pid_t FPid = -1;
  std::string FError;
  std::map<std::string, int> FPorts;
};

// A port on 127.0.0.1 that refuses connections for as long as this object lives: bound but not
// listening, so no other test can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  // "http://127.0.0.1:PORT"
  std::string Base() const;

 private:
  int FSocket = -1;
  int FPort = 0;
};

// A test suite whose tests share one set of local servers. `Suite` writes what they serve in
// `static void WriteServedFiles(const TempDir& folder)`; `Fixture` is the fixture it extends. A
// test whose servers did not start fails, naming why.
template <class Suite, class Fixture = ::testing::Test>
class WithWebServers : public Fixture {
 protected:
  static void SetUpTestSuite() {
    LocalWebServers::ClearProxySettings();
    Folder = std::make_unique<TempDir>();
    Suite::WriteServedFiles(*Folder);
    Servers = std::make_unique<LocalWebServers>(Folder->Path());
  }
  static void TearDownTestSuite() {
    Servers.reset();
    Folder.reset();
  }
  void SetUp() override {
    if (!Servers->Error().empty()) GTEST_FAIL() << Servers->Error();
    Fixture::SetUp();
  }

  static inline std::unique_ptr<TempDir> Folder;
  static inline std::unique_ptr<LocalWebServers> Servers;
};

}  // namespace vorlanth::testing
