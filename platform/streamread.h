// Reading a stream that may deliver its data in small pieces.
#pragma once

#include <cstdint>

#include "platform/streams.h"

namespace vorlanth {

// Reads until count bytes have come or the stream's Read returns 0, and returns the number
// read. A stream a caller hands in may return fewer bytes per Read than asked before its end
// (as a pipe or a socket does); code that needs a whole header reads it with this.
int64_t ReadFull(Stream& stream, void* buffer, int64_t count);

}  // namespace vorlanth
