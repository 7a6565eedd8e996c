#pragma once
// One program read from the programmer's chain of slot headers, and the list the main window keeps.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rizozu {

constexpr size_t kSlotHeaderSize = 160;
using SlotHeaderBytes = std::array<uint8_t, kSlotHeaderSize>;

class TProgramEntry {
 public:
  TProgramEntry(int32_t start_page, int32_t next_page, int32_t page_count, std::string description,
                std::string filename, std::string device, const SlotHeaderBytes& header)
      : StartPage(start_page),
        NextPage(next_page),
        PageCount(page_count),
        Description(std::move(description)),
        Filename(std::move(filename)),
        Device(std::move(device)),
        Header(header) {}

  void SetStartPage(int32_t page) { StartPage = page; }
  void SetNextPage(int32_t page) { NextPage = page; }
  void SetPageCount(int32_t count) { PageCount = count; }

  int32_t StartPage;
  int32_t NextPage;
  int32_t PageCount;
  std::string Description;
  std::string Filename;
  std::string Device;
  SlotHeaderBytes Header;
};

// The device identity word of a header (bytes 47 to 50) as eight upper-case hex digits.
std::string DeviceIdText(const SlotHeaderBytes& header);
// The entry a header read from `page` gives, its text fields through the display's filter and
// its device named by `device` (the identity text itself when there is no look-up). Whether the
// header is valid is the caller's test.
TProgramEntry ProgramEntryFromHeader(int32_t page, const SlotHeaderBytes& header,
                                     const std::function<std::string(const std::string&)>& device);

// What Find compares the search text with.
enum class FindKind { FileName = 1, Description = 2, FileNameOrDescription = 3 };

class TProgramEntryList {
 public:
  int32_t Add(std::unique_ptr<TProgramEntry> entry);
  void Insert(int32_t index, std::unique_ptr<TProgramEntry> entry);
  void Delete(int32_t index);
  void Clear();
  TProgramEntry& Items(int32_t index) { return *entries_.at(static_cast<size_t>(index)); }
  const TProgramEntry& Items(int32_t index) const {
    return *entries_.at(static_cast<size_t>(index));
  }
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }

  // Index of the first matching entry from `start` on (backwards when !forward), or -1.
  int32_t Find(const std::string& text, FindKind kind, int32_t start, bool forward, bool match_case,
               bool part_of_text) const;

  int32_t SelectedIndex = 0;
  int32_t EntryCount = 0;

 private:
  std::vector<std::unique_ptr<TProgramEntry>> entries_;
};

}  // namespace rizozu
