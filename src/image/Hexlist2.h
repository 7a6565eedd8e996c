#pragma once
// THexList: the memory image every target and programmer memory passes through. A fixed-size
// array of bytes addressed from 0 (0xFF = erased) with a programming status per address.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/ISPDefs.h"

namespace rizozu {

class THexList {
 public:
  THexList() = default;
  explicit THexList(uint32_t size) { SetSize(size); }

  uint32_t Size() const { return static_cast<uint32_t>(Values_.size()); }
  // Resizes and erases: every address then holds 0xFF and {ps_normal}. A size that memory
  // cannot hold raises EISPException (NoMemoryMessage) and leaves the image empty.
  void SetSize(uint32_t size);
  // Every address: value 0xFF, status {ps_normal}.
  void Clear();

  // Out-of-range addresses raise EISPException and change nothing.
  uint8_t GetValue(uint32_t address) const;
  void SetValue(uint32_t address, uint8_t value);
  void SetStatus(uint32_t address, TProgStatus status);
  TProgStatus GetStatus(uint32_t address) const;

  // Stores a run of bytes from `address` on. When the run leaves the image, the bytes that fit
  // are stored and the first address outside raises as SetValue would.
  void SetValues(uint64_t address, std::span<const uint8_t> bytes);

  // The last address of the 16-byte line holding the highest byte that is not 0xFF; -1 when
  // every byte is 0xFF.
  int64_t LastUsedAddress() const;

  void SetFileName(std::string name) { FileName_ = std::move(name); }
  const std::string& FileName() const { return FileName_; }

  // Unchecked access for block transfers; callers keep to Size().
  uint8_t* ValuesAt(uint32_t address) { return Values_.data() + address; }
  const uint8_t* ValuesAt(uint32_t address) const { return Values_.data() + address; }

  const std::vector<uint8_t>& Values() const { return Values_; }
  const std::vector<uint8_t>& Status() const { return Status_; }

  // The messages of the range errors, e.g. "Set Value of Address: 00000010 out of range".
  static std::string GetValueRangeMessage(uint64_t address);
  static std::string SetValueRangeMessage(uint64_t address);
  static std::string SetStatusRangeMessage(uint64_t address);
  // "Not enough memory for an image of 4294967295 bytes".
  static std::string NoMemoryMessage(uint64_t size);

 private:
  std::string FileName_;
  std::vector<uint8_t> Status_;
  std::vector<uint8_t> Values_;
};

}  // namespace rizozu
