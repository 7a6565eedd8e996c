// Reading the choice of a virtual programmer.
#include <stdexcept>
#include <string_view>
#include <vector>

#include "virtual/VirtualOptions.h"

namespace rizozu::virt {
namespace {

// Turns a virtual dongle choice string into VirtualOptions. ParseVirtualOptions strips an optional
// "virtual:" prefix and splits the rest on commas with Split. It reads the first part as the
// programmer type and every later part as key=value. Numeric values go through ParseNumber or
// ParseHexByte, and each '+'-joined name in a fault= value goes to AddFault, which either sets a
// flag through a table or records a numbered fault. Every error goes through Bad, which throws
// std::invalid_argument carrying the whole choice, so parsing stops at the first wrong part and
// returns nothing.
[[noreturn]] void Bad(const std::string& choice, const std::string& what) {
  throw std::invalid_argument("virtual dongle \"" + choice + "\": " + what);
}

// Empty parts are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty part, so
// the result is never empty. A length of npos makes substr take the rest of the text.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Only plain digits are accepted, with no sign or prefix and at most 10 characters. The limit is
// checked after each digit, which keeps the value at most limit before the next multiply, so with
// the callers' limits (0xFF, 100000, 0xFFFFFF) it cannot wrap. For example, "300" with limit 255
// fails on its third digit.
std::optional<uint32_t> ParseNumber(std::string_view text, int base, uint32_t limit) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    if (value > limit) return std::nullopt;
  }
  return value;
}

// Takes "0x", "0X" or "$" followed by one or two hex digits. "$1F" gives 0x1F, while "0x100" fails
// on length and "0x" alone fails as empty.
std::optional<uint8_t> ParseHexByte(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
  } else if (text.starts_with("$")) {
    text.remove_prefix(1);
  }
  if (text.size() > 2) return std::nullopt;
  auto value = ParseNumber(text, 16, 0xFF);
  if (!value) return std::nullopt;
  return static_cast<uint8_t>(*value);
}

// Splits "NAME@N" at the first '@' into a base name and a decimal number up to 0xFFFFFF. A name
// with '@' but no valid number is an error.
void AddFault(const std::string& choice, std::string_view name, Faults& faults) {
  std::string_view base = name;
  std::optional<uint32_t> number;
  if (size_t at = name.find('@'); at != std::string_view::npos) {
    base = name.substr(0, at);
    number = ParseNumber(name.substr(at + 1), 10, 0xFFFFFF);
    if (!number) Bad(choice, "fault \"" + std::string(name) + "\" needs a page or step number");
  }
  // Each entry points at a bool member of Faults, so one loop sets whichever flag the name picks.
  struct Flag {
    std::string_view name;
    bool Faults::*field;
  };
  static constexpr Flag kFlags[] = {
      {"no-usb", &Faults::no_usb},
      {"no-dongle", &Faults::no_dongle},
      {"wrong-serial", &Faults::wrong_serial},
      {"no-permission", &Faults::no_permission},
      {"no-handshake", &Faults::no_handshake},
      {"flat-battery", &Faults::flat_battery},
      {"no-firmware", &Faults::no_firmware},
      {"binary-refused", &Faults::binary_refused},
      {"no-c", &Faults::no_c},
      {"swap", &Faults::swap},
      {"echo-once", &Faults::echo_once},
      {"wrong-signature", &Faults::wrong_signature},
      {"endless-busy", &Faults::endless_busy},
  };
  // Flags take no number, so a name such as "swap@1" skips the table and ends in the unknown-fault
  // error.
  if (!number) {
    for (const Flag& flag : kFlags) {
      if (flag.name == base) {
        faults.*flag.field = true;
        return;
      }
    }
  }
  // value_or(0) makes bare "no-version" the same as "no-version@0". A later occurrence overwrites
  // an earlier one.
  if (base == "no-version") {
    faults.no_version_from = number.value_or(0);
    return;
  }
  // Bare "verify" means byte 0, and "verify@A" reads A in decimal, not hex.
  if (base == "verify") {
    faults.weak_flash_byte = number.value_or(0);
    return;
  }
  // Pages and steps collect in sets, so a repeat such as "read@3+read@3" adds nothing. read, write
  // and erase without a number fall through to the unknown-fault error.
  if (number && base == "read") {
    faults.read_pages.insert(*number);
    return;
  }
  if (number && base == "write") {
    faults.write_pages.insert(*number);
    return;
  }
  if (number && base == "erase") {
    faults.erase_steps.insert(*number);
    return;
  }
  Bad(choice, "unknown fault \"" + std::string(name) +
                  "\" (no-usb, no-dongle, wrong-serial, no-permission, no-handshake, flat-battery, "
                  "no-firmware, "
                  "no-version, no-version@N, read@N, write@N, erase@N, no-c, binary-refused, swap, "
                  "verify, verify@A, echo-once, wrong-signature, endless-busy)");
}

}  // namespace

// Keys may repeat: a later scalar key overwrites an earlier one, while fault= names accumulate.
VirtualOptions ParseVirtualOptions(const std::string& choice) {
  std::string_view text = choice;
  if (text.starts_with("virtual:")) text.remove_prefix(8);
  std::vector<std::string_view> parts = Split(text, ',');
  VirtualOptions options;
  // parts[0] always exists because Split never returns an empty vector. "virtual:" alone gives an
  // empty type and fails here.
  if (parts[0] == "single") {
    options.kind = ProgrammerKind::kSingle;
  } else if (parts[0] == "8way") {
    options.kind = ProgrammerKind::kEightWay;
  } else if (parts[0] == "portable") {
    options.kind = ProgrammerKind::kPortable;
  } else {
    Bad(choice,
        "unknown programmer type \"" + std::string(parts[0]) + "\" (single, 8way or portable)");
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    size_t equals = part.find('=');
    // A trailing or doubled comma yields an empty part, which has no '=' and fails here.
    if (equals == std::string_view::npos) {
      Bad(choice, "\"" + std::string(part) + "\" is not key=value");
    }
    std::string_view key = part.substr(0, equals);
    std::string_view value = part.substr(equals + 1);
    // Only state, image and fault use this check. version and id reject an empty value through
    // ParseHexByte, and binary and clock reject it through their fixed words.
    auto need_value = [&] {
      if (value.empty()) Bad(choice, std::string(key) + "= needs a value");
    };
    if (key == "version" || key == "id") {
      auto byte = ParseHexByte(value);
      if (!byte) Bad(choice, std::string(key) + "=" + std::string(value) + " is not a hex byte");
      (key == "version" ? options.version : options.dataflash_device) = *byte;
    } else if (key == "binary") {
      if (value != "0" && value != "1") Bad(choice, "binary= takes 0 or 1");
      options.binary = value == "1";
    } else if (key == "busy") {
      // Decimal count of busy bytes, from 0 to 100000.
      auto count = ParseNumber(value, 10, 100000);
      if (!count) Bad(choice, "busy= takes a count from 0 to 100000");
      options.busy = *count;
    } else if (key == "state") {
      need_value();
      options.state_dir = value;
    } else if (key == "image") {
      need_value();
      options.image_file = value;
    } else if (key == "clock") {
      if (value != "virtual" && value != "real") Bad(choice, "clock= takes virtual or real");
      options.virtual_clock = value == "virtual";
    } else if (key == "fault") {
      need_value();
      for (std::string_view name : Split(value, '+')) AddFault(choice, name, options.faults);
    } else {
      Bad(choice, "unknown key \"" + std::string(key) +
                      "\" (version, id, binary, busy, state, image, clock, fault)");
    }
  }
  return options;
}

}  // namespace rizozu::virt
