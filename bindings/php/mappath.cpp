// Site paths resolved against the script's folder or the document root.
#include "bindings/php/mappath.h"

#include <vector>

namespace vorlanth::php {

namespace {

// Adds the parts of `path` to `parts`, resolving "." and ".."; false when ".." would remove
// one of the first `floor` parts.
bool AddParts(std::string_view path, std::vector<std::string>& parts, size_t floor) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (parts.size() <= floor) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return true;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts)
    path += "/" + part;
  return path.empty() ? "/" : path;
}

}  // namespace

std::optional<std::string> ResolveSitePath(std::string_view path, std::string_view scriptPath,
                                           std::string_view documentRoot) {
  std::vector<std::string> parts;
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) {
    AddParts(documentRoot, parts, 0);
    if (!AddParts(path, parts, parts.size())) return std::nullopt;
  } else {
    size_t folderEnd = scriptPath.find_last_of('/');
    AddParts(scriptPath.substr(0, folderEnd == std::string_view::npos ? 0 : folderEnd), parts, 0);
    AddParts(path, parts, 0);
  }
  return Join(parts);
}

}  // namespace vorlanth::php
