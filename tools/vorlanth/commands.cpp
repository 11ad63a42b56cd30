// Command table, argument reading, failure reporting and the progress line.
#include "tools/vorlanth/commands.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <thread>

namespace vorlanth::cli {

namespace {

// The table that FindCommand searches by Name and PrintUsage walks in order. A Usage string may
// hold several forms separated by '\n', and each becomes its own synopsis line. Help is printed
// unchanged, after a blank line, when a command is run with --help.
const Command kCommands[] = {
    {"zip",
     "zip [-q] [--keep-paths] [--root PATH] [--name ALT]... [--temp FILE] [--span KB [--split]] "
     "[--volume N] [--threads N] ARCHIVE SOURCE...",
     "Builds ARCHIVE from the sources in order. A SOURCE is a file, a directory (its whole\n"
     "tree) or an http:// or https:// URL.\n"
     "  --keep-paths   keep the directory part of stored names\n"
     "  --root PATH    leading path removed from stored names (with --keep-paths)\n"
     "  --name ALT     stored name instead of a file's own: the n-th --name names the n-th\n"
     "                 entry of the archive, the files found in a directory counting one by\n"
     "                 one in the order they are archived\n"
     "  --temp FILE    scratch file for compressed data instead of memory\n"
     "  --span KB      cut the archive into volumes of KB kibibytes (ARCHIVE001.zip, ...)\n"
     "  --split        name the volumes as a split set (ARCHIVE.z01, ..., ARCHIVE.zip)\n"
     "  --volume N     write only volume N of the set into ARCHIVE\n"
     "  --threads N    threads that compress (default: one per core); the archive is the\n"
     "                 same for every number. With --temp entries are compressed one by one\n"
     "  -q, --quiet    no progress display\n"
     "On a terminal a progress line shows the sources done of all, the bytes read and the rate.\n",
     RunZip},
    {"list", "list [-q] ARCHIVE\nlist [-q] --volumes VOLUME...",
     "Lists the entries of ARCHIVE, one line each, separated by tabs: index, stored name,\n"
     "compressed size, uncompressed size, modification time (YYYY-MM-DD HH:MM:SS, as stored).\n"
     "  --volumes      read a spanned or split set from its volume files, given in order\n"
     "                 (ARCHIVE001.zip ARCHIVE002.zip ..., or ARCHIVE.z01 ... ARCHIVE.zip)\n"
     "  -q, --quiet    accepted as by every command; list shows no progress anyway\n",
     RunList},
    {"extract",
     "extract [-q] [--to DIR] [--threads N] ARCHIVE [INDEX...]\n"
     "extract [-q] [--to DIR] --volumes VOLUME... [-- INDEX...]",
     "Extracts every entry of ARCHIVE, or the entries with the given indexes (from 0, as\n"
     "'list' shows them), under DIR. Each entry's content is checked against its CRC-32 and\n"
     "size; a failed entry leaves no file, and a stored name that would leave DIR is refused.\n"
     "  --to DIR       the folder to extract into (default: the current directory)\n"
     "  --volumes      read a spanned or split set from its volume files, given in order;\n"
     "                 indexes then follow \"--\", as every argument before it is a volume\n"
     "  --threads N    threads that inflate and write (default: one per core; a volume set\n"
     "                 takes one); the first failure in list order is reported, and\n"
     "                 entries after it may have been written\n"
     "  -q, --quiet    no progress display\n"
     "On a terminal a progress line shows the entries done of all, the bytes and the rate.\n",
     RunExtract},
    {"test", "test [-q] ARCHIVE\ntest [-q] --volumes VOLUME...",
     "Checks every entry of ARCHIVE: its content is decompressed and compared with its CRC-32\n"
     "and size, and nothing is written. Prints \"No errors in N entries.\" and exits with 0,\n"
     "or names the first bad entry on stderr and exits with 1.\n"
     "  --volumes      read a spanned or split set from its volume files, given in order\n"
     "  -q, --quiet    no progress display and no summary\n"
     "On a terminal a progress line shows the entries done of all, the bytes and the rate.\n",
     RunTest},
    {"add",
     "add [-q] [--keep-paths] [--root PATH] [--name ALT]... [--temp FILE] [--threads N] ARCHIVE "
     "SOURCE...",
     "Appends the sources to ARCHIVE, an existing archive file, in order. A SOURCE is a file,\n"
     "a directory (each file of its tree, one after the other) or an http:// or https:// URL,\n"
     "whose body becomes an entry named after the URL's last part. The entries already there\n"
     "are kept byte for byte; each source rewrites the archive beside it and replaces it only\n"
     "when whole, so a failure leaves the archive as the last source left it.\n"
     "  --keep-paths   keep the directory part of stored names (without a drive or the root\n"
     "                 \"/\" of an absolute path)\n"
     "  --root PATH    leading path removed from stored names (with --keep-paths), as zip\n"
     "                 takes it\n"
     "  --name ALT     stored name of a file or URL source: the first --name names the\n"
     "                 first such source, and so on\n"
     "  --temp FILE    scratch file for compressed data instead of memory\n"
     "  --threads N    threads that compress the new entries (default: one per core) while\n"
     "                 the archive is rewritten for each in turn; the archive is the same for\n"
     "                 every number. With --temp entries are compressed one by one\n"
     "  -q, --quiet    no progress display\n"
     "On a terminal a progress line shows the files done of all, the bytes and the rate.\n",
     RunAdd},
    {"delete", "delete [-q] ARCHIVE INDEX...",
     "Removes the entries with the given indexes (from 0, as 'list' shows them) from ARCHIVE,\n"
     "in place. Every index refers to the archive as listed before the call: all are checked\n"
     "first, repeated ones count once, and entries go from the highest index down. An archive\n"
     "keeps at least one entry. The others are kept byte for byte; each removal rewrites the\n"
     "archive beside it and replaces it only when whole.\n"
     "  -q, --quiet    accepted as by every command; delete shows no progress\n",
     RunDelete},
};

// Builds the long spelling that arguments are compared with: "threads" becomes "--threads".
std::string OptionName(std::string_view name) {
  return "--" + std::string(name);
}

// The forms of a command's synopsis, one a line, each after "vorlanth ".
std::vector<std::string> Synopsis(const Command& command) {
  // Example: "list [-q] ARCHIVE\nlist [-q] --volumes VOLUME..." gives two forms, "vorlanth list
  // [-q] ARCHIVE" and "vorlanth list [-q] --volumes VOLUME...".
  std::vector<std::string> forms;
  std::string_view usage = command.Usage;
  while (!usage.empty()) {
    // find returns npos for the last form, which has no newline; the min turns that into the size,
    // so the form runs to the end.
    const size_t end = std::min(usage.find('\n'), usage.size());
    forms.push_back("vorlanth " + std::string(usage.substr(0, end)));
    // The min keeps remove_prefix within the view after the last form. A Usage ending in '\n' adds
    // no empty form, since the loop stops once the view is empty.
    usage.remove_prefix(std::min(end + 1, usage.size()));
  }
  return forms;
}

}  // namespace

// from_chars on an unsigned type takes no sign and no leading space, and the end check refuses
// trailing text. So "", "-1", "+4", " 4", "4k", "0", values above `limit` and values too large for
// 64 bits all throw; "8" with limit 256 returns 8. The cast is exact only while `limit` fits in 32
// bits.
uint32_t ParseNumber(const std::string& text, const char* option, uint64_t limit) {
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > limit) {
    throw UsageError(std::string(option) + " needs a number from 1 to " + std::to_string(limit));
  }
  return uint32_t(value);
}

// Value takes --threads and its value out of the arguments, so a later Positionals does not see
// them. hardware_concurrency may return 0 when the count is unknown; the clamp then gives 1, and
// it also caps the count at kMaxThreads.
unsigned ThreadCount(Arguments& args) {
  if (std::optional<std::string> threads = args.Value("threads"))
    return ParseNumber(*threads, "--threads", kMaxThreads);
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
}

// Only arguments before the first "--" are searched, so a flag-like word after the separator stays
// positional. remove_if moves the arguments that don't match to the front in their order. Every
// match is removed, so a flag given twice reads as once given. The separator and what follows it
// are untouched.
bool Arguments::Flag(std::string_view name, std::string_view shortName) {
  const auto end = std::find(FArgs.begin(), FArgs.end(), "--");
  const auto matches = [&](const std::string& arg) {
    return arg == OptionName(name) || (!shortName.empty() && arg == shortName);
  };
  const auto kept = std::remove_if(FArgs.begin(), end, matches);
  if (kept == end) return false;
  FArgs.erase(kept, end);
  return true;
}

// Every occurrence is taken out and the last one wins: "--to a --to b" gives "b".
std::optional<std::string> Arguments::Value(std::string_view name) {
  std::vector<std::string> values = Values(name);
  if (values.empty()) return std::nullopt;
  return values.back();
}

// i is not advanced after an erase, because the next argument moves into place i. The word after
// the option is taken as the value even when it starts with '-' or is "--". Occurrences after the
// first "--" are not looked at.
std::vector<std::string> Arguments::Values(std::string_view name) {
  std::vector<std::string> values;
  const std::string option = OptionName(name);
  for (size_t i = 0; i < FArgs.size() && FArgs[i] != "--";) {
    if (FArgs[i] != option) {
      ++i;
      continue;
    }
    // Fires only when the option is the very last argument; a value is never read past the end.
    if (i + 1 >= FArgs.size()) throw UsageError(option + " needs a value");
    values.push_back(FArgs[i + 1]);
    FArgs.erase(FArgs.begin() + long(i), FArgs.begin() + long(i) + 2);
  }
  return values;
}

// Both sides of the separator are joined and the "--" itself is dropped. So without --volumes,
// positionals may appear on either side of it.
std::vector<std::string> Arguments::Positionals() {
  Split split = PositionalsAroundSeparator();
  split.Before.insert(split.Before.end(), split.After.begin(), split.After.end());
  return split.Before;
}

// This only reads the arguments and removes nothing. Every option a command accepts must already
// have been taken by Flag, Value or Values, or it is reported here as unknown. Only the first "--"
// separates; a later "--" lands in After as a positional. A lone "-" has size 1 and so counts as a
// positional.
Arguments::Split Arguments::PositionalsAroundSeparator() {
  Split split;
  bool optionsEnded = false;
  for (const std::string& arg : FArgs) {
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option " + arg);
    } else {
      (optionsEnded ? split.After : split.Before).push_back(arg);
    }
  }
  return split;
}

void PrintMessage(std::string_view message) {
  // The precision argument bounds the output, because a string_view need not end in a NUL.
  std::fprintf(stderr, "vorlanth: %.*s\n", int(message.size()), message.data());
}

// Exact, case-sensitive match against each Name; an unknown name gives nullptr.
const Command* FindCommand(std::string_view name) {
  for (const Command& command : kCommands)
    if (name == command.Name) return &command;
  return nullptr;
}

// Each form of each command is listed in table order, followed by the --version form, which main
// handles itself.
void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage:\n");
  for (const Command& command : kCommands)
    for (const std::string& form : Synopsis(command))
      std::fprintf(out, "  %s\n", form.c_str());
  std::fprintf(out, "  vorlanth --version\n");
  std::fprintf(out, "Run 'vorlanth COMMAND --help' for what a command does.\n");
}

int RunCommand(const Command& command, const std::vector<std::string>& args) {
  // --help anywhere in the arguments wins over running the command, even after "--" or where it
  // would be an option's value. The help goes to stdout with status 0.
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    const std::vector<std::string> forms = Synopsis(command);
    for (size_t i = 0; i < forms.size(); ++i)
      std::printf("%s%s\n", i == 0 ? "usage: " : "       ", forms[i].c_str());
    std::printf("\n%s", command.Help);
    return 0;
  }
  // UsageError must be caught before std::exception, which it derives from; otherwise it would
  // lose the synopsis lines that follow its message. bad_alloc gets a fixed message instead of the
  // library's text.
  try {
    Arguments arguments(args);
    return command.Run(arguments);
  } catch (const UsageError& error) {
    PrintMessage(std::string(command.Name) + ": " + error.what());
    for (const std::string& form : Synopsis(command))
      PrintMessage("usage: " + form);
  } catch (const std::bad_alloc&) {
    PrintMessage("Out of memory");
  } catch (const std::exception& error) {
    PrintMessage(error.what());
  }
  // Reached only after a caught failure; a command that returns normally gives its own status.
  return 1;
}

}  // namespace vorlanth::cli
