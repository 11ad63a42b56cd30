// vorlanth: builds, lists, extracts and tests ZIP archives from the shell.
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/vorlanth/commands.h"

int main(int argc, char** argv) {
  using namespace vorlanth::cli;
  // The program name is skipped; args[0] is then the command or a top-level option.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    PrintUsage(stdout);
    // A bare call prints the usage but fails with 1; an explicit --help or -h succeeds with 0.
    return args.empty() ? 1 : 0;
  }
  if (args[0] == "--version") {
    std::printf("vorlanth %s\n", VORLANTH_VERSION);
    return 0;
  }
  const Command* command = FindCommand(args[0]);
  if (command == nullptr) {
    PrintMessage("unknown command '" + args[0] + "'; 'vorlanth --help' lists the commands");
    return 1;
  }
  // The command name is removed, so the command sees only its own arguments.
  args.erase(args.begin());
  return RunCommand(*command, args);
}
