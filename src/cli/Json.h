/*
 * Builds the small JSON texts that the --json outputs print. JsonString quotes and escapes a
 * string, JsonObject appends fields in the order they are added, and JsonArray joins items that
 * are already formatted. Raw and JsonArray insert their values as given, so callers must format
 * them first.
 */
#pragma once
// The little JSON the --json outputs need: strings escaped, objects written field by field.
#include <cstdio>
#include <string>
#include <vector>

namespace rizozu::cli {

inline std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// {"a": 1, "b": "x"}: fields added in order.
class JsonObject {
 public:
  JsonObject& Raw(const std::string& key, const std::string& value) {
    text_ += (text_.empty() ? "{" : ", ") + JsonString(key) + ": " + value;
    return *this;
  }
  JsonObject& Text(const std::string& key, const std::string& value) {
    return Raw(key, JsonString(value));
  }
  JsonObject& Number(const std::string& key, long long value) {
    return Raw(key, std::to_string(value));
  }
  JsonObject& Bool(const std::string& key, bool value) {
    return Raw(key, value ? "true" : "false");
  }
  std::string Str() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  std::string text_;
};

inline std::string JsonArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out + "]";
}

}  // namespace rizozu::cli
