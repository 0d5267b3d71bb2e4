/*
 * Implements the multi-byte decoders and the table-driven single-byte decoder of legacy web
 * encodings, writing UTF-8. Each multi-byte decoder runs one byte loop over a Reader and keeps its
 * pending lead bytes in locals, where zero means none. When a lead is followed by a byte that
 * yields no code point, the decoder writes U+FFFD and, if that trail byte is ASCII, steps back so
 * it is read again on its own. All index reads go through `lookup`. decode_legacy picks a decoder
 * by the exact encoding name and otherwise falls back to a 128-entry single-byte index.
 */
#include "chat/encoding/legacy_decoders.hpp"

#include <algorithm>
#include <span>

#include "chat/encoding/encoding_index.hpp"
#include "text/ascii_case.hpp"
#include "text/code_point.hpp"

namespace vb::chat {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool in(unsigned b, unsigned low, unsigned high) {
  return b >= low && b <= high;
}

// The index's code point for `pointer`, or 0 when it has none.
char32_t lookup(std::span<const char32_t> index, std::size_t pointer) {
  // A pointer past the end of the index counts as unmapped, so no lookup reads outside the span.
  return pointer < index.size() ? index[pointer] : 0;
}

// Walks the bytes; a decoder steps back to read a byte again, as the standard's "prepend" does.
struct Reader {
  explicit Reader(std::string_view input) : bytes(input) {}
  std::string_view bytes;
  // Position of the next byte to read; the decoders lower it directly to read bytes again.
  std::size_t at = 0;
  std::string out;

  bool done() const { return at == bytes.size(); }
  unsigned next() { return static_cast<unsigned char>(bytes[at++]); }
  void put(char32_t cp) { text::append_code_point(out, cp); }
  // What a lead and the byte `b` after it gave: the code point, or (0) a replacement, and then
  // an ASCII byte is read again on its own.
  void put_after_lead(char32_t cp, unsigned b) {
    if (cp != 0) {
      put(cp);
      return;
    }
    // Only an ASCII trail is given back. For example, a lead followed by 'A' with no mapping for
    // the pair writes U+FFFD and then 'A'.
    if (b < 0x80) --at;
    put(kReplacement);
  }
};

std::string decode_single_byte(std::string_view bytes, std::span<const char32_t> index) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      // The index holds code points for bytes 0x80 to 0xFF in order, so byte 0xE9 reads entry
      // 0x69, and an entry of 0 writes U+FFFD.
      const char32_t cp = lookup(index, b - 0x80u);
      text::append_code_point(out, cp != 0 ? cp : kReplacement);
    }
  }
  return out;
}

std::optional<char32_t> gb18030_ranges_code_point(std::uint32_t pointer) {
  // Pointers in the gap between the two ranges, or past the last one, have no code point.
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return std::nullopt;
  if (pointer == 7457) return 0xE7C7;
  // Above the gap, code points follow the pointers directly: pointer 189000 gives U+10000 and
  // pointer 189001 gives U+10001.
  if (pointer >= 189000) return static_cast<char32_t>(0x10000 + pointer - 189000);
  const std::span<const GbRange> ranges = gb18030_ranges();
  // upper_bound finds the first range that starts after `pointer`. The range before it covers
  // `pointer`, and the code point is that range's start plus the distance from its first pointer.
  const auto after =
      std::upper_bound(ranges.begin(), ranges.end(), pointer,
                       [](std::uint32_t p, const GbRange& range) { return p < range.pointer; });
  // A pointer below the first range's start has no code point.
  if (after == ranges.begin()) return std::nullopt;
  const GbRange& range = *(after - 1);
  return static_cast<char32_t>(range.code_point + (pointer - range.pointer));
}

std::string decode_gb18030(std::string_view bytes) {
  const std::span<const char32_t> index = encoding_index("gb18030");
  Reader r(bytes);
  // The bytes of an unfinished sequence. Zero means none is pending, since every byte stored here
  // is at least 0x30.
  unsigned first = 0, second = 0, third = 0;
  for (;;) {
    if (r.done()) {
      // A sequence cut off by the end of input gives a single U+FFFD, however many of its bytes
      // had arrived.
      if (first != 0) r.put(kReplacement);
      return std::move(r.out);
    }
    const unsigned b = r.next();
    if (third != 0) {
      if (!in(b, 0x30, 0x39)) {
        r.at -= 3;  // second, third and this byte are read again
        first = second = third = 0;
        r.put(kReplacement);
        continue;
      }
      const std::uint32_t pointer =
          (first - 0x81) * 12600 + (second - 0x30) * 1260 + (third - 0x81) * 10 + (b - 0x30);
      first = second = third = 0;
      r.put(gb18030_ranges_code_point(pointer).value_or(kReplacement));
      continue;
    }
    if (second != 0) {
      if (in(b, 0x81, 0xFE)) {
        third = b;
        continue;
      }
      r.at -= 2;  // second and this byte are read again
      first = second = 0;
      r.put(kReplacement);
      continue;
    }
    if (first != 0) {
      if (in(b, 0x30, 0x39)) {
        second = b;
        continue;
      }
      const unsigned lead = first;
      first = 0;
      char32_t cp = 0;
      if (in(b, 0x40, 0x7E) || in(b, 0x80, 0xFE)) {
        // Trails skip 0x7F, so bytes above it subtract 0x41 to keep pointers contiguous. With lead
        // 0x81, trail 0x7E gives pointer 62 and trail 0x80 gives 63.
        cp = lookup(index, (lead - 0x81) * 190 + (b - (b < 0x7F ? 0x40 : 0x41)));
      }
      r.put_after_lead(cp, b);
      continue;
    }
    if (b < 0x80) {
      r.put(b);
    } else if (b == 0x80) {
      r.put(0x20AC);
    } else if (b == 0xFF) {
      r.put(kReplacement);
    } else {
      first = b;
    }
  }
}

std::string decode_big5(std::string_view bytes) {
  const std::span<const char32_t> index = encoding_index("big5");
  Reader r(bytes);
  unsigned lead = 0;
  for (;;) {
    if (r.done()) {
      if (lead != 0) r.put(kReplacement);
      return std::move(r.out);
    }
    const unsigned b = r.next();
    if (lead != 0) {
      const unsigned l = lead;
      lead = 0;
      std::optional<std::uint32_t> pointer;
      if (in(b, 0x40, 0x7E) || in(b, 0xA1, 0xFE)) {
        // Trails from 0xA1 subtract 0x62 so that they follow the 63 pointers of 0x40–0x7E. With
        // lead 0x81, trail 0x7E gives 62 and trail 0xA1 gives 63.
        pointer = (l - 0x81) * 157 + (b - (b < 0x7F ? 0x40 : 0x62));
      }
      // Four pointers stand for a letter with a combining mark.
      if (pointer == 1133u || pointer == 1135u || pointer == 1164u || pointer == 1166u) {
        // Each of these pointers writes two code points. 1133 and 1135 give U+00CA, and 1164 and
        // 1166 give U+00EA; the first of each pair adds U+0304, the second U+030C.
        r.put(*pointer < 1164 ? 0x00CA : 0x00EA);
        r.put(*pointer == 1133u || *pointer == 1164u ? 0x0304 : 0x030C);
        continue;
      }
      // A trail outside both ranges leaves `pointer` empty, so cp is 0 and the output is U+FFFD.
      const char32_t cp = pointer ? lookup(index, *pointer) : 0;
      r.put_after_lead(cp, b);
      continue;
    }
    if (b < 0x80) {
      r.put(b);
    } else if (in(b, 0x81, 0xFE)) {
      lead = b;
    } else {
      r.put(kReplacement);
    }
  }
}

std::string decode_euc_kr(std::string_view bytes) {
  const std::span<const char32_t> index = encoding_index("euc-kr");
  Reader r(bytes);
  unsigned lead = 0;
  for (;;) {
    if (r.done()) {
      if (lead != 0) r.put(kReplacement);
      return std::move(r.out);
    }
    const unsigned b = r.next();
    if (lead != 0) {
      const unsigned l = lead;
      lead = 0;
      // Trails from 0x41 to 0xFE form one block of 190. Lead 0x81 with trail 0x41 is pointer 0,
      // and lead 0x82 with trail 0x41 is pointer 190.
      const char32_t cp = in(b, 0x41, 0xFE) ? lookup(index, (l - 0x81) * 190 + (b - 0x41)) : 0;
      r.put_after_lead(cp, b);
      continue;
    }
    if (b < 0x80) {
      r.put(b);
    } else if (in(b, 0x81, 0xFE)) {
      lead = b;
    } else {
      r.put(kReplacement);
    }
  }
}

std::string decode_euc_jp(std::string_view bytes) {
  const std::span<const char32_t> jis0208 = encoding_index("jis0208");
  const std::span<const char32_t> jis0212 = encoding_index("jis0212");
  Reader r(bytes);
  unsigned lead = 0;
  // Set by the 0x8F prefix so that the next pair is read from jis0212; it is cleared once that
  // pair is decoded.
  bool in_jis0212 = false;
  for (;;) {
    if (r.done()) {
      if (lead != 0) r.put(kReplacement);
      return std::move(r.out);
    }
    const unsigned b = r.next();
    if (lead == 0x8E && in(b, 0xA1, 0xDF)) {
      lead = 0;
      // After 0x8E, the bytes 0xA1–0xDF map directly to U+FF61–U+FF9F.
      r.put(0xFF61 - 0xA1 + b);
      continue;
    }
    if (lead == 0x8F && in(b, 0xA1, 0xFE)) {
      in_jis0212 = true;
      // After 0x8F, the next byte becomes the lead of a jis0212 pair and writes nothing yet.
      lead = b;
      continue;
    }
    if (lead != 0) {
      const unsigned l = lead;
      lead = 0;
      char32_t cp = 0;
      // A 0x8E or 0x8F lead whose next byte did not fit above lands here. It fails the 0xA1 check,
      // so cp stays 0 and the output is U+FFFD.
      if (in(l, 0xA1, 0xFE) && in(b, 0xA1, 0xFE)) {
        // The pointer is the row times 94 plus the column, so lead 0xA2 with trail 0xA1 is pointer
        // 94.
        cp = lookup(in_jis0212 ? jis0212 : jis0208, (l - 0xA1) * 94 + (b - 0xA1));
      }
      in_jis0212 = false;
      r.put_after_lead(cp, b);
      continue;
    }
    if (b < 0x80) {
      r.put(b);
    } else if (b == 0x8E || b == 0x8F || in(b, 0xA1, 0xFE)) {
      lead = b;
    } else {
      r.put(kReplacement);
    }
  }
}

std::string decode_shift_jis(std::string_view bytes) {
  const std::span<const char32_t> jis0208 = encoding_index("jis0208");
  Reader r(bytes);
  unsigned lead = 0;
  for (;;) {
    if (r.done()) {
      if (lead != 0) r.put(kReplacement);
      return std::move(r.out);
    }
    const unsigned b = r.next();
    if (lead != 0) {
      const unsigned l = lead;
      lead = 0;
      char32_t cp = 0;
      if (in(b, 0x40, 0x7E) || in(b, 0x80, 0xFC)) {
        const std::uint32_t pointer =
            (l - (l < 0xA0 ? 0x81 : 0xC1)) * 188 + (b - (b < 0x7F ? 0x40 : 0x41));
        // The user-defined rows.
        cp = in(pointer, 8836, 10715) ? 0xE000 - 8836 + pointer : lookup(jis0208, pointer);
      }
      r.put_after_lead(cp, b);
      continue;
    }
    // Bytes up to and including 0x80 pass through as their own code points.
    if (b <= 0x80) {
      r.put(b);
    } else if (in(b, 0xA1, 0xDF)) {
      // The single bytes 0xA1–0xDF map to U+FF61–U+FF9F.
      r.put(0xFF61 - 0xA1 + b);
    } else if (in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC)) {
      lead = b;
    } else {
      r.put(kReplacement);
    }
  }
}

std::string decode_iso_2022_jp(std::string_view bytes) {
  const std::span<const char32_t> jis0208 = encoding_index("jis0208");
  // ascii, roman and katakana are text states. lead_byte and trail_byte read two-byte jis0208
  // text. escape_start and escape read an escape sequence. output_state is the state to return to
  // after a bad escape.
  enum class State { ascii, roman, katakana, lead_byte, trail_byte, escape_start, escape };
  Reader r(bytes);
  State state = State::ascii;
  State output_state = State::ascii;
  unsigned lead = 0;
  bool output = false;  // an escape sequence came last, with nothing written after it
  const auto write = [&](char32_t cp) {
    output = false;
    r.put(cp);
  };
  for (;;) {
    const bool end = r.done();
    // The end of input is handled as one more step with b at 0. This lets a state in the middle of
    // a sequence write its U+FFFD, or step back, before a text or lead state returns.
    const unsigned b = end ? 0 : r.next();
    switch (state) {
      case State::ascii:
      case State::roman:
      case State::katakana:
        if (end) return std::move(r.out);
        if (b == 0x1B) {
          state = State::escape_start;
        } else if (state == State::katakana) {
          // In katakana, the bytes 0x21–0x5F map to U+FF61–U+FF9F.
          write(in(b, 0x21, 0x5F) ? 0xFF61 - 0x21 + b : kReplacement);
        } else if (state == State::roman && b == 0x5C) {
          write(0x00A5);
        } else if (state == State::roman && b == 0x7E) {
          write(0x203E);
        } else {
          // 0x0E, 0x0F and any byte above 0x7F give U+FFFD.
          write(b <= 0x7F && b != 0x0E && b != 0x0F ? b : kReplacement);
        }
        break;
      case State::lead_byte:
        if (end) return std::move(r.out);
        if (b == 0x1B) {
          state = State::escape_start;
        } else if (in(b, 0x21, 0x7E)) {
          // A lead byte counts as output, so a later escape is not taken as following another
          // escape directly.
          output = false;
          lead = b;
          state = State::trail_byte;
        } else {
          write(kReplacement);
        }
        break;
      case State::trail_byte:
        state = State::lead_byte;
        if (end) {
          r.put(kReplacement);  // the end is read again, in the lead byte state
        } else if (b == 0x1B) {
          state = State::escape_start;
          r.put(kReplacement);
        } else if (in(b, 0x21, 0x7E)) {
          // Both bytes are 0x21-based rows and columns of 94, so 0x30 0x21 is pointer 1410.
          const char32_t cp = lookup(jis0208, (lead - 0x21) * 94 + (b - 0x21));
          r.put(cp != 0 ? cp : kReplacement);
        } else {
          r.put(kReplacement);
        }
        break;
      case State::escape_start:
        // Only 0x24 and 0x28 can continue an escape; the byte is kept in `lead` for the escape
        // state.
        if (!end && (b == 0x24 || b == 0x28)) {
          lead = b;
          state = State::escape;
          break;
        }
        // A byte that does not continue the escape is read again in the state the escape came
        // from.
        if (!end) --r.at;
        output = false;
        state = output_state;
        r.put(kReplacement);
        break;
      case State::escape: {
        const unsigned l = lead;
        lead = 0;
        std::optional<State> next;
        // 0x28 followed by 0x42, 0x4A or 0x49 selects ascii, roman or katakana; 0x24 followed by
        // 0x40 or 0x42 selects two-byte text.
        if (!end && l == 0x28 && b == 0x42) next = State::ascii;
        if (!end && l == 0x28 && b == 0x4A) next = State::roman;
        if (!end && l == 0x28 && b == 0x49) next = State::katakana;
        if (!end && l == 0x24 && (b == 0x40 || b == 0x42)) next = State::lead_byte;
        if (next) {
          // Both the current state and the fall-back state change, so a later bad escape returns
          // to this state.
          state = output_state = *next;
          const bool twice = output;
          output = true;
          if (twice) r.put(kReplacement);  // two escape sequences with nothing between
          break;
        }
        // At the end, no byte was consumed, so stepping back one position rereads the lead byte
        // alone.
        r.at -= end ? 1 : 2;  // the lead, and the byte, are read again
        output = false;
        state = output_state;
        r.put(kReplacement);
        break;
      }
    }
  }
}

// The index of a single-byte encoding by its name ("ISO-8859-8-I" shares its index).
std::string single_byte_index_name(std::string_view encoding) {
  if (encoding == "ISO-8859-8-I") return "iso-8859-8";
  std::string name(encoding);
  // Every other name is lowered in ASCII so that it matches the index names.
  for (char& c : name) c = text::ascii_lower(c);
  return name;
}

}  // namespace

std::optional<std::string> decode_legacy(std::string_view bytes, std::string_view encoding) {
  // GBK is decoded by the gb18030 decoder.
  if (encoding == "GBK" || encoding == "gb18030") return decode_gb18030(bytes);
  if (encoding == "Big5") return decode_big5(bytes);
  if (encoding == "EUC-KR") return decode_euc_kr(bytes);
  if (encoding == "EUC-JP") return decode_euc_jp(bytes);
  if (encoding == "Shift_JIS") return decode_shift_jis(bytes);
  if (encoding == "ISO-2022-JP") return decode_iso_2022_jp(bytes);
  const std::span<const char32_t> index = encoding_index(single_byte_index_name(encoding));
  // Only an index of exactly 128 entries is used as a single-byte table. Any other size, including
  // the empty span of an unknown name, gives nothing.
  if (index.size() == 128) return decode_single_byte(bytes, index);
  return std::nullopt;
}

}  // namespace vb::chat
