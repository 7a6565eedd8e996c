/*
 * Reads and writes the .upd firmware file. Each record line is the hexadecimal text of one
 * TFirmwareCipher record, and the first line is checked against a digest of the others before
 * anything is decrypted. Decoding reads the file, checks the integrity line, and turns each record
 * from hex into bytes and decrypts it. It then requires the first plain line to be the expected
 * version text and drops that line. Encoding runs the same steps in reverse: it puts the version
 * record first and computes the integrity line over the finished hex records.
 */
#include "firmware/FirmwareFile.h"

#include <optional>
#include <span>
#include <string_view>

#include "firmware/FirmwareCipher.h"
#include "image/FileLoader.h"
#include "image/HexText.h"
#include "platform/Files.h"

namespace rizozu {

namespace {

std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Two digits per byte, high digit first; nullopt for anything else.
std::optional<std::vector<uint8_t>> HexToBytes(std::string_view text) {
  // An odd length or any non-hex character rejects the record; empty text gives zero bytes.
  if (text.size() % 2 != 0 || !hex::AllHex(text)) return std::nullopt;
  std::vector<uint8_t> bytes(text.size() / 2);
  hex::DecodeBytes(text, 0, bytes.size(), bytes.data());
  return bytes;
}

std::string HexPair(uint8_t b) {
  return {hex::kHexPairs[2 * size_t{b}], hex::kHexPairs[2 * size_t{b} + 1]};
}

std::string BytesToHex(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  // Byte b's two digits start at index 2 * b of kHexPairs, so one append writes both.
  for (uint8_t b : bytes) text.append(&hex::kHexPairs[2 * size_t{b}], 2);
  return text;
}

// Base64 of the RIPEMD-256 digest of the lines, each followed by CR LF.
template <typename Lines>
std::string IntegrityLine(const Lines& lines) {
  std::string joined;
  for (const auto& line : lines) {
    joined += line;
    // Every line is followed by CR LF, the last one too, so the digest does not depend on how the
    // stored file ends its lines.
    joined += "\r\n";
  }
  return Base64Encode(Ripemd256(Bytes(joined)));
}

}  // namespace

std::string FirmwareVersionText(uint8_t version) {
  return HexPair(version);
}

std::vector<std::string> DecodeFirmwareFile(const std::string& fileName, uint8_t expectedVersion) {
  std::string text;
  if (!platform::ReadWholeFile(fileName, text)) {
    throw EISPException1("Firmware file not found\r" + fileName + "\rClosing...");
  }
  return DecodeFirmwareText(text, fileName, expectedVersion);
}

std::vector<std::string> DecodeFirmwareText(std::string_view text, const std::string& fileName,
                                            uint8_t expectedVersion) {
  // Built once, so every corruption path throws the same message.
  const EISPException1 corrupted("Firmware file Corrupted\r" + fileName + "\rClosing...");
  TFirmwareCipher cipher;
  const THexLines lines = TFileLoader::SplitLines(text);
  if (lines.empty()) throw corrupted;
  // Every line after the integrity line. A file holding only that line leaves this empty, and it
  // fails the version check below instead.
  const std::span<const std::string_view> records(lines.begin() + 1, lines.end());
  if (IntegrityLine(records) != lines.front()) throw corrupted;

  std::vector<std::string> plain;
  plain.reserve(records.size());
  for (std::string_view record : records) {
    const auto bytes = HexToBytes(record);
    if (!bytes) throw corrupted;
    plain.push_back(Text(cipher.DecryptRecord(*bytes)));
  }
  // Example: version 0x80 needs the first record to decrypt to exactly "80".
  if (plain.empty() || plain.front() != FirmwareVersionText(expectedVersion)) {
    throw EISPException1("Firmware File version is incorrect\rClosing...");
  }
  // Drops the version line so that only the flash image lines are returned.
  plain.erase(plain.begin());
  return plain;
}

std::string EncodeFirmwareFile(uint8_t version, const std::vector<std::string>& hexLines) {
  TFirmwareCipher cipher;
  std::vector<std::string> records;
  records.reserve(hexLines.size() + 1);
  // The version record goes first, because decoding looks for it directly after the integrity
  // line.
  records.push_back(BytesToHex(cipher.EncryptRecord(Bytes(FirmwareVersionText(version)))));
  for (const std::string& line : hexLines) {
    records.push_back(BytesToHex(cipher.EncryptRecord(Bytes(line))));
  }
  // The digest covers the hex records as they are written, so it can only be computed once all of
  // them are encrypted.
  std::string file = IntegrityLine(records) + "\r\n";
  for (const std::string& record : records) file += record + "\r\n";
  return file;
}

}  // namespace rizozu
