#include "chat/answer_line_json.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "chat/unicode_text.hpp"
#include "shell/json_text.hpp"

namespace vb::chat {

namespace {

// Where a value sits.
enum Where : unsigned char {
  kTop = 0,        // the whole line
  kMessage = 1,    // the top object's "message"
  kContent = 2,    // that object's "content"
  kElsewhere = 3,  // anywhere else
};
constexpr unsigned char kWhereBits = 3;
constexpr unsigned char kObjectBit = 4;

class Scanner {
 public:
  explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  AnswerLineJson run() {
    AnswerLineJson out;
    skip_space();
    if (!value()) return out;
    skip_space();
    out.valid = p_ == end_;
    if (out.valid && has_content_) out.content = std::move(content_);
    return out;
  }

 private:
  bool at(char c) const { return p_ != end_ && *p_ == c; }

  bool value() {
    // Containers are read with an explicit stack so that deep nesting cannot exhaust the real one;
    // one byte per container (its kind and where it sits), in a string that needs no allocation
    // for the depths answers have.
    std::string stack;
    // Whether the innermost container has no element yet; the outer ones all have one.
    bool first = false;
    Where current = kTop;
    for (;;) {
      // Read one value at `current`.
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '{' || c == '[') {
        ++p_;
        // A later "message" or "content" replaces what an earlier one gave.
        if (current == kMessage || current == kContent) has_content_ = false;
        stack.push_back(static_cast<char>((c == '{' ? kObjectBit : 0) | current));
        first = true;
      } else {
        if (current == kMessage) has_content_ = false;
        if (c == '"') {
          ++p_;
          if (current == kContent) {
            content_.clear();
            has_content_ = true;
            if (!string_rest(&content_)) return false;
          } else if (!string_rest(nullptr)) {
            return false;
          }
        } else {
          if (current == kContent) has_content_ = false;
          if (!scalar()) return false;
        }
      }
      // Then move on inside the enclosing containers.
      for (;;) {
        if (stack.empty()) return true;
        const auto frame = static_cast<unsigned char>(stack.back());
        const bool object = (frame & kObjectBit) != 0;
        skip_space();
        if (p_ == end_) return false;
        if (*p_ == (object ? '}' : ']')) {
          ++p_;
          stack.pop_back();
          first = false;
          continue;
        }
        if (!first) {
          if (*p_ != ',') return false;
          ++p_;
          skip_space();
        }
        first = false;
        if (object) {
          std::string_view key;
          if (!at('"') || !key_string(key)) return false;
          skip_space();
          if (!at(':')) return false;
          ++p_;
          skip_space();
          const auto where = static_cast<Where>(frame & kWhereBits);
          current = (where == kTop && key == "message")       ? kMessage
                    : (where == kMessage && key == "content") ? kContent
                                                              : kElsewhere;
        } else {
          current = kElsewhere;
        }
        break;
      }
    }
  }

  void skip_space() {
    // Most calls find none: one comparison rules out every byte above the space.
    while (p_ != end_ && static_cast<unsigned char>(*p_) <= ' ' &&
           (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) {
      ++p_;
    }
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  bool digits() {
    const char* const start = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ != start;
  }

  bool scalar() {
    const char c = *p_;
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    const char* const start = p_;
    if (!number()) return false;
    // A number beyond the range of a double is no JSON value for the reader.
    const std::string_view written(start, static_cast<std::size_t>(p_ - start));
    if (written.size() > 15 || written.find_first_of("eE") != std::string_view::npos) {
      const double v = std::strtod(std::string(written).c_str(), nullptr);
      if (std::isinf(v)) return false;
    }
    return true;
  }

  bool number() {
    if (*p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    if (at('.')) {
      ++p_;
      if (!digits()) return false;
    }
    if (at('e') || at('E')) {
      ++p_;
      if (at('+') || at('-')) ++p_;
      if (!digits()) return false;
    }
    return true;
  }

  int hex4() {
    if (end_ - p_ < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = *p_++;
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

  // A key at `p_` (its opening quote). Keys without escapes are looked at where they stand.
  bool key_string(std::string_view& key) {
    ++p_;
    const char* const start = p_;
    p_ = vb::shell::json_plain_run_end(p_, end_);
    if (at('"')) {
      key = std::string_view(start, static_cast<std::size_t>(p_ - start));
      ++p_;
      return true;
    }
    key_.assign(start, p_);
    if (!string_rest(&key_)) return false;
    key = key_;
    return true;
  }

  // The rest of a string after its opening quote; its text goes to `sink` when there is one. The
  // line is valid UTF-8 already; raw control characters and bad escapes are refused.
  bool string_rest(std::string* sink) {
    for (;;) {
      const char* const start = p_;
      p_ = vb::shell::json_plain_run_end(p_, end_);
      if (sink) sink->append(start, p_);
      if (p_ == end_) return false;
      const char c = *p_++;
      if (c == '"') return true;
      if (c != '\\') return false;
      if (p_ == end_) return false;
      const char e = *p_++;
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
          int unit = hex4();
          if (unit < 0) return false;
          char32_t cp = static_cast<char32_t>(unit);
          if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (!literal("\\u")) return false;
            const int low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                 (static_cast<char32_t>(low) - 0xDC00);
          }
          if (sink) append_code_point(*sink, cp);
          continue;
        }
        default:
          return false;
      }
      if (sink) sink->push_back(plain);
    }
  }

  const char* p_;
  const char* const end_;
  bool has_content_ = false;
  std::string content_;
  std::string key_;  // a key with escapes, resolved
};

}  // namespace

AnswerLineJson scan_answer_line(std::string_view text) {
  return Scanner(text).run();
}

}  // namespace vb::chat
