#pragma once
// Internal to the hex-file layer: one detector, one reader and one writer per format. The Intel
// HEX reader checks each line as it reads it; the others run only on lines their detector
// accepted, so they read digits without checking them again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <span>
#include <string_view>

#include "image/FileLoader.h"
#include "image/HexText.h"
#include "image/Hexlist2.h"

namespace rizozu::hex {

// The lines of a file, taken either from views the caller split or straight from the file's
// text (split as they are read, so a whole-unit file needs no table of lines). Copies restart
// from where the original stood.
class LineSource {
 public:
  explicit LineSource(std::span<const std::string_view> lines) : lines_(lines), split_(true) {}
  explicit LineSource(std::string_view text) : text_(text), split_(false) {}

  // The next line; false after the last. A lone CR, a lone LF and CR LF each end a line.
  bool Next(std::string_view& line) {
    if (split_) {
      if (index_ >= lines_.size()) return false;
      line = lines_[index_++];
      return true;
    }
    const size_t n = text_.size();
    if (pos_ >= n) return false;
    const char* base = text_.data();
    const size_t end = LineEnd(base, pos_, n);
    ++index_;
    line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (end < n && base[end] == '\r' && pos_ < n && base[pos_] == '\n') ++pos_;  // CR LF
    return true;
  }
  // The first CR or LF at or after `from`, or `n`.
  static size_t LineEnd(const char* base, size_t from, size_t n) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (from + 16 <= n) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + from));
      const int hits =
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)));
      if (hits != 0) return from + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
      from += 16;
    }
#endif
    while (from < n && base[from] != '\r' && base[from] != '\n') ++from;
    return from;
  }

  // A quick way through text whose lines tell their own length: the text from the next line
  // on (false when lines were given split, or at the end), and Take() to hand out its first
  // `length` characters as the next line. The caller makes sure they hold no line end.
  bool PeekRest(std::string_view& rest) const {
    if (split_ || pos_ >= text_.size()) return false;
    rest = text_.substr(pos_);
    return true;
  }
  bool Take(size_t length, std::string_view& line) {
    const size_t end = pos_ + length;
    const size_t n = text_.size();
    const char* base = text_.data();
    if (end > n || (end < n && base[end] != '\r' && base[end] != '\n')) return false;
    ++index_;
    line = text_.substr(pos_, length);
    pos_ = end + 1;
    if (end < n && base[end] == '\r' && pos_ < n && base[pos_] == '\n') ++pos_;  // CR LF
    return true;
  }

  // Lines handed out so far.
  size_t Index() const {
    return index_;
  }

 private:
  std::span<const std::string_view> lines_;
  std::string_view text_;
  size_t index_ = 0;
  size_t pos_ = 0;
  bool split_;
};

using Lines = LineSource;

struct Detection {
  int code = 0;
  size_t scanned = 0;   // lines looked at: all of them, or up to the end record that stopped it
  size_t failedAt = 0;  // the line that fits no record of the format, counted from 1; 0 for none
};

// Each format's detector, reader and writer, gathered in the one table of formats
// (TFileLoader::Formats()). A reader takes the lines from where the caller stands and leaves
// them at the line it stopped on, so a failure can name that line. It returns false when a
// line is no record of its format (only the Intel HEX reader, which checks while it reads, can
// say so); an address outside the image raises the image's range error.

Detection DetectIntelHex(Lines lines, const TLoadOptions& options);
bool ReadIntelHex(THexList& list, Lines& lines, size_t checked, const TLoadOptions& options);
void WriteIntelHex(const THexList& list, int code, TextSink& out);

Detection DetectSRecord(Lines lines, const TLoadOptions& options);
bool ReadSRecord(THexList& list, Lines& lines, size_t checked, const TLoadOptions& options);
void WriteSRecord(const THexList& list, int code, TextSink& out);
void WriteBinary(const THexList& list, int code, TextSink& out);

Detection DetectExtendedTektronix(Lines lines, const TLoadOptions& options);
bool ReadExtendedTektronix(THexList& list, Lines& lines, size_t checked,
                           const TLoadOptions& options);
void WriteExtendedTektronix(const THexList& list, int code, TextSink& out);

Detection DetectTektronix(Lines lines, const TLoadOptions& options);
bool ReadTektronix(THexList& list, Lines& lines, size_t checked, const TLoadOptions& options);
void WriteTektronix(const THexList& list, int code, TextSink& out);

Detection DetectListing(Lines lines, const TLoadOptions& options);
bool ReadWordListing(THexList& list, Lines& lines, size_t checked, const TLoadOptions& options);
bool ReadByteListing(THexList& list, Lines& lines, size_t checked, const TLoadOptions& options);
void WriteWordListing(const THexList& list, int code, TextSink& out);
void WriteByteListing(const THexList& list, int code, TextSink& out);

// The writers' walk: 16-byte lines from 0 to `lastLine`, calling visit(lineAddress, bytes,
// used) where `used` counts the bytes up to the last one that is not 0xFF (0 for an erased
// line). A line reaching past the image raises the image's range error, as reading it would.
template <class Visit>
void WalkLines(const THexList& list, int64_t lastLine, Visit&& visit) {
  if (lastLine < 0) return;
  const uint64_t end = (static_cast<uint64_t>(lastLine) + 1) * 16;
  if (end > list.Size()) throw EISPException(THexList::GetValueRangeMessage(list.Size()));
  const uint8_t* base = list.Values().data();
  for (uint64_t line = 0; line <= static_cast<uint64_t>(lastLine); ++line) {
    const uint8_t* bytes = base + line * 16;
    unsigned used = 16;
    while (used > 0 && bytes[used - 1] == 0xFF) --used;
    visit(static_cast<uint32_t>(line * 16), bytes, used);
  }
}

// The line holding the last used byte; -1 for an erased image.
inline int64_t LastUsedLine(const THexList& list) {
  const int64_t last = list.LastUsedAddress();
  return last < 0 ? -1 : last / 16;
}

// Raised by a writer when an address does not fit the format's address field.
[[noreturn]] void AddressDoesNotFit(uint64_t address, std::string_view format);

}  // namespace rizozu::hex
