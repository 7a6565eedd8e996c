/*
 * Wraps a SimpleIni document behind IniFile's pimpl, so the header never names the library. Text
 * comes in through Load or LoadText, is read and changed by section and key, and goes out through
 * Text or Save. Numbers are parsed here rather than by the library, so every numeric read goes
 * through ParseInteger and falls back on the caller's default.
 */
#define SI_IMPLEMENTATION
#define SI_NO_CONVERSION
#include "platform/IniFile.h"

#include <SimpleIni.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/Files.h"

namespace rizozu::platform {

struct IniFile::Impl {
  // With single-key parsing, writing a key that already exists replaces its value instead of
  // adding a second entry.
  CSimpleIniA ini{/*isUtf8=*/false, /*multiKey=*/false, /*multiLine=*/false};
  // Written lines come out as key=value, with no spaces around the equals sign.
  Impl() { ini.SetSpaces(false); }
};

IniFile::IniFile() : impl_(std::make_unique<Impl>()) {}
IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

bool IniFile::Load(const std::string& path) {
  std::string text;
  // The reset comes before the read, so a file that cannot be read leaves the object empty rather
  // than holding the previous document.
  impl_->ini.Reset();
  if (!ReadWholeFile(path, text)) return false;
  LoadText(text);
  return true;
}

void IniFile::LoadText(std::string_view text) {
  impl_->ini.Reset();
  impl_->ini.LoadData(text.data(), text.size());
}

std::string IniFile::Text() const {
  std::string out;
  impl_->ini.Save(out);
  return out;
}

bool IniFile::Save(const std::string& path) const {
  return WriteFileAtomically(path, Text());
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
  return impl_->ini.GetValue(std::string(section).c_str(), std::string(key).c_str(), nullptr) !=
         nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
  const char* v =
      impl_->ini.GetValue(std::string(section).c_str(), std::string(key).c_str(), nullptr);
  return v ? std::string(v) : std::string(fallback);
}

// Example: " -$C1 " is trimmed to "-$C1", the sign and $ are taken off, and "C1" in base 16 gives
// 193, returned as -193. Leftover characters, as in "12abc", or a magnitude beyond int64_t give
// nullopt.
std::optional<int64_t> IniFile::ParseInteger(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

int64_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                             int64_t fallback) const {
  // A missing key reads as empty text, which ParseInteger rejects, so a missing value and an
  // unparsable one both give the fallback.
  return ParseInteger(ReadString(section, key, "")).value_or(fallback);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  // Any nonzero number reads as true, while text that is no number, such as "yes", gives the
  // fallback.
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  impl_->ini.SetValue(std::string(section).c_str(), std::string(key).c_str(),
                      std::string(value).c_str());
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

namespace {
std::vector<std::string> InFileOrder(CSimpleIniA::TNamesDepend names) {
  // The sort uses the library's load order, so keys added by Write calls after loading come after
  // those read from the text.
  names.sort(CSimpleIniA::Entry::LoadOrder());
  std::vector<std::string> out;
  for (const auto& n : names) out.emplace_back(n.pItem);
  return out;
}
}  // namespace

std::vector<std::string> IniFile::Sections() const {
  CSimpleIniA::TNamesDepend names;
  impl_->ini.GetAllSections(names);
  return InFileOrder(names);
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  CSimpleIniA::TNamesDepend names;
  impl_->ini.GetAllKeys(std::string(section).c_str(), names);
  return InFileOrder(names);
}

}  // namespace rizozu::platform
