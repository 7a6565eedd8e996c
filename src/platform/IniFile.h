#pragma once
// INI files as the product has always read them: names without regard to case, sections in
// file order, integers in decimal or with $ / 0x for hexadecimal, and a missing or unusable
// value giving the caller's default. Writing changes a key in place and keeps the rest.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rizozu::platform {

class IniFile {
 public:
  IniFile();
  ~IniFile();
  IniFile(IniFile&&) noexcept;
  IniFile& operator=(IniFile&&) noexcept;

  // Loads a file; false when it cannot be read (the object then holds no sections).
  bool Load(const std::string& path);
  void LoadText(std::string_view text);
  // Writes through a temporary file renamed into place.
  bool Save(const std::string& path) const;
  std::string Text() const;

  bool HasKey(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  int64_t ReadInteger(std::string_view section, std::string_view key, int64_t fallback) const;
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int64_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  std::vector<std::string> Sections() const;                      // in file order
  std::vector<std::string> Keys(std::string_view section) const;  // in file order

  // "123", "-5", "$C1", "0xC1"; nullopt when the text is no such number.
  static std::optional<int64_t> ParseInteger(std::string_view text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rizozu::platform
