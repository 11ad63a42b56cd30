// A Response for tests that records every call in order and can be told to fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "objects/aspobject.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace vorlanth::testing {

// Records each call as one event; the call that would record event FailAt fails instead, as
// a host reports a failure.
class RecordingResponse : public IResponse {
 public:
  void SetContentType(const ZipString& value) override { Record("ContentType " + ToUtf8(value)); }
  void AddHeader(const ZipString& name, const ZipString& value) override {
    Record("Header " + ToUtf8(name) + ": " + ToUtf8(value));
    Headers[ToUtf8(name)] = ToUtf8(value);
  }
  void BinaryWrite(std::span<const uint8_t> bytes) override {
    Record("BinaryWrite " + std::to_string(bytes.size()));
    for (auto& [offset, byte] : Probes) {
      if (offset >= BytesWritten && offset - BytesWritten < bytes.size())
        byte = bytes[offset - BytesWritten];
    }
    BytesWritten += bytes.size();
    if (KeepBody) Body.append(bytes.begin(), bytes.end());
  }
  bool Buffer() override { return Buffered; }
  void Flush() override { Record("Flush"); }
  bool IsClientConnected() override { return BytesWritten < ClientLeavesAfter; }

  static constexpr int32_t kFailureCode = int32_t(0x80004005);

  size_t FailAt = SIZE_MAX;
  bool Buffered = true;
  // The client goes away once this many body bytes were written.
  uint64_t ClientLeavesAfter = UINT64_MAX;
  // Whether Body keeps what is written; BytesWritten and Probes count it either way.
  bool KeepBody = true;
  uint64_t BytesWritten = 0;
  // Body offsets to catch the bytes of (-1 until written), for bodies too large to keep.
  std::map<uint64_t, int> Probes;

  std::vector<std::string> Events;
  std::map<std::string, std::string> Headers;
  std::string Body;

 private:
  void Record(std::string event) {
    if (Events.size() == FailAt) {
      throw EOleError(kFailureCode, u"The client went away", u"Response object");
    }
    Events.push_back(std::move(event));
  }
};

}  // namespace vorlanth::testing
