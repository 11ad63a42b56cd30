// Starting and stopping the local test servers.
#include "tests/common/webservers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/common/testing.h"

// Declared so that posix_spawn below hands the server the test process's own environment, which
// includes any proxy variables that ClearProxySettings has already removed.
extern char** environ;

namespace vorlanth::testing {

// Spawns python3 with the server script and `folder`, then polls until the script writes
// `folder`/ports. On any failure it sets FError and returns with FPorts empty, so each later Base
// call throws and carries that reason.
LocalWebServers::LocalWebServers(const std::string& folder) {
  const std::string script = SourcePath("tests/common/http_test_server.py");
  const std::string log = folder + "/server.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stdin comes from /dev/null. Stdout goes to the log, truncated at each start, and stderr is
  // duplicated onto it, so one file holds everything the server printed for FError.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string python = "/usr/bin/python3";
  std::vector<char*> argv = {python.data(), const_cast<char*>(script.c_str()),
                             const_cast<char*>(folder.c_str()), nullptr};
  // posix_spawn returns an error number instead of setting errno, so that number is what the
  // message shows.
  const int spawned = posix_spawn(&FPid, python.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    // Resetting FPid to -1 keeps the destructor from signalling or waiting on a process that never
    // started.
    FPid = -1;
    FError = "cannot start " + python + ": " + std::to_string(spawned);
    return;
  }
  // Certificates and servers take a moment; never wait without limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!FileExists(folder + "/ports")) {
    int status = 0;
    // WNOHANG checks for an exited child without blocking. Once the child is reaped, FPid is
    // cleared so that the destructor does not wait on it again.
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
      FPid = -1;
      FError = "the test server exited:\n" + ReadFile(log);
      return;
    }
    // On timeout FPid stays set, so the destructor still terminates the server, which may keep
    // running.
    if (std::chrono::steady_clock::now() > deadline) {
      FError = "the test server did not start within 60 seconds:\n" + ReadFile(log);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The file holds whitespace-separated name and port pairs. For example, "http 40123 good 40124"
  // gives two entries. Reading stops at the first pair that does not parse.
  std::istringstream lines(ReadFile(folder + "/ports"));
  std::string name;
  int port = 0;
  while (lines >> name >> port)
    FPorts[name] = port;
}

LocalWebServers::~LocalWebServers() {
  // Covers both a failed spawn and an exited child, since each of these leaves FPid at -1.
  if (FPid <= 0) return;
  kill(FPid, SIGTERM);
  int status = 0;
  // The blocking wait reaps the child, so no zombie outlives the suite.
  waitpid(FPid, &status, 0);
}

std::string LocalWebServers::Base(const std::string& name) const {
  // A server that is missing must fail the test, not turn into a refused connection.
  const auto found = FPorts.find(name);
  if (found == FPorts.end())
    throw std::invalid_argument("no test server named \"" + name + "\" runs" +
                                (FError.empty() ? "" : ": " + FError));
  const int port = found->second;
  return (name == "http" ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port);
}

// These variables are unset in this process, so only children spawned afterwards lose them. This
// includes the server and any tool a test runs.
void LocalWebServers::ClearProxySettings() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                           "all_proxy", "no_proxy", "NO_PROXY", "SSL_CERT_DIR"})
    unsetenv(name);
}

// The address is zeroed, so sin_port is 0 and bind lets the system choose a free port, which
// getsockname then reads back. With no listen call, connections to it are refused.
RefusingPort::RefusingPort() {
  FSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (FSocket < 0 || bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot bind a port on 127.0.0.1");
  FPort = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
  // Closing the socket releases the port. After that another process may bind it.
  close(FSocket);
}

std::string RefusingPort::Base() const {
  return "http://127.0.0.1:" + std::to_string(FPort);
}

}  // namespace vorlanth::testing
