/*
 * Implements the firmware file's cipher with Crypto++. It provides RIPEMD-256 and Base64 helpers,
 * and a Blowfish wrapper that keeps the Crypto++ types behind Impl. TFirmwareCipher runs the
 * feedback mode over a single record. Its constructor derives everything in a fixed order: the key
 * from the pass phrase, Blowfish keyed with it, the IV as the encryption of an all-0xFF block, and
 * the feedback set to the IV. Each record call resets the feedback to the IV both before and
 * after, so calls never affect one another.
 */
#include "firmware/FirmwareCipher.h"

#include <cryptopp/base64.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/filters.h>
#include <cryptopp/ripemd.h>

#include <algorithm>

namespace rizozu {

namespace {

void XorInto(TCipherBlock& block, const TCipherBlock& with) {
  for (size_t i = 0; i < block.size(); ++i) block[i] ^= with[i];
}

TCipherBlock BlockAt(std::span<const uint8_t> bytes, size_t offset) {
  TCipherBlock block;
  // The caller must leave at least 8 bytes from `offset`; the record loops call this only for
  // whole blocks.
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), block.size(), block.begin());
  return block;
}

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

TCipherKey Ripemd256(std::span<const uint8_t> bytes) {
  TCipherKey digest;
  CryptoPP::RIPEMD256().CalculateDigest(digest.data(), bytes.data(), bytes.size());
  return digest;
}

std::string Base64Encode(std::span<const uint8_t> bytes) {
  std::string text;
  // The false turns off line breaks; the encoder takes ownership of the sink it is handed, and the
  // sink writes into `text`.
  CryptoPP::Base64Encoder encoder(new CryptoPP::StringSink(text), false);
  encoder.Put(bytes.data(), bytes.size());
  encoder.MessageEnd();
  return text;
}

struct TBlowfish::Impl {
  // Both directions are keyed once here, so Encrypt and Decrypt do no key setup of their own.
  Impl(std::span<const uint8_t> key)
      : encryption(key.data(), key.size()), decryption(key.data(), key.size()) {}
  CryptoPP::BlowfishEncryption encryption;
  CryptoPP::BlowfishDecryption decryption;
};

TBlowfish::TBlowfish(std::span<const uint8_t> key) : impl_(std::make_unique<Impl>(key)) {}
TBlowfish::~TBlowfish() = default;

TCipherBlock TBlowfish::Encrypt(const TCipherBlock& block) const {
  TCipherBlock out;
  impl_->encryption.ProcessBlock(block.data(), out.data());
  return out;
}

TCipherBlock TBlowfish::Decrypt(const TCipherBlock& block) const {
  TCipherBlock out;
  impl_->decryption.ProcessBlock(block.data(), out.data());
  return out;
}

// Members are initialised in declaration order (key, Blowfish_, IV, feedback), and this list
// depends on it: Blowfish_ needs the key, and the IV needs Blowfish_.
TFirmwareCipher::TFirmwareCipher()
    : FirmwareCipherKey_(Ripemd256(Bytes(kPassPhrase))),
      Blowfish_(FirmwareCipherKey_),
      FirmwareIV_(Blowfish_.Encrypt({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})),
      FeedbackBlock_(FirmwareIV_) {}

std::vector<uint8_t> TFirmwareCipher::DecryptRecord(std::span<const uint8_t> cipher) {
  std::vector<uint8_t> plain(cipher.size());
  FeedbackBlock_ = FirmwareIV_;
  // Example: a 21-byte record gives whole = 16, so two blocks go through Blowfish and 5 bytes are
  // left for FinishPartialBlock.
  const size_t whole = cipher.size() / 8 * 8;
  for (size_t at = 0; at < whole; at += 8) {
    const TCipherBlock c = BlockAt(cipher, at);
    TCipherBlock p = Blowfish_.Decrypt(c);
    XorInto(p, FeedbackBlock_);
    std::copy(p.begin(), p.end(), plain.begin() + static_cast<std::ptrdiff_t>(at));
    // F := C xor F uses the cipher block as received, so decryption keeps its feedback in step
    // with EncryptRecord.
    XorInto(FeedbackBlock_, c);
  }
  // The tail is XORed with E(F), where F is the feedback left after the last whole block; a record
  // under 8 bytes uses E(IV).
  FinishPartialBlock(cipher.subspan(whole), std::span(plain).subspan(whole));
  // The reset leaves the object ready for the next record even though each call also resets at its
  // start.
  FeedbackBlock_ = FirmwareIV_;
  return plain;
}

std::vector<uint8_t> TFirmwareCipher::EncryptRecord(std::span<const uint8_t> plain) {
  std::vector<uint8_t> cipher(plain.size());
  FeedbackBlock_ = FirmwareIV_;
  const size_t whole = plain.size() / 8 * 8;
  for (size_t at = 0; at < whole; at += 8) {
    TCipherBlock p = BlockAt(plain, at);
    XorInto(p, FeedbackBlock_);
    const TCipherBlock c = Blowfish_.Encrypt(p);
    std::copy(c.begin(), c.end(), cipher.begin() + static_cast<std::ptrdiff_t>(at));
    // The feedback is updated from the output block C, the same value DecryptRecord sees, so the
    // two directions stay in step.
    XorInto(FeedbackBlock_, c);
  }
  FinishPartialBlock(plain.subspan(whole), std::span(cipher).subspan(whole));
  FeedbackBlock_ = FirmwareIV_;
  return cipher;
}

void TFirmwareCipher::FinishPartialBlock(std::span<const uint8_t> in,
                                         std::span<uint8_t> out) const {
  if (in.empty()) return;
  // Encrypting the feedback, rather than decrypting it, makes this step its own inverse, so both
  // directions can share it.
  const TCipherBlock stream = Blowfish_.Encrypt(FeedbackBlock_);
  // Only the first in.size() bytes of the key stream are used; `out` must be at least as long as
  // `in`.
  for (size_t i = 0; i < in.size(); ++i) out[i] = in[i] ^ stream[i];
}

}  // namespace rizozu
