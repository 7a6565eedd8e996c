// The firmware cipher: the published primitives through our wrappers, and cmCTS records with
// answers worked out independently.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/FirmwareCipher.h"

namespace rizozu {
namespace {

// Reads two hex digits per byte. An odd-length string has its last digit read alone, and a non-hex
// pair makes std::stoi throw, so every input here is an even run of hex digits.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// A template, so one function prints both byte vectors and the cipher block type. The digits are
// upper case to match the expected strings.
template <typename Bytes>
std::string ToHex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (uint8_t b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

// The string's characters as raw bytes, with no terminator; an empty string gives an empty vector.
std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// The block is zero-filled first, so hex shorter than a block leaves trailing zero bytes. Every
// call here passes sixteen digits, one full block.
TCipherBlock Block(const std::string& hex) {
  TCipherBlock block{};
  const auto bytes = FromHex(hex);
  std::copy(bytes.begin(), bytes.end(), block.begin());
  return block;
}

// Each vector is checked in both directions on the same key object. The keys are 8, 4 and 24 bytes
// long, so the constructor is also tested with keys that are not eight bytes.
TEST(Blowfish, MatchesKnownVectorsBothWays) {
  struct Case {
    std::string key, plain, cipher;
  };
  const Case cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"F0E1D2C3", "FEDCBA9876543210", "BE1E639408640F05"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
  };
  for (const Case& c : cases) {
    const TBlowfish blowfish(FromHex(c.key));
    EXPECT_EQ(ToHex(blowfish.Encrypt(Block(c.plain))), c.cipher) << c.key;
    EXPECT_EQ(ToHex(blowfish.Decrypt(Block(c.cipher))), c.plain) << c.key;
  }
}

// Digests are compared as upper-case hex from ToHex, for the empty message and for "abc".
TEST(Ripemd256, MatchesThePublishedDigests) {
  EXPECT_EQ(ToHex(Ripemd256(Bytes(""))),
            "02BA4C4E5F8ECD1877FC52D64D30E37A2D9774FB1E5D026380AE0168E3C5522D");
  EXPECT_EQ(ToHex(Ripemd256(Bytes("abc"))),
            "AFBD6E228B9D8CBBCEF5CA2D03E6DBA10AC0BC7DCBE4680E1E42D2E975459B65");
}

// "f" (one byte) and "foob" (four bytes) each end in two '=', "foobar" (six bytes) needs none, and
// FBFF yields '+' and '/' with one '='.
TEST(Base64, UsesTheStandardAlphabetWithPaddingAndNoLineBreaks) {
  EXPECT_EQ(Base64Encode(Bytes("")), "");
  EXPECT_EQ(Base64Encode(Bytes("f")), "Zg==");
  EXPECT_EQ(Base64Encode(Bytes("foob")), "Zm9vYg==");
  EXPECT_EQ(Base64Encode(Bytes("foobar")), "Zm9vYmFy");
  EXPECT_EQ(Base64Encode(FromHex("FBFF")), "+/8=");
  // 90 bytes is 30 groups of three, giving 120 characters and no padding. Any line break inside
  // that output would make it longer than 120.
  EXPECT_EQ(Base64Encode(std::vector<uint8_t>(90, 0)), std::string(120, 'A'));
}

// The key is 32 bytes (64 hex digits) and the IV is 8 bytes, one block (16 hex digits).
TEST(FirmwareCipher, DerivesItsKeyAndIvFromThePassPhrase) {
  const TFirmwareCipher cipher;
  // The pass phrase's length is pinned, so a change to its text that alters its size fails here
  // before the derived key does.
  EXPECT_EQ(TFirmwareCipher::kPassPhrase.size(), 33u);
  EXPECT_EQ(ToHex(cipher.FirmwareCipherKey()),
            "930472F6456B8F6D304B75BD1A5ADEA41236DDA12206E5821AD6EB649B13C68C");
  EXPECT_EQ(ToHex(cipher.FirmwareIV()), "50ECE004E0FEEB03");
}

// Whole blocks, a partial block alone, and whole blocks followed by a partial one.
struct KnownRecord {
  std::string plain;
  std::string cipher;
};
// In every record the cipher text is as long as the plain text. For example, 9 plain bytes give 18
// hex digits and 43 give 86. The records ":10000000" and ":100000000C…" share their first eight
// plain bytes and also their first eight cipher bytes, so both start from the same IV.
const KnownRecord kKnownRecords[] = {
    {"", ""},
    {"C0", "4508"},
    {"ABCDEFGH", "4D63EE5E86FA65EA"},
    {":10000000", "FA525F03510C8A463A"},
    {"0123456789ABCDEF", "7F934E1FC9231D5E6ACE2DF0C59DC8FC"},
    {":100000000C9446000C9446000C9446000C94460070",
     "FA525F03510C8A461D5AAD7D56AA3645655D43C72D723DCEC4D59E3EAF09C6CE49DEACD5025F1183117107"},
};

// One cipher object is reused for every record, so nothing carried over from an earlier record may
// change the next result.
TEST(FirmwareCipher, DecryptsKnownRecordsToTheirLength) {
  TFirmwareCipher cipher;
  for (const KnownRecord& r : kKnownRecords) {
    EXPECT_EQ(cipher.DecryptRecord(FromHex(r.cipher)), Bytes(r.plain)) << r.plain;
  }
}

// Encryption reuses one object across all the records, just as the decryption test does.
TEST(FirmwareCipher, EncryptsKnownRecords) {
  TFirmwareCipher cipher;
  for (const KnownRecord& r : kKnownRecords) {
    EXPECT_EQ(ToHex(cipher.EncryptRecord(Bytes(r.plain))), r.cipher) << r.plain;
  }
}

// A different record is decrypted between the two encryptions, and the same cipher text is
// decrypted twice. Equal results show that no state carries from one call to the next.
TEST(FirmwareCipher, EveryRecordStartsAfreshFromTheIv) {
  TFirmwareCipher cipher;
  // The line differs from kKnownRecords[5] only in its address and checksum digits, so its second
  // block onward differs from that record.
  const auto line = Bytes(":100010000C9446000C9446000C9446000C94460060");
  const auto first = cipher.EncryptRecord(line);
  cipher.DecryptRecord(FromHex(kKnownRecords[5].cipher));
  EXPECT_EQ(cipher.EncryptRecord(line), first);
  EXPECT_EQ(cipher.DecryptRecord(first), line);
  EXPECT_EQ(cipher.DecryptRecord(first), line);
}

// Lengths 0 to 40 cover the empty record, lengths under one block, exact multiples of 8 and every
// length in between. Each case checks that the length is kept and that the bytes come back. The i
// * 29 + length pattern gives each length different bytes.
TEST(FirmwareCipher, RoundTripsEveryLengthAroundTheBlockSize) {
  TFirmwareCipher cipher;
  for (size_t length = 0; length <= 40; ++length) {
    std::vector<uint8_t> plain(length);
    for (size_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 29 + length);
    const auto encrypted = cipher.EncryptRecord(plain);
    EXPECT_EQ(encrypted.size(), length);
    EXPECT_EQ(cipher.DecryptRecord(encrypted), plain) << length;
  }
}

}  // namespace
}  // namespace rizozu
