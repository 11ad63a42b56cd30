// The entry decoder: whole inflation and inflation in pieces give the same content and the
// same failures.
#include "engine/entrydecoder.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/errors.h"
#include "tests/common/testing.h"
#include "tests/engine/craftedzip.h"

namespace vorlanth {
namespace {

// Collects what is written without being a memory stream, so that the decoder takes the path
// that inflates into its own buffer first.
class CollectingStream final : public Stream {
 public:
  // Reads yield nothing; the stream only receives what the decoder writes.
  int64_t Read(void*, int64_t) override { return 0; }
  // Every write is taken in full and reported as fully written, so a decoder that writes in
  // several pieces sees each piece succeed.
  int64_t Write(const void* buffer, int64_t count) override {
    FBytes.append(static_cast<const char*>(buffer), size_t(count));
    return count;
  }
  // Offset and origin are ignored. Every seek reports the end of what has been collected.
  int64_t Seek(int64_t, SeekOrigin) override { return int64_t(FBytes.size()); }
  void SetSize(int64_t) override {}
  std::string FBytes;
};

// The sizes come from the given stored bytes and content, and the CRC is the content's true
// CRC-32. A case that changes one field afterwards therefore makes only that field disagree.
TZipRec Record(uint16_t method, const std::string& data, const std::string& content) {
  TZipRec record;
  record.FileName = u"entry.txt";
  record.CompressionMethod = method;
  record.CompressedSize = uint32_t(data.size());
  record.UncompressedSize = uint32_t(content.size());
  record.CRC = testing::Crc32(content);
  return record;
}

// The bytes are copied into a fresh stream at position 0, so each decode reads from the start and
// not from where another decode stopped.
MemoryStream SourceOf(const std::string& data) {
  return MemoryStream(std::vector<uint8_t>(data.begin(), data.end()));
}

// The outcome of one decode: the content, or the failure's message.
std::string Outcome(const std::function<std::string()>& decode) {
  // Both outcomes become one string, so a case can expect either. Empty content gives just
  // "content: ".
  try {
    return "content: " + decode();
  } catch (const std::exception& error) {
    return std::string("failure: ") + error.what();
  }
}

std::string Text(const MemoryStream& stream) {
  return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

// Each case is decoded four ways: whole and in pieces into memory, by default into a non-memory
// stream, and from a byte span. All four must give the same string.
TEST(EntryDecoder, WholeAndPiecewiseInflationAgree) {
  const std::string text = testing::TextLines(300000, 3);
  const std::string deflated = testing::Deflate(text);
  const std::string zeros(200000, '\0');
  struct Case {
    const char* What;
    TZipRec Record;
    std::string Data;
    std::string Expected;
  };
  // The record is taken by value, so the change never reaches `good`, which other cases reuse.
  auto with = [](TZipRec record, const std::function<void(TZipRec&)>& change) {
    change(record);
    return record;
  };
  const TZipRec good = Record(8, deflated, text);
  // A wrong CRC, a wrong recorded size, truncated data and a size recorded too small are all
  // expected to end in this one CRC message.
  const std::string checkFailed = "failure: CRC error - entry.txt";
  // For the bombs, 200000 zeros are recorded as 1000 bytes, or as 1033 times the compressed size.
  // That is one step past the 1032 times that InflatesWhole accepts below, and both are expected
  // to fail only on the CRC.
  const Case cases[] = {
      {"intact", good, deflated, "content: " + text},
      {"empty content", Record(8, testing::Deflate(""), ""), testing::Deflate(""), "content: "},
      {"wrong CRC", with(good, [](TZipRec& r) { r.CRC ^= 1; }), deflated, checkFailed},
      {"recorded size one short", with(good, [](TZipRec& r) { --r.UncompressedSize; }), deflated,
       checkFailed},
      {"recorded size one long", with(good, [](TZipRec& r) { ++r.UncompressedSize; }), deflated,
       checkFailed},
      {"data cut short", Record(8, deflated.substr(0, deflated.size() / 2), text),
       deflated.substr(0, deflated.size() / 2), checkFailed},
      {"corrupt data", Record(8, "\xFF\xFF\xFF\xFF", "text"), "\xFF\xFF\xFF\xFF",
       "failure: data error"},
      {"bytes after the last block", Record(8, deflated + "junk", text), deflated + "junk",
       "content: " + text},
      {"a bomb recorded small",
       with(Record(8, testing::Deflate(zeros), zeros),
            [](TZipRec& r) { r.UncompressedSize = 1000; }),
       testing::Deflate(zeros), checkFailed},
      {"more than deflate can yield",
       with(Record(8, testing::Deflate(zeros), zeros),
            [](TZipRec& r) { r.UncompressedSize = r.CompressedSize * 1033; }),
       testing::Deflate(zeros), checkFailed},
      {"stored", Record(0, text, text), text, "content: " + text},
      {"stored, wrong CRC", with(Record(0, text, text), [](TZipRec& r) { r.CRC = 0; }), text,
       checkFailed},
  };
  // One decoder serves every case and path, so a failed decode must leave it fit for the next one.
  EntryDecoder decoder;
  for (const Case& c : cases) {
    auto intoMemory = [&](DecodeMemory memory) {
      return Outcome([&] {
        MemoryStream source = SourceOf(c.Data);
        MemoryStream target;
        decoder.Decode(source, c.Record, target, memory);
        return Text(target);
      });
    };
    EXPECT_EQ(intoMemory(DecodeMemory::Whole), c.Expected) << c.What;
    EXPECT_EQ(intoMemory(DecodeMemory::Pieces), c.Expected) << c.What;
    EXPECT_EQ(Outcome([&] {
                MemoryStream source = SourceOf(c.Data);
                CollectingStream target;
                decoder.Decode(source, c.Record, target);
                return target.FBytes;
              }),
              c.Expected)
        << c.What;
    // This overload reads the stored bytes from a span over the case's string instead of from a
    // stream.
    EXPECT_EQ(Outcome([&] {
                MemoryStream target;
                decoder.Decode(
                    std::span(reinterpret_cast<const uint8_t*>(c.Data.data()), c.Data.size()),
                    c.Record, target);
                return Text(target);
              }),
              c.Expected)
        << c.What;
  }
}

TEST(EntryDecoder, AFailedWholeInflationLeavesTheMemoryTargetAsItWas) {
  const std::string text = testing::TextLines(50000, 4);
  TZipRec record = Record(8, testing::Deflate(text), text);
  record.CRC ^= 1;
  MemoryStream source = SourceOf(testing::Deflate(text));
  MemoryStream target;
  // The target holds six bytes and sits at position 6 before the failing decode. Both its content
  // and its position are checked afterwards.
  target.WriteBuffer("before", 6);
  EntryDecoder decoder;
  EXPECT_EQ(testing::MessageOf<EZipError>([&] { decoder.Decode(source, record, target); }),
            "CRC error - entry.txt");
  EXPECT_EQ(Text(target), "before");
  EXPECT_EQ(target.Position(), 6);
}

TEST(EntryDecoder, InflatesWholeOnlyWhatTheRecordMakesPlausible) {
  EntryDecoder decoder;
  // 100 stored bytes for 103200 content bytes is a ratio of exactly 1032, which is still accepted.
  TZipRec record = Record(8, std::string(100, 'x'), std::string(103200, 'x'));
  EXPECT_TRUE(decoder.InflatesWhole(record));
  record.UncompressedSize = 103201;  // more than 1032 times the data
  EXPECT_FALSE(decoder.InflatesWhole(record));
  record.UncompressedSize = 5000;
  // With the limit at 4999, content of 5000 is refused; at 5000 it is accepted, so the limit
  // itself is allowed.
  decoder.SetWholeLimit(4999);
  EXPECT_FALSE(decoder.InflatesWhole(record));
  decoder.SetWholeLimit(5000);
  EXPECT_TRUE(decoder.InflatesWhole(record));
  // The compressed size has its own bound here: 10000 is accepted and 10001 is refused, while the
  // content stays at 5000.
  record.CompressedSize = 10001;  // not read whole, however small the content claims to be
  EXPECT_FALSE(decoder.InflatesWhole(record));
  record.CompressedSize = 10000;
  EXPECT_TRUE(decoder.InflatesWhole(record));
  // A stored record is refused even at sizes that pass for method 8.
  record.CompressionMethod = 0;
  EXPECT_FALSE(decoder.InflatesWhole(record));
}

}  // namespace
}  // namespace vorlanth
