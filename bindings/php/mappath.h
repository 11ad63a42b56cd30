// Server.MapPath's rule, apart from PHP: a site path to a path on the server's disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorlanth::php {

// "/..." is taken from the document root and may not climb above it; any other path is taken
// from the folder of the running script, ".." climbing as far as the file system's root. "\"
// counts as "/"; "." and ".." parts and repeated separators are resolved in the text, and the
// result has no trailing separator (the root itself is "/"). nullopt for a path from the root
// that climbs out of the document root.
std::optional<std::string> ResolveSitePath(std::string_view path, std::string_view scriptPath,
                                           std::string_view documentRoot);

}  // namespace vorlanth::php
