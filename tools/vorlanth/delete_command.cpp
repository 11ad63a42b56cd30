// vorlanth delete: removes entries from an archive, in place, by the indexes 'list' shows.
#include <algorithm>
#include <charconv>
#include <functional>

#include "engine/zipwriter.h"
#include "platform/paths.h"
#include "tools/vorlanth/commands.h"

namespace vorlanth::cli {

int RunDelete(Arguments& args) {
  args.Quiet();  // accepted as by every command; there is no progress to show
  const std::vector<std::string> positionals = args.Positionals();
  if (positionals.size() < 2) throw UsageError("needs an archive and at least one index");
  TZipReader reader;
  reader.ReadFromFile(FromSystemPath(positionals[0]));

  // Every index is checked before anything changes, and entries go from the highest down, so
  // that each number means the entry 'list' showed before the call.
  std::vector<int32_t> indexes;
  for (size_t i = 1; i < positionals.size(); ++i) {
    const std::string& text = positionals[i];
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
      throw UsageError("INDEX must be a whole number: " + text);
    if (value < 0 || value >= reader.Count()) throw EZipError("Index out of range.");
    indexes.push_back(value);
  }
  std::sort(indexes.begin(), indexes.end(), std::greater<>());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  if (indexes.size() >= size_t(reader.Count()))
    throw UsageError("an archive keeps at least one entry; not every entry can be deleted");
  for (int32_t index : indexes)
    reader.DeleteFromFile(index);
  return 0;
}

}  // namespace vorlanth::cli
