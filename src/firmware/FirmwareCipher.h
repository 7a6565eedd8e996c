#pragma once
// The cipher of the firmware file: Blowfish under a key derived from a fixed pass phrase, in the
// feedback mode cmCTS. Every record (one line of the file) starts afresh from FirmwareIV, so
// records can be encrypted and decrypted independently of each other.
//
// cmCTS over 8-byte blocks, FeedbackBlock starting at FirmwareIV:
//   encrypt  C = E(P xor F), then F := C xor F
//   decrypt  P = D(C) xor F, then F := C xor F
//   a last partial block of r bytes is XORed with the first r bytes of E(F), both ways.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rizozu {

using TCipherBlock = std::array<uint8_t, 8>;
using TCipherKey = std::array<uint8_t, 32>;

// The published primitives, as the firmware file uses them.
TCipherKey Ripemd256(std::span<const uint8_t> bytes);
// Standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(std::span<const uint8_t> bytes);

// Blowfish with the published key schedule; blocks are big-endian halves, as published.
class TBlowfish {
 public:
  explicit TBlowfish(std::span<const uint8_t> key);  // 4 to 56 bytes
  ~TBlowfish();
  TBlowfish(const TBlowfish&) = delete;
  TBlowfish& operator=(const TBlowfish&) = delete;

  TCipherBlock Encrypt(const TCipherBlock& block) const;
  TCipherBlock Decrypt(const TCipherBlock& block) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class TFirmwareCipher {
 public:
  // The fixed pass phrase, taken as its single-byte characters without a terminator.
  static constexpr std::string_view kPassPhrase = "Umdbftxch Dvxalrl Mlmye Xhv. 4552";

  TFirmwareCipher();

  // One record each way; the result has as many bytes as the input.
  std::vector<uint8_t> DecryptRecord(std::span<const uint8_t> cipher);
  std::vector<uint8_t> EncryptRecord(std::span<const uint8_t> plain);

  const TCipherKey& FirmwareCipherKey() const { return FirmwareCipherKey_; }
  const TCipherBlock& FirmwareIV() const { return FirmwareIV_; }

 private:
  // XORs the last partial block with the key stream E(FeedbackBlock).
  void FinishPartialBlock(std::span<const uint8_t> in, std::span<uint8_t> out) const;

  TCipherKey FirmwareCipherKey_;
  TBlowfish Blowfish_;
  TCipherBlock FirmwareIV_;
  TCipherBlock FeedbackBlock_;
};

}  // namespace rizozu
