// A reusable byte buffer that grows without clearing what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace vorlanth {

// Room for a number of bytes, kept between uses so that a sequence of entries allocates only
// when one is larger than any before it. What the bytes hold after Reserve is undefined.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  // A moved-from buffer is empty and allocates anew when next reserved.
  ByteBuffer(ByteBuffer&& other) noexcept
      : FData(std::move(other.FData)), FCapacity(std::exchange(other.FCapacity, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    FData = std::move(other.FData);
    FCapacity = std::exchange(other.FCapacity, 0);
    return *this;
  }

  // At least `size` bytes.
  uint8_t* Reserve(size_t size) {
    if (size > FCapacity) {
      FData.reset();
      FData = std::make_unique_for_overwrite<uint8_t[]>(size);
      FCapacity = size;
    }
    return FData.get();
  }
  uint8_t* Data() { return FData.get(); }
  size_t Capacity() const { return FCapacity; }
  // Gives the memory back when it is larger than `keep` bytes, so that one large entry does
  // not leave its size allocated for the owner's life.
  void Trim(size_t keep) {
    if (FCapacity > keep) {
      FData.reset();
      FCapacity = 0;
    }
  }

 private:
  std::unique_ptr<uint8_t[]> FData;
  size_t FCapacity = 0;
};

}  // namespace vorlanth
