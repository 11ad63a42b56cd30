// What our reader makes of an archive, in the form the tools' listings take.
#pragma once

#include <string>

namespace vorlanth::testing {

// Loads `archive` with TZipReader and extracts every entry, keeping only its size and CRC-32:
// "name\tsize\tcrc\n" per entry, as tests/common/zipcheck.py prints it. Extraction failures
// are raised.
std::string ReaderListing(const std::string& archive);

}  // namespace vorlanth::testing
