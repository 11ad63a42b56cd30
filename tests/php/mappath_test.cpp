// Server.MapPath's rule: site paths against the script's folder or the document root.
#include "bindings/php/mappath.h"

#include <gtest/gtest.h>

namespace vorlanth::php {
namespace {

// A path that does not start with "/" or "\" is resolved against the script's folder,
// /srv/www/app; one that does is resolved against the root, whose trailing "/" is dropped. "\" is
// treated as "/", and "." or empty segments disappear. Relative climbs stop at "/"
// ("../../../../.." gives "/"), but a rooted path that climbs above /srv/www resolves to nothing.
TEST(MapPath, ResolvesSitePaths) {
  struct Case {
    const char* Path;
    std::optional<std::string> Expected;
  };
  const Case cases[] = {
      {".", "/srv/www/app"},
      {"", "/srv/www/app"},
      {"data/a.zip", "/srv/www/app/data/a.zip"},
      {"./data//a.zip", "/srv/www/app/data/a.zip"},
      {"data\\sub\\a.zip", "/srv/www/app/data/sub/a.zip"},
      {"../shared", "/srv/www/shared"},
      {"../../../../..", "/"},
      {"/", "/srv/www"},
      {"/img/logo.png", "/srv/www/img/logo.png"},
      {"\\img\\logo.png", "/srv/www/img/logo.png"},
      {"/app/../img/", "/srv/www/img"},
      {"/..", std::nullopt},
      {"/img/../../etc/passwd", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(ResolveSitePath(c.Path, "/srv/www/app/page.php", "/srv/www/"), c.Expected);
  }
}

TEST(MapPath, AScriptWithoutAFolderResolvesFromTheRoot) {
  // With no folder in the script path, a relative name resolves from "/", not from the given root.
  EXPECT_EQ(ResolveSitePath("a.txt", "page.php", "/srv/www"), "/a.txt");
}

}  // namespace
}  // namespace vorlanth::php
