// The command table of the vorlanth tool and the argument reader its commands share.
#pragma once

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorlanth::cli {

// Arguments of one command. Options are taken out as the command asks for them; what is left
// are the positional arguments ("--" ends the options).
class Arguments {
 public:
  explicit Arguments(std::vector<std::string> args) : FArgs(std::move(args)) {}

  // Takes --name out (and its one-letter spelling "-x", when given).
  bool Flag(std::string_view name, std::string_view shortName = {});
  // -q or --quiet: no progress display and no summary.
  bool Quiet() { return Flag("quiet", "-q"); }
  // The value after the last --name; fails when --name is the last argument.
  std::optional<std::string> Value(std::string_view name);
  // Values of every --name, in order.
  std::vector<std::string> Values(std::string_view name);
  // What is left; fails with a usage error on an option nobody asked for.
  std::vector<std::string> Positionals();
  // The same, split at "--": what came before it, and what came after it.
  struct Split {
    std::vector<std::string> Before;
    std::vector<std::string> After;
  };
  Split PositionalsAroundSeparator();

 private:
  std::vector<std::string> FArgs;
};

// A mistake in the command line: reported with the command's usage, exit status 1.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A whole number from 1 to `limit`, or a usage error naming the option.
uint32_t ParseNumber(const std::string& text, const char* option, uint64_t limit);

constexpr unsigned kMaxThreads = 256;
// The value of --threads, or one thread per core when it is not given.
unsigned ThreadCount(Arguments& args);

struct Command {
  const char* Name;
  const char* Usage;  // the synopsis line after "vorlanth "
  const char* Help;   // what the command does and its options
  int (*Run)(Arguments& args);
};

const Command* FindCommand(std::string_view name);
void PrintUsage(std::FILE* out);
// Runs a command: --help prints its help; a failure prints the system's message on stderr,
// after "vorlanth: ", and gives exit status 1.
int RunCommand(const Command& command, const std::vector<std::string>& args);

int RunZip(Arguments& args);
int RunList(Arguments& args);
int RunExtract(Arguments& args);
int RunTest(Arguments& args);
int RunAdd(Arguments& args);
int RunDelete(Arguments& args);

// Prints a message on stderr as every message of the tool is printed: "vorlanth: " first.
void PrintMessage(std::string_view message);

}  // namespace vorlanth::cli
