#include "chat/answer_line_scan.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

#include "text/code_point.hpp"
#include "text/json_string.hpp"

namespace vb::chat {

namespace {

// Where a value sits.
enum Where : unsigned char {
  kTop = 0,        // the whole line
  kMessage = 1,    // the top object's "message"
  kContent = 2,    // that object's "content"
  kElsewhere = 3,  // anywhere else
  kError = 4,      // the top object's "error"
};
constexpr unsigned char kWhereBits = 7;
constexpr unsigned char kObjectBit = 8;

// The scan keeps its position in locals: a member position would be reloaded after every byte
// stored into a text (a char store may alias it), which costs more than the scan itself.

inline const char* skip_space(const char* p, const char* end) {
  // Most calls find none: one comparison rules out every byte above the space.
  while (p != end && static_cast<unsigned char>(*p) <= ' ' &&
         (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) {
    ++p;
  }
  return p;
}

int hex4(const char*& p, const char* end) {
  if (end - p < 4) return -1;
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const char h = *p++;
    v <<= 4;
    if (h >= '0' && h <= '9') {
      v |= h - '0';
    } else if (h >= 'a' && h <= 'f') {
      v |= h - 'a' + 10;
    } else if (h >= 'A' && h <= 'F') {
      v |= h - 'A' + 10;
    } else {
      return -1;
    }
  }
  return v;
}

// The rest of a string after its opening quote, escapes and all; its text goes to `sink` when
// there is one. The line is valid UTF-8 already; raw control characters and bad escapes are
// refused (nullptr). Returns the position after the closing quote.
[[gnu::noinline]] const char* string_tail(const char* p, const char* end, std::string* sink) {
  for (;;) {
    const char* const start = p;
    p = text::json_plain_run_end(p, end);
    if (sink) sink->append(start, p);
    if (p == end) return nullptr;
    const char c = *p++;
    if (c == '"') return p;
    if (c != '\\' || p == end) return nullptr;
    const char e = *p++;
    char plain = 0;
    switch (e) {
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u': {
        const int unit = hex4(p, end);
        if (unit < 0) return nullptr;
        char32_t cp = static_cast<char32_t>(unit);
        if (unit >= 0xDC00 && unit <= 0xDFFF) return nullptr;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return nullptr;
          p += 2;
          const int low = hex4(p, end);
          if (low < 0xDC00 || low > 0xDFFF) return nullptr;
          cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
               (static_cast<char32_t>(low) - 0xDC00);
        }
        if (sink) text::append_code_point(*sink, cp);
        continue;
      }
      default:
        return nullptr;
    }
    if (sink) sink->push_back(plain);
  }
}

// A string nobody keeps, after its opening quote: most have no escape and end at the first stop.
inline const char* skip_string(const char* p, const char* end) {
  p = text::json_plain_run_end(p, end);
  if (p != end && *p == '"') return p + 1;
  return string_tail(p, end, nullptr);
}

// Whether a JSON number lies beyond the range of a double. Read without the process locale: a
// locale with a decimal comma would stop at the point.
bool overflows_double(std::string_view number) {
  double value = 0;
  const auto read = std::from_chars(number.data(), number.data() + number.size(), value);
  if (read.ec != std::errc::result_out_of_range) return false;
  // Out of range either way: too large when the first significant digit stands at a power of
  // ten of zero or more, too small (read as zero) otherwise.
  std::string_view digits = number;
  if (digits.front() == '-') digits.remove_prefix(1);
  const std::size_t exp_at = digits.find_first_of("eE");
  long long exponent = 0;
  if (exp_at != std::string_view::npos) {
    std::string_view e = digits.substr(exp_at + 1);
    const bool negative = e.front() == '-';
    if (e.front() == '-' || e.front() == '+') e.remove_prefix(1);
    for (const char c : e) exponent = std::min(exponent * 10 + (c - '0'), 1000000000LL);
    if (negative) exponent = -exponent;
    digits = digits.substr(0, exp_at);
  }
  const std::size_t point = digits.find('.');
  const std::string_view whole = digits.substr(0, point);
  const std::size_t lead = whole.find_first_not_of('0');
  if (lead != std::string_view::npos) {
    return exponent + static_cast<long long>(whole.size() - lead) - 1 >= 0;
  }
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  const std::size_t first = fraction.find_first_not_of('0');
  if (first == std::string_view::npos) return false;  // zero
  return exponent - static_cast<long long>(first) - 1 >= 0;
}

// true, false, null or a number; nullptr when none starts at `p`.
const char* scalar_end(const char* p, const char* end) {
  const auto word = [&](std::string_view w) -> const char* {
    if (static_cast<std::size_t>(end - p) < w.size() || std::memcmp(p, w.data(), w.size()) != 0) {
      return nullptr;
    }
    return p + w.size();
  };
  switch (*p) {
    case 't':
      return word("true");
    case 'f':
      return word("false");
    case 'n':
      return word("null");
    default:
      break;
  }
  const char* const start = p;
  const auto digits = [&] {
    const char* const from = p;
    while (p != end && *p >= '0' && *p <= '9') ++p;
    return p != from;
  };
  if (*p == '-') ++p;
  if (p == end) return nullptr;
  if (*p == '0') {
    ++p;
  } else if (!digits()) {
    return nullptr;
  }
  if (p != end && *p == '.') {
    ++p;
    if (!digits()) return nullptr;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (!digits()) return nullptr;
  }
  // A number beyond the range of a double is no JSON value for the reader.
  const std::string_view written(start, static_cast<std::size_t>(p - start));
  if (written.size() > 15 || written.find_first_of("eE") != std::string_view::npos) {
    if (overflows_double(written)) return nullptr;
  }
  return p;
}

bool is_key(std::string_view key, const char (&word)[8]) {
  // Both words have seven letters: a fixed-size compare the compiler turns into plain loads.
  return key.size() == 7 && std::memcmp(key.data(), word, 7) == 0;
}

AnswerLineJson scan(std::string_view text) {
  AnswerLineJson out;
  const char* p = text.data();
  const char* const end = p + text.size();
  bool& has_content = out.has_content;
  std::string& content = out.content;
  bool& has_error = out.has_error;
  std::string& error = out.error;
  std::string escaped_key;
  // Containers are read with an explicit stack so that deep nesting cannot exhaust the real one;
  // one byte per container (its kind and where it sits). Answers nest two or three deep: the fixed
  // part holds them, deeper text spills into `deep`.
  unsigned char shallow[32];
  std::string deep;
  std::size_t depth = 0;
  // Whether the innermost container has no element yet; the outer ones all have one.
  bool first = false;
  Where current = kTop;
  p = skip_space(p, end);
  for (;;) {
    // Read one value at `current`.
    if (p == end) return out;
    const char c = *p;
    if (c == '"') {
      ++p;
      if (current == kContent) {
        content.clear();
        has_content = true;
        p = string_tail(p, end, &content);
      } else if (current == kError) {
        error.clear();
        has_error = true;
        p = string_tail(p, end, &error);
      } else {
        if (current == kMessage) has_content = false;
        p = skip_string(p, end);
      }
      if (!p) return out;
    } else if (c == '{' || c == '[') {
      ++p;
      // A later "message", "content" or "error" replaces what an earlier one gave.
      if (current == kMessage || current == kContent) has_content = false;
      if (current == kError) has_error = false;
      const auto frame = static_cast<unsigned char>((c == '{' ? kObjectBit : 0) | current);
      if (depth < sizeof shallow) {
        shallow[depth] = frame;
      } else {
        deep.push_back(static_cast<char>(frame));
      }
      ++depth;
      first = true;
    } else {
      if (current == kMessage || current == kContent) has_content = false;
      if (current == kError) has_error = false;
      p = scalar_end(p, end);
      if (!p) return out;
    }
    // Then move on inside the enclosing containers.
    for (;;) {
      if (depth == 0) {
        p = skip_space(p, end);
        out.valid = p == end;
        return out;
      }
      const unsigned char frame =
          depth <= sizeof shallow ? shallow[depth - 1] : static_cast<unsigned char>(deep.back());
      const bool object = (frame & kObjectBit) != 0;
      p = skip_space(p, end);
      if (p == end) return out;
      if (*p == (object ? '}' : ']')) {
        ++p;
        if (depth > sizeof shallow) deep.pop_back();
        --depth;
        first = false;
        continue;
      }
      if (!first) {
        if (*p != ',') return out;
        p = skip_space(p + 1, end);
      }
      first = false;
      if (object) {
        if (p == end || *p != '"') return out;
        ++p;
        const char* const key_start = p;
        p = text::json_plain_run_end(p, end);
        std::string_view key;
        if (p != end && *p == '"') {
          key = std::string_view(key_start, static_cast<std::size_t>(p - key_start));
          ++p;
        } else {
          escaped_key.assign(key_start, p);
          p = string_tail(p, end, &escaped_key);
          if (!p) return out;
          key = escaped_key;
        }
        p = skip_space(p, end);
        if (p == end || *p != ':') return out;
        p = skip_space(p + 1, end);
        const auto where = static_cast<Where>(frame & kWhereBits);
        current = (where == kTop && is_key(key, "message"))       ? kMessage
                  : (where == kMessage && is_key(key, "content")) ? kContent
                  : (where == kTop && key == "error")             ? kError
                                                                  : kElsewhere;
      } else {
        current = kElsewhere;
      }
      break;
    }
  }
}

}  // namespace

AnswerLineJson scan_answer_line(std::string_view text) {
  return scan(text);
}

}  // namespace vb::chat
