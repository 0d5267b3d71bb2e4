/*
 * Parses one JSON text with an explicit stack instead of recursion. Reader walks the text once,
 * keeping an OpenValue for each array or object still open. place() writes each finished value
 * into the root, the open array or the pending object member. Strings are checked as UTF-8,
 * numbers become unsigned, signed or double values, and depth is checked before a level opens.
 * read_json skips a byte-order mark and maps the Reader's verdict to an error text.
 */
#include "shell/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include "text/code_point.hpp"
#include "text/json_string.hpp"
#include "text/utf8_check.hpp"

namespace vb::shell {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char* skip_space(const char* p, const char* end) {
  while (p != end && is_space(*p)) ++p;
  return p;
}

bool read_hex4(const char*& p, const char* end, unsigned& value) {
  // Needs four hex digits of either case and advances p past them, e.g. "00e9" gives 0xE9.
  if (end - p < 4) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = *p++;
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    value = value * 16 + digit;
  }
  return true;
}

// `p` is just past the opening quote; on success it is just past the closing one.
bool read_string(const char*& p, const char* end, std::string& out) {
  for (;;) {
    const char* run = text::json_plain_run_end(p, end);
    if (!text::is_valid_utf8(std::string_view(p, static_cast<std::size_t>(run - p)))) return false;
    out.append(p, run);
    p = run;
    if (p == end) return false;
    if (*p == '"') {
      ++p;
      return true;
    }
    if (*p != '\\') return false;  // a control character
    if (++p == end) return false;
    switch (*p++) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        unsigned cp;
        if (!read_hex4(p, end, cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return false;
          p += 2;
          unsigned low;
          if (!read_hex4(p, end, low) || low < 0xDC00 || low > 0xDFFF) return false;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        text::append_code_point(out, static_cast<char32_t>(cp));
        break;
      }
      default:
        return false;
    }
  }
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A double out of range is either too large (an error, as infinity is no JSON value) or too
// small (zero): the decimal magnitude of the text tells which.
bool is_too_large(const char* begin, const char* end) {
  const char* p = begin;
  // Finds the decimal exponent of the first nonzero digit; above zero means too large. "1e400":
  // 400 + 1 - 1 = 400, too large. "0.0001e-400": -400 - 3 - 1 = -404, so it becomes zero.
  // read_number has already checked the syntax.
  if (*p == '-') ++p;
  const char* int_begin = p;
  while (p != end && is_digit(*p)) ++p;
  const char* int_end = p;
  const char* frac_begin = p;
  const char* frac_end = p;
  if (p != end && *p == '.') {
    frac_begin = ++p;
    while (p != end && is_digit(*p)) ++p;
    frac_end = p;
  }
  long long exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    for (; p != end; ++p) {
      // Accumulation stops near 1e9, so a very long exponent cannot overflow long long; such
      // exponents are far outside double range anyway.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  for (const char* d = int_begin; d != int_end; ++d) {
    if (*d != '0') return exponent + (int_end - d) - 1 > 0;
  }
  for (const char* d = frac_begin; d != frac_end; ++d) {
    if (*d != '0') return exponent - (d - frac_begin) - 1 > 0;
  }
  return false;
}

bool read_number(const char*& p, const char* end, Json& out) {
  const char* begin = p;
  const bool negative = *p == '-';
  if (negative) ++p;
  if (p == end) return false;
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    while (p != end && is_digit(*p)) ++p;
  } else {
    return false;
  }
  bool integral = true;
  if (p != end && *p == '.') {
    integral = false;
    ++p;
    if (p == end || !is_digit(*p)) return false;
    while (p != end && is_digit(*p)) ++p;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    integral = false;
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !is_digit(*p)) return false;
    while (p != end && is_digit(*p)) ++p;
  }
  // Negative integers are tried as int64 and the others as uint64. 18446744073709551616 (2^64)
  // fails both and falls through to a double.
  if (integral) {
    // Integers that do not fit become doubles.
    if (negative) {
      std::int64_t value = 0;
      const auto [at, ec] = std::from_chars(begin, p, value);
      if (ec == std::errc() && at == p) {
        out = Json(value);
        return true;
      }
    } else {
      std::uint64_t value = 0;
      const auto [at, ec] = std::from_chars(begin, p, value);
      if (ec == std::errc() && at == p) {
        out = Json(value);
        return true;
      }
    }
  }
  double value = 0;
  const auto [at, ec] = std::from_chars(begin, p, value);
  // Out of range is refused if too large; a tiny value becomes a zero of the matching sign, e.g.
  // "-1e-400" gives -0.0.
  if (ec == std::errc::result_out_of_range) {
    if (is_too_large(begin, p)) return false;
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || at != p || !std::isfinite(value)) {
    return false;
  }
  out = Json(value);
  return true;
}

bool read_word(const char*& p, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size() ||
      std::memcmp(p, word.data(), word.size()) != 0) {
    return false;
  }
  p += word.size();
  return true;
}

// An open array or object; `member` is where an object's pending member value goes.
struct OpenValue {
  // The open array or object itself.
  Json* node;
  // The slot made by the latest "key": of an open object; unused for arrays.
  Json* member;
};

enum class Verdict { read, not_valid, too_deep };

class Reader {
 public:
  Reader(const char* p, const char* end) : p_(p), end_(end) {}

  Verdict read(Json& root) {
    root_ = &root;
    // too_deep_ separates the depth error from any other failure.
    return read_value() ? Verdict::read : too_deep_ ? Verdict::too_deep : Verdict::not_valid;
  }

 private:
  bool read_value() {
    for (;;) {
      // A value is expected at p_.
      p_ = skip_space(p_, end_);
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '{' || c == '[') {
        // The check runs before the level opens, even for an empty container. 512 nested "[" are
        // read, but the 513th is refused.
        if (open_.size() >= kMaxJsonDepth) {
          too_deep_ = true;
          return false;
        }
        ++p_;
        Json* node = place(c == '{' ? Json::object() : Json::array());
        p_ = skip_space(p_, end_);
        // An empty container is finished at once and never goes on the stack.
        if (p_ != end_ && *p_ == (c == '{' ? '}' : ']')) {
          ++p_;  // empty: the value is complete
        } else {
          open_.push_back({node, nullptr});
          // An object's first key is read now, so the next pass reads its value.
          if (c == '{' && !begin_member()) return false;
          continue;
        }
      } else if (!read_scalar()) {
        return false;
      }
      // The value is complete: close what ends here, then expect the next one.
      for (;;) {
        // When the top-level value is complete, only white space may follow it.
        if (open_.empty()) return skip_space(p_, end_) == end_;
        p_ = skip_space(p_, end_);
        if (p_ == end_) return false;
        OpenValue& top = open_.back();
        const bool object = top.node->is_object();
        const char next = *p_++;
        // After a comma the outer loop reads the next value. "[1,]" fails because ']' then reaches
        // read_number.
        if (next == ',') {
          if (object && !begin_member()) return false;
          break;
        }
        // The closer must match the innermost open value; popping it completes that value in turn,
        // so the loop keeps closing outward.
        if (next != (object ? '}' : ']')) return false;
        open_.pop_back();
      }
    }
  }

  // Reads `"key" :` and makes the member's slot; the last of duplicated keys wins.
  bool begin_member() {
    p_ = skip_space(p_, end_);
    if (p_ == end_ || *p_ != '"') return false;
    ++p_;
    std::string key;
    if (!read_string(p_, end_, key)) return false;
    p_ = skip_space(p_, end_);
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    OpenValue& top = open_.back();
    // operator[] creates the slot or overwrites an existing one, which is why a duplicated key
    // keeps its last value.
    top.member = &top.node->get_ref<Json::object_t&>()[std::move(key)];
    return true;
  }

  // Returns where the value now lives. A node pointer is kept only for the latest element of a
  // container, and that container gets nothing new until the element closes, so later appends
  // never move a held node.
  Json* place(Json value) {
    if (open_.empty()) {
      *root_ = std::move(value);
      return root_;
    }
    OpenValue& top = open_.back();
    if (top.node->is_array()) {
      auto& array = top.node->get_ref<Json::array_t&>();
      array.push_back(std::move(value));
      return &array.back();
    }
    *top.member = std::move(value);
    return top.member;
  }

  bool read_scalar() {
    switch (*p_) {
      case '"': {
        ++p_;
        std::string text;
        if (!read_string(p_, end_, text)) return false;
        place(Json(std::move(text)));
        return true;
      }
      case 't':
        if (!read_word(p_, end_, "true")) return false;
        place(Json(true));
        return true;
      case 'f':
        if (!read_word(p_, end_, "false")) return false;
        place(Json(false));
        return true;
      case 'n':
        if (!read_word(p_, end_, "null")) return false;
        place(Json(nullptr));
        return true;
      default: {
        Json number;
        if (!read_number(p_, end_, number)) return false;
        place(std::move(number));
        return true;
      }
    }
  }

  const char* p_;
  const char* end_;
  Json* root_ = nullptr;
  std::vector<OpenValue> open_;
  bool too_deep_ = false;
};

}  // namespace

Result<Json> read_json(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  // A leading UTF-8 byte-order mark is skipped before parsing.
  if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  Json root;
  switch (Reader(p, end).read(root)) {
    case Verdict::read:
      return root;
    case Verdict::too_deep:
      return fail(std::string(kJsonTooDeep));
    case Verdict::not_valid:
      break;
  }
  return fail(std::string(kJsonNotValid));
}

}  // namespace vb::shell
