// TOpenZip's 32-bit size members over entries of 4 GiB and more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/openzip.h"
#include "tests/engine/craftedzip.h"

namespace vorlanth {
namespace {

using testing::CraftedArchive;

TEST(OpenZipZip64, SizesOf4GiBAndMoreGiveTheirLow32BitsAsASignedNumber) {
  struct Case {
    uint64_t Size;
    int32_t Seen;
  };
  const Case cases[] = {
      {(4ull << 32) + 5, 5},
      {0x17FFFFFFEull, 0x7FFFFFFE},
      {0x180000000ull, INT32_MIN},
      {0x1FFFFFFFEull, -2},
  };
  CraftedArchive archive;
  // Entries are never extracted here: the ZIP64 extra fields may give any uncompressed size.
  for (const Case& c : cases) {
    archive.Entries.push_back({.Name = "big" + std::to_string(c.Size),
                               .Content = "small",
                               .CentralExtra = testing::Zip64Block({c.Size}),
                               .UncompressedSize = 0xFFFFFFFF});
  }
  const std::string bytes = archive.Build();
  TOpenZip zip;
  zip.ReadZipFromVariant(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_EQ(zip.Count(), int32_t(std::size(cases)));
  for (int32_t i = 0; i < zip.Count(); ++i) {
    EXPECT_EQ(zip.ZipReader().FileProperties(i).UncompressedSize, cases[i].Size);
    EXPECT_EQ(zip.UncompressedSize(i), cases[i].Seen) << i;
  }
}

}  // namespace
}  // namespace vorlanth
