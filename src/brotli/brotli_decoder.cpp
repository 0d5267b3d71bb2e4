/*
 * Decodes a Brotli stream into bytes and returns std::nullopt for any stream it finds malformed.
 * BitReader hands out bits least significant first; PrefixCode rebuilds canonical codes from the
 * code lengths that read_prefix_code parses; BlockSwitch tracks which block type applies to
 * literals, to commands and to distances. Decoder reads the window size and then meta-blocks until
 * the last one, expanding each compressed block as insert-and-copy commands against its growing
 * output, the ring of recent distances and the static dictionary. Every malformed case throws
 * Malformed from deep inside, and brotli_decode turns it into an empty optional.
 */
#include "brotli/brotli_decoder.hpp"

#include <algorithm>
#include <array>

#include "brotli/static_dictionary.hpp"
#include "brotli/word_transforms.hpp"

namespace vb::brotli {
namespace {

// Raised anywhere inside the decoder and caught at its boundary: every malformed case ends the same
// way.
struct Malformed {};

// Throwing lets the nested readers skip error checks; brotli_decode's catch is where every throw
// lands.
[[noreturn]] void malformed() {
  throw Malformed{};
}

class BitReader {
 public:
  // The reader only views the bytes, so the span's memory must outlive it.
  explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}

  // Up to 24 bits, least significant first.
  std::uint32_t read(unsigned count) {
    // Whole bytes are loaded above the held bits until count bits are present; with at most 24
    // requested, bits_ holds at most 31 bits.
    while (held_ < count) {
      // Running out of input in the middle of a read is malformed; it is never filled with zeros.
      if (next_ >= data_.size()) malformed();
      bits_ |= std::uint64_t{data_[next_++]} << held_;
      held_ += 8;
    }
    // E.g. with held bits 1011, read(2) returns 11 and leaves 10.
    const auto value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << count) - 1));
    bits_ >>= count;
    held_ -= count;
    return value;
  }

  // The rest of the current byte must be zero padding.
  void align_to_byte() {
    // After any read held_ is below 8, so this reads exactly what is left of the last loaded byte,
    // and any set bit is malformed.
    if (read(held_ % 8) != 0) malformed();
  }

  // True only when every byte has been loaded and every bit consumed.
  bool exhausted() const { return held_ == 0 && next_ == data_.size(); }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t next_ = 0;
  std::uint64_t bits_ = 0;
  unsigned held_ = 0;
};

constexpr unsigned kMaxCodeLength = 15;

// A canonical prefix code, decoded one bit at a time from the shortest length up.
class PrefixCode {
 public:
  // A one-symbol code uses no bits: decode returns the symbol without reading.
  static PrefixCode single(std::uint16_t symbol) {
    PrefixCode code;
    code.symbols_.push_back(symbol);
    code.single_ = true;
    return code;
  }

  // lengths[s] is the code length of symbol s, 0 for unused; the lengths must form a complete code.
  static PrefixCode from_lengths(std::span<const std::uint8_t> lengths) {
    PrefixCode code;
    // Counts symbols per length; the count for length 0 is cleared because unused symbols get no
    // code.
    for (const std::uint8_t length : lengths) ++code.counts_[length];
    code.counts_[0] = 0;
    std::array<std::uint16_t, kMaxCodeLength + 2> offsets{};
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
      // offsets[L] is where symbols of length L start, e.g. one symbol of length 1 and two of
      // length 2 give offsets[2] = 1 and offsets[3] = 3.
      offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + code.counts_[length]);
    }
    code.symbols_.resize(offsets[kMaxCodeLength + 1]);
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] != 0) {
        // Symbols land by increasing length and, within one length, by increasing value, which is
        // the canonical order decode relies on.
        code.symbols_[offsets[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);
      }
    }
    return code;
  }

  // Reads one bit per length; first is the first canonical code of the current length, and code
  // below first wraps as unsigned so it never matches. E.g. lengths 1, 2, 2 for a, b, c: bit 0
  // gives a, bits 1 0 give code 2 against first 2, so b, and bits 1 1 give c.
  std::uint32_t decode(BitReader& in) const {
    if (single_) return symbols_[0];
    std::uint32_t code = 0;
    std::uint32_t first = 0;
    std::uint32_t index = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
      code |= in.read(1);
      const std::uint32_t count = counts_[length];
      if (code - first < count) {
        // Bounds the lookup when the lengths did not make a complete code.
        if (index + code - first >= symbols_.size()) malformed();
        return symbols_[index + code - first];
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    // Fifteen bits without a match fit no code.
    malformed();
  }

 private:
  std::array<std::uint16_t, kMaxCodeLength + 1> counts_{};
  std::vector<std::uint16_t> symbols_;
  bool single_ = false;
};

// Smallest width that holds alphabet_size distinct values, e.g. 704 gives 10, 256 gives 8, 2 gives
// 1 and 1 gives 0.
unsigned bits_for_alphabet(std::uint32_t alphabet_size) {
  unsigned bits = 0;
  while ((std::uint32_t{1} << bits) < alphabet_size) ++bits;
  return bits;
}

PrefixCode read_simple_code(BitReader& in, std::uint32_t alphabet_size) {
  // Two bits give one to four symbols, each written in bits_for_alphabet bits.
  const std::uint32_t count = in.read(2) + 1;
  const unsigned bits = bits_for_alphabet(alphabet_size);
  std::array<std::uint16_t, 4> symbols{};
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t symbol = in.read(bits);
    // A symbol out of range, or one repeated, is malformed.
    if (symbol >= alphabet_size) malformed();
    for (std::uint32_t j = 0; j < i; ++j) {
      if (symbols[j] == symbol) malformed();
    }
    symbols[i] = static_cast<std::uint16_t>(symbol);
  }
  if (count == 1) return PrefixCode::single(symbols[0]);

  std::array<std::uint8_t, 4> lengths{};
  // The length shape is fixed by the count; with four symbols one more bit chooses between equal
  // lengths and 1, 2, 3, 3.
  if (count == 2) lengths = {1, 1, 0, 0};
  if (count == 3) lengths = {1, 2, 2, 0};
  if (count == 4)
    lengths = in.read(1) == 0 ? std::array<std::uint8_t, 4>{2, 2, 2, 2}
                              : std::array<std::uint8_t, 4>{1, 2, 3, 3};
  // Symbols of equal length are ordered by value, which from_lengths does by itself.
  std::vector<std::uint8_t> by_symbol(alphabet_size, 0);
  for (std::uint32_t i = 0; i < count; ++i) by_symbol[symbols[i]] = lengths[i];
  return PrefixCode::from_lengths(by_symbol);
}

// The code lengths of the code-length alphabet come in this order, each in a fixed short code.
constexpr std::array<std::uint8_t, 18> kCodeLengthOrder = {1, 2, 3, 4,  0,  5,  17, 6,  16,
                                                           7, 8, 9, 10, 11, 12, 13, 14, 15};

std::uint8_t read_code_length_code_length(BitReader& in) {
  // Keyed by the next four bits: {length of the code in bits, value}.
  static constexpr std::array<std::array<std::uint8_t, 2>, 16> kTable = {{
      {2, 0},
      {2, 4},
      {2, 3},
      {3, 2},
      {2, 0},
      {2, 4},
      {2, 3},
      {4, 1},
      {2, 0},
      {2, 4},
      {2, 3},
      {3, 2},
      {2, 0},
      {2, 4},
      {2, 3},
      {4, 5},
  }};
  // Peek bit by bit so a stream that ends right after a short code still decodes.
  std::uint32_t bits = in.read(2);
  // Only 3 in the first two bits reads a third bit, and only 7 then reads a fourth, so the indices
  // used are 0, 1, 2, 3, 7 and 15.
  if (bits == 3) {
    bits |= in.read(1) << 2;
    if (bits == 7) bits |= in.read(1) << 3;
  }
  return kTable[bits][1];
}

// skip counts the leading entries of kCodeLengthOrder taken as zero; read_prefix_code passes only
// 0, 2 or 3, because 1 selects the simple form.
PrefixCode read_complex_code(BitReader& in, std::uint32_t alphabet_size, std::uint32_t skip) {
  std::array<std::uint8_t, 18> code_length_lengths{};
  // space is the room left out of 32; length L takes 32 >> L, e.g. lengths 1, 2, 2 take 16 + 8 + 8
  // and fill it, which ends the reading early.
  int space = 32;
  int nonzero = 0;
  for (std::uint32_t i = skip; i < kCodeLengthOrder.size(); ++i) {
    const std::uint8_t length = read_code_length_code_length(in);
    code_length_lengths[kCodeLengthOrder[i]] = length;
    if (length != 0) {
      space -= 32 >> length;
      ++nonzero;
      if (space <= 0) break;
    }
  }
  // The code must come out exactly full unless just one length is non-zero, which makes a
  // one-symbol code.
  if (space != 0 && nonzero != 1) malformed();

  PrefixCode code_length_code;
  if (nonzero == 1) {
    const auto* only = std::find_if(code_length_lengths.begin(), code_length_lengths.end(),
                                    [](std::uint8_t length) { return length != 0; });
    code_length_code =
        PrefixCode::single(static_cast<std::uint16_t>(only - code_length_lengths.begin()));
  } else {
    code_length_code = PrefixCode::from_lengths(code_length_lengths);
  }

  std::vector<std::uint8_t> lengths(alphabet_size, 0);
  std::uint32_t symbol = 0;
  // Starts at 8, so a 16 that comes before any non-zero length repeats length 8.
  std::uint8_t previous_length = 8;
  std::uint32_t repeat = 0;
  std::uint8_t repeat_length = 0;
  // Same room count scaled to 32768: length L takes 32768 >> L, and the loop ends once the room is
  // used up.
  int remaining_space = 32768;
  while (symbol < alphabet_size && remaining_space > 0) {
    const std::uint32_t entry = code_length_code.decode(in);
    if (entry < 16) {
      lengths[symbol++] = static_cast<std::uint8_t>(entry);
      if (entry != 0) {
        previous_length = static_cast<std::uint8_t>(entry);
        remaining_space -= 32768 >> entry;
      }
      // A plain length ends any run of repeats, so the next 16 or 17 starts from zero.
      repeat = 0;
      continue;
    }
    // 16 repeats the last non-zero length, 17 repeats zero; consecutive repeats scale each other.
    const unsigned extra_bits = entry == 16 ? 2 : 3;
    const std::uint8_t new_length = entry == 16 ? previous_length : 0;
    // A repeat of a different length than the running one restarts the count.
    if (repeat_length != new_length) {
      repeat = 0;
      repeat_length = new_length;
    }
    const std::uint32_t old_repeat = repeat;
    // Back-to-back repeats build on each other: two 17s with extra values 2 then 1 give 5 zeros,
    // then (5 - 2) << 3 + 1 + 3 = 28 in all, so 23 more.
    if (repeat > 0) repeat = (repeat - 2) << extra_bits;
    repeat += in.read(extra_bits) + 3;
    const std::uint32_t added = repeat - old_repeat;
    // A run may not pass the end of the alphabet.
    if (added > alphabet_size - symbol) malformed();
    std::fill_n(lengths.begin() + symbol, added, repeat_length);
    symbol += added;
    if (repeat_length != 0) {
      // added << (15 - L) equals added times 32768 >> L.
      remaining_space -= static_cast<int>(added << (15 - repeat_length));
    }
  }
  // Lengths that end before filling the room, or that overfill it, are malformed.
  if (remaining_space != 0) malformed();
  return PrefixCode::from_lengths(lengths);
}

PrefixCode read_prefix_code(BitReader& in, std::uint32_t alphabet_size) {
  // These two bits double as the complex form's skip count; the value 1 picks the simple form.
  const std::uint32_t skip = in.read(2);
  if (skip == 1) return read_simple_code(in, alphabet_size);
  return read_complex_code(in, alphabet_size, skip);
}

// Gives 0, 1, or 2^n plus n extra bits for n from 1 to 7, e.g. n 3 with extra 5 gives 13; the
// largest is 255.
std::uint32_t read_small_count(BitReader& in) {
  if (in.read(1) == 0) return 0;
  const unsigned bits = in.read(3);
  if (bits == 0) return 1;
  return (std::uint32_t{1} << bits) + in.read(bits);
}

struct LengthCode {
  std::uint32_t base;
  std::uint8_t extra_bits;
};

constexpr std::array<LengthCode, 26> kBlockCounts = {{
    {1, 2},     {5, 2},     {9, 2},     {13, 2},    {17, 3},     {25, 3},  {33, 3},
    {41, 3},    {49, 4},    {65, 4},    {81, 4},    {97, 4},     {113, 5}, {145, 5},
    {177, 5},   {209, 5},   {241, 6},   {305, 6},   {369, 7},    {497, 8}, {753, 9},
    {1265, 10}, {2289, 11}, {4337, 12}, {8433, 13}, {16625, 24},
}};

constexpr std::array<LengthCode, 24> kInsertLengths = {{
    {0, 0},   {1, 0},   {2, 0},   {3, 0},   {4, 0},     {5, 0},     {6, 1},     {8, 1},
    {10, 2},  {14, 2},  {18, 3},  {26, 3},  {34, 4},    {50, 4},    {66, 5},    {98, 5},
    {130, 6}, {194, 7}, {322, 8}, {578, 9}, {1090, 10}, {2114, 12}, {6210, 14}, {22594, 24},
}};

constexpr std::array<LengthCode, 24> kCopyLengths = {{
    {2, 0},  {3, 0},   {4, 0},   {5, 0},   {6, 0},   {7, 0},   {8, 0},     {9, 0},
    {10, 1}, {12, 1},  {14, 2},  {18, 2},  {22, 3},  {30, 3},  {38, 4},    {54, 4},
    {70, 5}, {102, 5}, {134, 6}, {198, 7}, {326, 8}, {582, 9}, {1094, 10}, {2118, 24},
}};

// The symbol's base plus extra_bits more bits from the stream.
std::uint32_t read_length(BitReader& in, const LengthCode& code) {
  return code.base + in.read(code.extra_bits);
}

const LengthCode& block_count_code(std::uint32_t symbol) {
  if (symbol >= kBlockCounts.size()) malformed();
  return kBlockCounts[symbol];
}

// Which block type applies to the literals, commands or distances, and for how many more symbols.
struct BlockSwitch {
  // With one type there is no switching: left starts at 0xffffffff, more symbols than a
  // meta-block's length of at most 2^24 bytes can use.
  std::uint32_t types = 1;
  PrefixCode type_code;
  PrefixCode count_code;
  std::uint32_t type = 0;
  // Starts at 1, so a first type code of 0 switches to type 1.
  std::uint32_t previous_type = 1;
  std::uint32_t left = 0;

  void read_header(BitReader& in) {
    types = read_small_count(in) + 1;
    if (types < 2) {
      left = 0xffffffffU;
      return;
    }
    // The alphabet has types + 2 symbols because codes 0 and 1 are relative and code n from 2 up
    // means type n - 2.
    type_code = read_prefix_code(in, types + 2);
    count_code = read_prefix_code(in, static_cast<std::uint32_t>(kBlockCounts.size()));
    left = read_length(in, block_count_code(count_code.decode(in)));
  }

  // Called before each symbol of this category.
  void step(BitReader& in) {
    if (left == 0) {
      const std::uint32_t code = type_code.decode(in);
      // E.g. with 3 types while at type 2, code 1 gives type 0, code 0 goes back to the type
      // before, and code 4 gives type 2.
      const std::uint32_t next = code == 0   ? previous_type
                                 : code == 1 ? (type + 1) % types
                                             : code - 2;
      previous_type = type;
      type = next;
      left = read_length(in, block_count_code(count_code.decode(in)));
    }
    // Counts the current symbol off the block; a switch is read only once the block is used up.
    --left;
  }
};

// Maps each context slot to a tree index below trees; with one tree every slot is 0 and nothing is
// read.
std::vector<std::uint8_t> read_context_map(BitReader& in, std::size_t size, std::uint32_t trees) {
  std::vector<std::uint8_t> map(size, 0);
  if (trees < 2) return map;
  // Symbols 1 to max_run_prefix stand for runs of zeros; larger symbols are tree values shifted up
  // by max_run_prefix.
  const std::uint32_t max_run_prefix = in.read(1) == 0 ? 0 : in.read(4) + 1;
  const PrefixCode code = read_prefix_code(in, trees + max_run_prefix);
  for (std::size_t i = 0; i < size;) {
    const std::uint32_t symbol = code.decode(in);
    if (symbol == 0) {
      map[i++] = 0;
    } else if (symbol <= max_run_prefix) {
      // E.g. symbol 3 with extra bits 5 leaves 8 + 5 = 13 slots at zero.
      const std::uint32_t run = (std::uint32_t{1} << symbol) + in.read(symbol);
      if (run > size - i) malformed();
      i += run;  // already zero
    } else {
      map[i++] = static_cast<std::uint8_t>(symbol - max_run_prefix);
    }
  }
  if (in.read(1) == 1) {
    // Inverse move-to-front.
    std::array<std::uint8_t, 256> order{};
    for (std::size_t v = 0; v < order.size(); ++v) order[v] = static_cast<std::uint8_t>(v);
    for (std::uint8_t& entry : map) {
      const std::uint8_t value = order[entry];
      std::copy_backward(order.begin(), order.begin() + entry, order.begin() + entry + 1);
      order[0] = value;
      entry = value;
    }
  }
  // After the transform every value must name an existing tree.
  for (const std::uint8_t entry : map) {
    if (entry >= trees) malformed();
  }
  return map;
}

// Literal context lookups: the last two bytes written pick one of 64 contexts.
constexpr std::array<std::uint8_t, 256> make_utf8_last() {
  constexpr std::array<std::uint8_t, 128> ascii = {
      0,  0,  0,  0,  0,  0,  0,  0,  0,  4,  4,  0,  0,  4,  0,  0,  0,  0,  0,  0,  0,  0,
      0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  8,  12, 16, 12, 12, 20, 12, 16, 24, 28, 12, 12,
      32, 12, 36, 12, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 32, 32, 24, 40, 28, 12, 12, 48,
      52, 52, 52, 48, 52, 52, 52, 48, 52, 52, 52, 52, 52, 48, 52, 52, 52, 52, 52, 48, 52, 52,
      52, 52, 52, 24, 12, 28, 12, 12, 12, 56, 60, 60, 60, 56, 60, 60, 60, 56, 60, 60, 60, 60,
      60, 56, 60, 60, 60, 60, 60, 56, 60, 60, 60, 60, 60, 24, 12, 28, 12, 0};
  std::array<std::uint8_t, 256> table{};
  for (std::size_t i = 0; i < 128; ++i) table[i] = ascii[i];
  // Bytes from 128 up get a class from being below 192 or not plus their low bit, e.g. 128 gives 0
  // and 193 gives 3.
  for (std::size_t i = 128; i < 256; ++i) {
    table[i] = static_cast<std::uint8_t>((i < 192 ? 0 : 2) + (i & 1));
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> make_utf8_second_last() {
  constexpr std::array<std::uint8_t, 128> ascii = {
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
      2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
      2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3,
      3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 1, 1, 1, 0};
  std::array<std::uint8_t, 256> table{};
  for (std::size_t i = 0; i < 128; ++i) table[i] = ascii[i];
  // Continuation bytes and leads of two-byte sequences 0, leads of longer ones 2.
  for (std::size_t i = 224; i < 256; ++i) table[i] = 2;
  return table;
}

constexpr std::array<std::uint8_t, 256> make_signed_class() {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t i = 0; i < 256; ++i) {
    table[i] = i == 0    ? 0
               : i < 16  ? 1
               : i < 64  ? 2
               : i < 128 ? 3
               : i < 192 ? 4
               : i < 240 ? 5
               : i < 255 ? 6
                         : 7;
  }
  return table;
}

constexpr auto kUtf8Last = make_utf8_last();
constexpr auto kUtf8SecondLast = make_utf8_second_last();
constexpr auto kSignedClass = make_signed_class();

// Modes 0 and 1 take six bits of the last byte; mode 2 ORs two lookups; mode 3 packs two 3-bit
// classes, e.g. last 200 and second_last 5 give (5 << 3) | 1 = 41. Each mode yields a context
// below 64.
std::uint32_t literal_context(std::uint32_t mode, std::uint8_t last, std::uint8_t second_last) {
  switch (mode) {
    case 0:
      return last & 0x3fU;
    case 1:
      return last >> 2U;
    case 2:
      return kUtf8Last[last] | kUtf8SecondLast[second_last];
    default:
      return (std::uint32_t{kSignedClass[last]} << 3U) | kSignedClass[second_last];
  }
}

// Word length -> bits of the word index; lengths outside 4..24 have no words.
constexpr std::array<std::uint8_t, 25> kWordIndexBits = {
    0, 0, 0, 0, 10, 10, 11, 11, 10, 10, 10, 10, 10, 9, 9, 8, 7, 7, 8, 7, 7, 6, 6, 5, 5};

// Words of length L fill L << bits(L) bytes, so offsets are running sums from length 4, e.g.
// length 5 starts at 4 << 10 = 4096.
constexpr std::array<std::uint32_t, 25> make_word_offsets() {
  std::array<std::uint32_t, 25> offsets{};
  for (std::size_t length = 4; length + 1 < offsets.size(); ++length) {
    offsets[length + 1] =
        offsets[length] + static_cast<std::uint32_t>(length << kWordIndexBits[length]);
  }
  return offsets;
}

constexpr auto kWordOffsets = make_word_offsets();
// The sizes must add up to the dictionary the decoder ships with, checked at compile time.
static_assert(kWordOffsets[24] + (24U << 5U) == kStaticDictionarySize);

class Decoder {
 public:
  Decoder(std::span<const std::uint8_t> stream, std::size_t max_output)
      : in_(stream), max_output_(max_output) {}

  // After the last meta-block the rest of the byte must be zero padding, and no bytes may follow.
  std::vector<std::uint8_t> run() {
    read_window_bits();
    bool last = false;
    while (!last) last = read_meta_block();
    in_.align_to_byte();
    if (!in_.exhausted()) malformed();
    return std::move(out_);
  }

 private:
  void read_window_bits() {
    unsigned bits = 16;
    if (in_.read(1) == 1) {
      const std::uint32_t large = in_.read(3);
      if (large != 0) {
        bits = 17 + large;
      } else {
        const std::uint32_t small = in_.read(3);
        if (small == 1) malformed();  // reserved
        bits = small == 0 ? 17 : 8 + small;
      }
    }
    // E.g. 22 bits give a window of 4194304 - 16 = 4194288 bytes.
    window_ = (std::size_t{1} << bits) - 16;
  }

  // Returns whether this was the last meta-block.
  bool read_meta_block() {
    const bool last = in_.read(1) == 1;
    // A last block flagged empty carries nothing more.
    if (last && in_.read(1) == 1) return true;  // empty last block

    // Code 3 marks a metadata block, which is skipped without producing output.
    const std::uint32_t nibbles_code = in_.read(2);
    if (nibbles_code == 3) {
      skip_metadata();
      return last;
    }
    const unsigned nibbles = nibbles_code + 4;
    std::uint32_t length = 0;
    for (unsigned i = 0; i < nibbles; ++i) {
      const std::uint32_t nibble = in_.read(4);
      // With more than four nibbles the top nibble must be non-zero, so each length has only one
      // encoding.
      if (i + 1 == nibbles && nibbles > 4 && nibble == 0) malformed();
      length |= nibble << (4 * i);
    }
    // E.g. four nibbles of 0xf give 65535 + 1 = 65536.
    length += 1;
    // Rejects a block whose declared length would take the output past max_output_, before any of
    // it is decoded.
    if (length > max_output_ - out_.size()) malformed();

    // Only a block that is not the last may be stored: byte-aligned raw bytes follow.
    if (!last && in_.read(1) == 1) {
      in_.align_to_byte();
      for (std::uint32_t i = 0; i < length; ++i)
        out_.push_back(static_cast<std::uint8_t>(in_.read(8)));
      return false;
    }
    read_compressed(length);
    return last;
  }

  void skip_metadata() {
    if (in_.read(1) != 0) malformed();  // reserved
    const std::uint32_t size_bytes = in_.read(2);
    std::uint32_t size = 0;
    for (std::uint32_t i = 0; i < size_bytes; ++i) {
      const std::uint32_t byte = in_.read(8);
      // Same rule for the size bytes: the top one must be non-zero, and zero size bytes mean no
      // metadata.
      if (i + 1 == size_bytes && size_bytes > 1 && byte == 0) malformed();
      size |= byte << (8 * i);
    }
    if (size_bytes > 0) size += 1;
    in_.align_to_byte();
    for (std::uint32_t i = 0; i < size; ++i) in_.read(8);
  }

  void read_compressed(std::uint32_t length) {
    BlockSwitch literals;
    BlockSwitch commands;
    BlockSwitch distances;
    literals.read_header(in_);
    commands.read_header(in_);
    distances.read_header(in_);

    const std::uint32_t postfix_bits = in_.read(2);
    // The four bits are shifted by postfix_bits, e.g. 3 with postfix_bits 2 give 12 direct codes.
    const std::uint32_t direct = in_.read(4) << postfix_bits;
    // One literal context mode for each literal block type.
    std::vector<std::uint8_t> modes(literals.types);
    for (std::uint8_t& mode : modes) mode = static_cast<std::uint8_t>(in_.read(2));

    const std::uint32_t literal_trees = read_small_count(in_) + 1;
    // Each literal block type has 64 context slots and each distance block type 4, and every slot
    // names a tree.
    const auto literal_map = read_context_map(in_, std::size_t{64} * literals.types, literal_trees);
    const std::uint32_t distance_trees = read_small_count(in_) + 1;
    const auto distance_map =
        read_context_map(in_, std::size_t{4} * distances.types, distance_trees);

    const auto read_codes = [this](std::uint32_t count, std::uint32_t alphabet) {
      std::vector<PrefixCode> codes;
      codes.reserve(count);
      for (std::uint32_t i = 0; i < count; ++i) codes.push_back(read_prefix_code(in_, alphabet));
      return codes;
    };
    const auto literal_codes = read_codes(literal_trees, 256);
    const auto command_codes = read_codes(commands.types, 704);
    // Distance symbols are 16 relative codes, then the direct codes, then 48 << postfix_bits codes
    // with extra bits.
    const auto distance_codes = read_codes(distance_trees, 16 + direct + (48U << postfix_bits));

    std::size_t left = length;
    while (left > 0) {
      commands.step(in_);
      const std::uint32_t command = command_codes[commands.type].decode(in_);
      // Commands come in cells of 64; the cell picks base rows for insert and copy and the low
      // bits pick within them, e.g. 130 is cell 2, insert code 0 and copy code 2, so 0 literals
      // and a copy of 4.
      const std::uint32_t cell = command >> 6;
      static constexpr std::array<std::uint8_t, 11> kInsertBase = {0, 0,  0, 0,  8, 8,
                                                                   0, 16, 8, 16, 16};
      static constexpr std::array<std::uint8_t, 11> kCopyBase = {0,  8, 0,  8, 0, 8,
                                                                 16, 0, 16, 8, 16};
      const std::uint32_t insert_code = kInsertBase[cell] + ((command >> 3) & 7);
      const std::uint32_t copy_code = kCopyBase[cell] + (command & 7);
      const std::uint32_t insert = read_length(in_, kInsertLengths[insert_code]);
      const std::uint32_t copy = read_length(in_, kCopyLengths[copy_code]);

      // The literals may not run past the meta-block.
      if (insert > left) malformed();
      for (std::uint32_t i = 0; i < insert; ++i) {
        literals.step(in_);
        const std::uint32_t context =
            literal_context(modes[literals.type], last_byte(1), last_byte(2));
        const std::uint8_t tree = literal_map[std::size_t{64} * literals.type + context];
        out_.push_back(static_cast<std::uint8_t>(literal_codes[tree].decode(in_)));
      }
      left -= insert;
      if (left == 0) break;  // the copy half of the last command is unused

      std::uint32_t distance_code = 0;
      // Cells 0 and 1 mean distance code 0 without reading a distance symbol or stepping the
      // distance blocks.
      if (cell >= 2) {
        distances.step(in_);
        // Copy lengths 2, 3 and 4 give contexts 0, 1 and 2; longer copies give 3.
        const std::uint32_t context = copy > 4 ? 3 : copy - 2;
        const std::uint8_t tree = distance_map[std::size_t{4} * distances.type + context];
        distance_code = distance_codes[tree].decode(in_);
      }
      const std::size_t distance = resolve_distance(distance_code, postfix_bits, direct);
      const std::size_t reach = std::min(window_, out_.size());
      // A distance past what the window can reach names a static dictionary word, with word_id
      // distance - reach - 1.
      if (distance > reach) {
        left -= copy_dictionary_word(distance - reach - 1, copy, left);
        continue;
      }
      if (copy > left) malformed();
      // Code 0 reuses the last distance, so it is not pushed again; dictionary references leave
      // the ring as it is.
      if (distance_code != 0) remember_distance(distance);
      const std::size_t from = out_.size() - distance;
      // Copying byte by byte lets an overlapping copy repeat a pattern, e.g. distance 1 and copy 5
      // repeat the last byte five times.
      for (std::size_t i = 0; i < copy; ++i) out_.push_back(out_[from + i]);
      left -= copy;
    }
  }

  std::uint8_t last_byte(std::size_t back) const {
    return out_.size() >= back ? out_[out_.size() - back] : 0;
  }

  std::size_t resolve_distance(std::uint32_t code, std::uint32_t postfix_bits,
                               std::uint32_t direct) {
    if (code < 16) {
      // 0..3: an earlier distance; 4..15: the last or second last, nudged by -3..+3.
      static constexpr std::array<std::uint8_t, 16> kSlot = {0, 1, 2, 3, 0, 0, 0, 0,
                                                             0, 0, 1, 1, 1, 1, 1, 1};
      static constexpr std::array<std::int8_t, 16> kDelta = {0,  0, 0,  0, -1, 1, -2, 2,
                                                             -3, 3, -1, 1, -2, 2, -3, 3};
      // recent_next_ + 3 is the newest slot and kSlot steps back from it, e.g. code 5 gives the
      // last distance plus 1.
      const std::int64_t value =
          static_cast<std::int64_t>(recent_[(recent_next_ + 3 - kSlot[code]) % 4]) + kDelta[code];
      // The nudge must leave a positive distance.
      if (value <= 0) malformed();
      return static_cast<std::size_t>(value);
    }
    // Code 16 gives 1, so direct code 16 + n gives n + 1.
    if (code < 16 + direct) return code - 15;
    const std::uint32_t rest = code - direct - 16;
    const std::uint32_t extra_bits = 1 + (rest >> (postfix_bits + 1));
    const std::uint32_t high = (rest >> postfix_bits) & 1;
    const std::uint32_t low = rest & ((1U << postfix_bits) - 1);
    const std::size_t offset = ((std::size_t{2} + high) << extra_bits) - 4;
    // E.g. with postfix_bits 0 and no direct codes, code 16 gives rest 0, one extra bit and offset
    // 0, so the distance is 1 or 2.
    return ((offset + in_.read(extra_bits)) << postfix_bits) + low + direct + 1;
  }

  // Overwrites the slot recent_next_ points at, which holds the oldest distance, then moves on.
  void remember_distance(std::size_t distance) {
    recent_[recent_next_] = distance;
    recent_next_ = (recent_next_ + 1) % 4;
  }

  // Returns the bytes written.
  std::size_t copy_dictionary_word(std::size_t word_id, std::uint32_t length, std::size_t left) {
    // Dictionary words exist only for lengths 4 to 24.
    if (length < 4 || length > 24) malformed();
    const unsigned index_bits = kWordIndexBits[length];
    // The low index_bits bits choose the word and the rest the transform.
    const std::size_t index = word_id & ((std::size_t{1} << index_bits) - 1);
    const std::size_t transform = word_id >> index_bits;
    if (transform >= kWordTransformCount) malformed();
    const auto word = static_dictionary().subspan(kWordOffsets[length] + index * length, length);
    const std::size_t before = out_.size();
    append_transformed_word(out_, word, transform);
    const std::size_t written = out_.size() - before;
    // A transform can lengthen the word, and the result must still fit in the block.
    if (written > left) malformed();
    return written;
  }

  BitReader in_;
  std::size_t max_output_;
  std::size_t window_ = 0;
  std::vector<std::uint8_t> out_;
  std::array<std::size_t, 4> recent_ = {16, 15, 11, 4};  // oldest first, recent_next_ is the oldest
  std::size_t recent_next_ = 0;
};

}  // namespace

// Returns the decoded bytes, or std::nullopt when the stream is malformed or its blocks declare
// more than max_output bytes.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream,
                                                       std::size_t max_output) {
  try {
    return Decoder(stream, max_output).run();
  } catch (const Malformed&) {
    return std::nullopt;
  }
}

}  // namespace vb::brotli
