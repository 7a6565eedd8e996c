#pragma once
// Internal to the hex-file layer: the one digit table, the checksum helper and the output sink
// that every format's reader and writer share.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rizozu::hex {

// Value of a hex digit in either case (a lower-case digit reads as its upper-case form), or
// kNotHex for any other character.
inline constexpr uint8_t kNotHex = 0xFF;
inline constexpr std::array<uint8_t, 256> kDigitValue = [] {
  std::array<uint8_t, 256> t{};
  t.fill(kNotHex);
  for (int c = 0; c < 10; ++c) t[static_cast<size_t>('0' + c)] = static_cast<uint8_t>(c);
  for (int c = 0; c < 6; ++c) {
    t[static_cast<size_t>('A' + c)] = static_cast<uint8_t>(10 + c);
    t[static_cast<size_t>('a' + c)] = static_cast<uint8_t>(10 + c);
  }
  return t;
}();

inline uint8_t Digit(char c) {
  return kDigitValue[static_cast<unsigned char>(c)];
}

#if defined(__SSE2__)
// 16 characters at once: a lane is set where the character is a hex digit in either case.
inline int HexLanes(__m128i c) {
  const auto in = [c](char lo, char hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmplt_epi8(c, _mm_set1_epi8(static_cast<char>(hi + 1))));
  };
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(in('0', '9'), in('A', 'F')), in('a', 'f')));
}
#endif

inline bool AllHex(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
#if defined(__SSE2__)
  for (; n >= 16; p += 16, n -= 16) {
    if (HexLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) != 0xFFFF) return false;
  }
#endif
  unsigned bad = 0;
  for (size_t i = 0; i < n; ++i) bad |= Digit(p[i]);
  return (bad & 0xF0U) == 0;  // every digit value is below 16
}

// The byte whose two digits start at `at`; the digits must have been checked.
inline uint8_t ByteAt(std::string_view text, size_t at) {
  return static_cast<uint8_t>((Digit(text[at]) << 4) | Digit(text[at + 1]));
}

// Decodes `count` bytes from the digit pairs starting at `at`; the digits must have been
// checked. Whole-unit files are mostly 16-byte records, so 16 bytes go at once where they can.
inline void DecodeBytes(std::string_view text, size_t at, size_t count, uint8_t* out) {
  const char* p = text.data() + at;
  size_t i = 0;
#if defined(__SSE2__)
  // A checked digit's value is its low four bits, plus 9 for a letter in either case.
  const auto values = [](__m128i c) {
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('9')), _mm_set1_epi8(9));
    return _mm_add_epi8(_mm_and_si128(c, _mm_set1_epi8(0x0F)), letters);
  };
  // Each 16-bit lane holds one pair, high digit first: (first << 4) | second.
  const auto pairs = [](__m128i v) {
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), 4),
                        _mm_srli_epi16(v, 8));
  };
  for (; i + 16 <= count; i += 16, p += 32) {
    const __m128i a = pairs(values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    const __m128i b = pairs(values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
#endif
  for (; i < count; ++i, p += 2) {
    out[i] = static_cast<uint8_t>((Digit(p[0]) << 4) | Digit(p[1]));
  }
}

// The sum of `count` bytes.
inline uint32_t ByteSum(const uint8_t* bytes, size_t count) {
  uint32_t sum = 0;
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16) {
    const __m128i s = _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)),
                                   _mm_setzero_si128());
    sum += static_cast<uint32_t>(_mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4));
  }
#endif
  for (; i < count; ++i) sum += bytes[i];
  return sum;
}

// The value of `digits` hex digits starting at `at`, most significant first.
inline uint64_t NumberAt(std::string_view text, size_t at, size_t digits) {
  uint64_t value = 0;
  for (size_t i = 0; i < digits; ++i) value = (value << 4) | Digit(text[at + i]);
  return value;
}

// The checksums of every format: Intel's two's complement and the S-record one's complement
// of the byte sum, and the Tektronix sum of digit values. Readers check with it; writers get it
// from the record they write (TextSink::Record).
class Checksum {
 public:
  void AddByte(uint8_t b) { sum_ += b; }
  void AddBytes(const uint8_t* bytes, size_t count) { sum_ += ByteSum(bytes, count); }
  // Adds the digit values of both nibbles, as the Tektronix formats sum their text.
  void AddNibbles(uint8_t b) { sum_ += static_cast<uint32_t>(b >> 4) + (b & 0xFU); }
  void AddDigits(std::string_view digits) {
    for (char c : digits) sum_ += Digit(c);
  }
  uint8_t TwosComplement() const { return static_cast<uint8_t>(0U - sum_); }
  uint8_t OnesComplement() const { return static_cast<uint8_t>(~sum_); }
  uint8_t Sum() const { return static_cast<uint8_t>(sum_); }
  void Reset() { sum_ = 0; }

 private:
  uint32_t sum_ = 0;
};

// What a record's checksum counts: its bytes (Intel HEX, S-records) or the values of its digits
// (the Tektronix formats).
enum class SumOf { kBytes, kDigits };

// Upper-case digit pairs for every byte value.
inline constexpr std::array<char, 512> kHexPairs = [] {
  std::array<char, 512> t{};
  constexpr char digits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < 256; ++i) {
    t[2 * i] = digits[i >> 4];
    t[2 * i + 1] = digits[i & 0xF];
  }
  return t;
}();

// One growing text buffer written through a raw cursor: a writer asks for room for a whole
// record, fills it and moves on, so no line costs an allocation and nothing is filled twice.
class TextSink {
 public:
  explicit TextSink(size_t expected)
      : text_(new char[std::max<size_t>(expected, 64)]),
        capacity_(std::max<size_t>(expected, 64)) {}

  char* Room(size_t n) {
    if (capacity_ - used_ < n) {
      const size_t grown = std::max(capacity_ * 2, used_ + n);
      std::unique_ptr<char[]> bigger(new char[grown]);
      std::memcpy(bigger.get(), text_.get(), used_);
      text_ = std::move(bigger);
      capacity_ = grown;
    }
    return text_.get() + used_;
  }
  void Done(char* cursor) { used_ = static_cast<size_t>(cursor - text_.get()); }
  std::string_view View() const { return {text_.get(), used_}; }

  // One record written straight into the buffer. Everything a record's checksum covers goes
  // through Byte, Bytes, Number or Digit and is summed as it is written; Text and Char are not.
  template <SumOf kSum>
  class Record {
   public:
    explicit Record(char* at) : p_(at) {}

    void Char(char c) { *p_++ = c; }
    void Text(std::string_view text) {
      std::memcpy(p_, text.data(), text.size());
      p_ += text.size();
    }
    void Byte(uint8_t b) {
      Put(b);
      Add(b);
    }
    void Bytes(const uint8_t* bytes, size_t count) {
      p_ = PutBytes(p_, bytes, count);
      if constexpr (kSum == SumOf::kBytes) {
        sum_.AddBytes(bytes, count);
      } else {
        for (size_t i = 0; i < count; ++i) sum_.AddNibbles(bytes[i]);
      }
    }
    // `digits` upper-case digits of value, most significant first; summed as its bytes (an
    // even number of digits) or as its digits.
    void Number(uint64_t value, int digits) {
      for (int i = digits - 1; i >= 0; --i) {
        const auto digit = static_cast<unsigned>((value >> (4 * (digits - 1 - i))) & 0xFU);
        p_[i] = kHexPairs[2U * digit + 1];
        if constexpr (kSum == SumOf::kDigits) sum_.AddByte(static_cast<uint8_t>(digit));
      }
      if constexpr (kSum == SumOf::kBytes) {
        for (int i = 0; i < digits / 2; ++i) sum_.AddByte(static_cast<uint8_t>(value >> (8 * i)));
      }
      p_ += digits;
    }
    void Digit(unsigned value) { Number(value, 1); }
    // Writes a checksum the sum does not cover and starts a fresh sum after it.
    void Checksum(uint8_t value) {
      Put(value);
      sum_.Reset();
    }
    // Leaves room for a checksum that is only known once the rest of the record is written.
    char* Hole() {
      char* at = p_;
      p_ += 2;
      return at;
    }
    static void Fill(char* hole, uint8_t value) {
      hole[0] = kHexPairs[2U * value];
      hole[1] = kHexPairs[2U * value + 1];
    }

    uint8_t Sum() const { return sum_.Sum(); }
    uint8_t TwosComplement() const { return sum_.TwosComplement(); }
    uint8_t OnesComplement() const { return sum_.OnesComplement(); }
    char* Cursor() const { return p_; }

   private:
    void Put(uint8_t b) {
      p_[0] = kHexPairs[2U * b];
      p_[1] = kHexPairs[2U * b + 1];
      p_ += 2;
    }
    void Add(uint8_t b) {
      if constexpr (kSum == SumOf::kBytes) {
        sum_.AddByte(b);
      } else {
        sum_.AddNibbles(b);
      }
    }

    char* p_;
    hex::Checksum sum_;
  };

  // Room for a line of up to `n` characters; End() takes it, CR LF appended.
  template <SumOf kSum>
  Record<kSum> Line(size_t n) {
    return Record<kSum>(Room(n + 2));
  }
  template <SumOf kSum>
  void End(const Record<kSum>& record) {
    char* p = record.Cursor();
    p[0] = '\r';
    p[1] = '\n';
    Done(p + 2);
  }
  // A line of fixed text.
  void TextLine(std::string_view text) {
    auto line = Line<SumOf::kBytes>(text.size());
    line.Text(text);
    End(line);
  }
  // Raw bytes, for the binary image.
  void Raw(const uint8_t* bytes, size_t count) {
    char* p = Room(count);
    if (count > 0) std::memcpy(p, bytes, count);
    Done(p + count);
  }

  // Two upper-case digits per byte.
  static char* PutBytes(char* p, const uint8_t* bytes, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    const auto digits = [](__m128i nibbles) {
      const __m128i letters =
          _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '0' - 10));
      return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
    };
    for (; i + 16 <= count; i += 16) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      const __m128i high = _mm_and_si128(_mm_srli_epi16(b, 4), _mm_set1_epi8(0x0F));
      const __m128i low = _mm_and_si128(b, _mm_set1_epi8(0x0F));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), digits(_mm_unpacklo_epi8(high, low)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), digits(_mm_unpackhi_epi8(high, low)));
      p += 32;
    }
#endif
    for (; i < count; ++i) {
      p[0] = kHexPairs[2U * bytes[i]];
      p[1] = kHexPairs[2U * bytes[i] + 1];
      p += 2;
    }
    return p;
  }

 private:
  std::unique_ptr<char[]> text_;
  size_t capacity_;
  size_t used_ = 0;
};

}  // namespace rizozu::hex
