/*
 * Keeps the main window's list of programs, builds one entry from a raw slot header, and searches
 * the list. The list owns each entry through a unique_ptr in a vector, and Add, Insert, Delete and
 * Clear keep EntryCount in step with the vector. Find never looks past the smaller of EntryCount
 * and Count(). A header is decoded from fixed byte positions, with each text byte passed through
 * the display filter. Searches compare upper-cased copies when case does not matter, either as a
 * substring or as a whole string.
 */
#include "link/ProgramEntry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/Files.h"

namespace rizozu {

int32_t TProgramEntryList::Add(std::unique_ptr<TProgramEntry> entry) {
  entries_.push_back(std::move(entry));
  ++EntryCount;
  // The returned index is that of the entry just appended, so the first Add to an empty list
  // returns 0.
  return Count() - 1;
}

void TProgramEntryList::Insert(int32_t index, std::unique_ptr<TProgramEntry> entry) {
  // index must lie in 0..Count(); vector insert does no bounds check.
  entries_.insert(entries_.begin() + index, std::move(entry));
  ++EntryCount;
}

void TProgramEntryList::Delete(int32_t index) {
  entries_.erase(entries_.begin() + index);
  --EntryCount;
}

void TProgramEntryList::Clear() {
  entries_.clear();
  EntryCount = 0;
}

namespace {

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// Both strings are taken by value, so upper-casing changes only these copies.
bool Matches(std::string entry_text, std::string text, bool match_case, bool part_of_text) {
  if (!match_case) {
    entry_text = Upper(std::move(entry_text));
    text = Upper(std::move(text));
  }
  return part_of_text ? entry_text.find(text) != std::string::npos : entry_text == text;
}

// Bytes the programmer's display can show; everything else reads as a space.
char DisplayFilter(uint8_t b) {
  const bool kept = b == 0x2D || b == 0x2E || (b >= 0x30 && b <= 0x39) ||
                    (b >= 0x40 && b <= 0x5D) || b == 0x5F || (b >= 0x61 && b <= 0x7D);
  return kept ? static_cast<char>(b) : ' ';
}

std::string FilteredText(const SlotHeaderBytes& header, size_t first, size_t last) {
  std::string text;
  // last is inclusive: bytes 6 to 37 give 32 characters, and bytes 63 to 82 give 20.
  for (size_t i = first; i <= last; ++i) text += DisplayFilter(header[i]);
  return text;
}

}  // namespace

std::string DeviceIdText(const SlotHeaderBytes& header) {
  // Nine chars hold eight hex digits plus the terminator that snprintf writes.
  char id[9];
  std::snprintf(id, sizeof id, "%02X%02X%02X%02X", header[47], header[48], header[49], header[50]);
  return id;
}

TProgramEntry ProgramEntryFromHeader(int32_t page, const SlotHeaderBytes& header,
                                     const std::function<std::string(const std::string&)>& device) {
  const std::string id = DeviceIdText(header);
  // Both words are low byte first: header[0]=0x10 and header[1]=0x02 give a next page of
  // 16+512=528. Byte 2 is skipped here because ParseProgramHeader tests it.
  return TProgramEntry(page, header[0] + 256 * header[1], header[3] + 256 * header[4],
                       FilteredText(header, 6, 37), FilteredText(header, 63, 82),
                       device ? device(id) : id, header);
}

int32_t TProgramEntryList::Find(const std::string& text, FindKind kind, int32_t start, bool forward,
                                bool match_case, bool part_of_text) const {
  // Only the FileName search strips the text to its file-name part; the combined search compares
  // the full text with both fields.
  const std::string file_part = platform::FileNamePart(text);
  // The index steps by one in either direction and stops at -1 or at the bound. A start outside
  // the range returns -1 without testing anything.
  for (int32_t i = start; i >= 0 && i < std::min(EntryCount, Count()); i += forward ? 1 : -1) {
    const TProgramEntry& e = Items(i);
    bool hit = false;
    switch (kind) {
      case FindKind::FileName:
        hit = Matches(e.Filename, file_part, match_case, part_of_text);
        break;
      case FindKind::Description:
        hit = Matches(e.Description, text, match_case, part_of_text);
        break;
      case FindKind::FileNameOrDescription:
        hit = Matches(e.Filename, text, match_case, part_of_text) ||
              Matches(e.Description, text, match_case, part_of_text);
        break;
    }
    if (hit) return i;
  }
  return -1;
}

}  // namespace rizozu
