/*
 * Writes texts in JSON string form in three ways: appended to a std::string, sized ahead, or
 * written into a fixed buffer. Each way cuts the text at json_plain_run_end into runs copied whole
 * and single bytes escaped by write_escape. The size count relies on kExtraSizes, which must give
 * each byte the same extra length that write_escape produces for it.
 */
#include "text/json_string.hpp"

#include <array>

namespace vb::text {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// How many bytes each byte's form takes beyond the byte itself.
constexpr std::array<unsigned char, 256> make_extra_sizes() {
  std::array<unsigned char, 256> extra{};
  for (int b = 0; b < 0x20; ++b) extra[static_cast<std::size_t>(b)] = 5;  // \u00xx
  for (const char c : {'"', '\\', '\b', '\t', '\n', '\f', '\r'}) {
    extra[static_cast<unsigned char>(c)] = 1;
  }
  return extra;
}

constexpr std::array<unsigned char, 256> kExtraSizes = make_extra_sizes();

// The escaped form of one byte that needs it, at `out`; returns its end.
char* write_escape(char* out, unsigned char u) {
  out[0] = '\\';
  switch (u) {
    case '"':
      out[1] = '"';
      return out + 2;
    case '\\':
      out[1] = '\\';
      return out + 2;
    case '\b':
      out[1] = 'b';
      return out + 2;
    case '\t':
      out[1] = 't';
      return out + 2;
    case '\n':
      out[1] = 'n';
      return out + 2;
    case '\f':
      out[1] = 'f';
      return out + 2;
    case '\r':
      out[1] = 'r';
      return out + 2;
    default:
      out[1] = 'u';
      out[2] = '0';
      out[3] = '0';
      out[4] = kHex[u >> 4];
      out[5] = kHex[u & 0xF];
      return out + 6;
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  // The reserve is only a lower bound; escapes can still make the string grow.
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  append_json_string_body(out, text);
  out.push_back('"');
}

void append_json_string_body(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  // Runs of bytes that need no escape are copied whole; large texts are mostly such runs.
  const char* run = text.data();
  const char* const end = text.data() + text.size();
  for (;;) {
    const char* p = json_plain_run_end(run, end);
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    // Six bytes hold the longest escape.
    char escaped[6];
    const char* escaped_end = write_escape(escaped, static_cast<unsigned char>(*p));
    out.append(escaped, static_cast<std::size_t>(escaped_end - escaped));
    run = p + 1;
  }
}

std::size_t json_string_body_size(std::string_view text) {
  std::size_t size = text.size();
  const char* p = text.data();
  const char* const end = p + text.size();
#if defined(__SSE2__)
  for (; end - p >= 64; p += 64) {
    // Four 16-byte masks are joined into one 64-bit mask. Each set bit, cleared lowest first by
    // mask &= mask - 1, adds the extra size of the byte at its position.
    std::uint64_t mask = json_detail::escape_mask16(p) |
                         std::uint64_t{json_detail::escape_mask16(p + 16)} << 16 |
                         std::uint64_t{json_detail::escape_mask16(p + 32)} << 32 |
                         std::uint64_t{json_detail::escape_mask16(p + 48)} << 48;
    for (; mask != 0; mask &= mask - 1) {
      size += kExtraSizes[static_cast<unsigned char>(p[std::countr_zero(mask)])];
    }
  }
  for (; end - p >= 16; p += 16) {
    for (unsigned mask = json_detail::escape_mask16(p); mask != 0; mask &= mask - 1) {
      size += kExtraSizes[static_cast<unsigned char>(p[std::countr_zero(mask)])];
    }
  }
#endif
  // These are the bytes left after the blocks, or all of them without SSE2.
  for (; p != end; ++p) size += kExtraSizes[static_cast<unsigned char>(*p)];
  return size;
}

char* write_json_string_body(char* out, char* out_end, std::string_view text) {
  const char* run = text.data();
  const char* const end = text.data() + text.size();
  for (;;) {
    const char* p = json_plain_run_end(run, end);
    const auto length = static_cast<std::size_t>(p - run);
    // The check comes before memcpy, so nothing is written past out_end.
    if (length > static_cast<std::size_t>(out_end - out)) return nullptr;
    if (length > 0) std::memcpy(out, run, length);
    out += length;
    if (p == end) return out;
    // With fewer than six bytes left, the escape is built in a local buffer first so write_escape
    // cannot run past out_end. With room, it writes straight into out.
    if (out_end - out < 6) {
      char escaped[6];
      const auto size =
          static_cast<std::size_t>(write_escape(escaped, static_cast<unsigned char>(*p)) - escaped);
      if (size > static_cast<std::size_t>(out_end - out)) return nullptr;
      std::memcpy(out, escaped, size);
      out += size;
    } else {
      out = write_escape(out, static_cast<unsigned char>(*p));
    }
    run = p + 1;
  }
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

std::string json_null_or_string(const std::string* text) {
  // A null pointer gives the bare word null, without quotes.
  return text ? json_string(*text) : std::string("null");
}

}  // namespace vb::text
