#include "chat/answer_line_json.hpp"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "chat/unicode_text.hpp"

namespace vb::chat {

namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  AnswerLineJson run() {
    AnswerLineJson out;
    skip_space();
    if (!value(0)) return out;
    skip_space();
    out.valid = pos_ == text_.size();
    if (out.valid) out.content = std::move(content_);
    return out;
  }

 private:
  // Where a value sits: 0 the top, 1 the top object's "message", 2 that object's "content",
  // 3 anywhere else.
  bool value(int where) {
    // Containers are read with an explicit stack so that deep nesting cannot exhaust the real one.
    struct Frame {
      bool object;
      int where;  // of the container itself
      bool first;
    };
    std::vector<Frame> stack;
    int current = where;
    for (;;) {
      // Read one value at `current`.
      if (pos_ >= text_.size()) return false;
      const char c = text_[pos_];
      if (c == '{' || c == '[') {
        ++pos_;
        // A later "message" or "content" replaces what an earlier one gave.
        if (current == 1 || current == 2) content_.reset();
        stack.push_back({c == '{', current, true});
      } else {
        if (current == 1) content_.reset();
        if (c == '"') {
          std::string* sink = nullptr;
          if (current == 2) {
            content_.emplace();
            sink = &*content_;
          }
          if (!string(sink)) return false;
        } else if (current == 2) {
          content_.reset();
          if (!scalar()) return false;
        } else if (!scalar()) {
          return false;
        }
      }
      // Then move on inside the enclosing containers.
      for (;;) {
        if (stack.empty()) return true;
        Frame& frame = stack.back();
        skip_space();
        if (pos_ >= text_.size()) return false;
        const char close = frame.object ? '}' : ']';
        if (text_[pos_] == close && frame.first) {
          ++pos_;
          stack.pop_back();
          continue;
        }
        if (!frame.first) {
          if (text_[pos_] == close) {
            ++pos_;
            stack.pop_back();
            continue;
          }
          if (text_[pos_] != ',') return false;
          ++pos_;
          skip_space();
        }
        frame.first = false;
        if (frame.object) {
          key_.clear();
          if (pos_ >= text_.size() || text_[pos_] != '"' || !string(&key_)) return false;
          const std::string& key = key_;
          skip_space();
          if (pos_ >= text_.size() || text_[pos_] != ':') return false;
          ++pos_;
          skip_space();
          current = (frame.where == 0 && key == "message")   ? 1
                    : (frame.where == 1 && key == "content") ? 2
                                                             : 3;
        } else {
          current = 3;
        }
        break;
      }
    }
  }

  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  bool scalar() {
    const char c = text_[pos_];
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    const std::size_t start = pos_;
    if (!number()) return false;
    // A number beyond the range of a double is no JSON value for the reader.
    const std::string_view written = text_.substr(start, pos_ - start);
    if (written.size() > 15 || written.find_first_of("eE") != std::string_view::npos) {
      const double v = std::strtod(std::string(written).c_str(), nullptr);
      if (std::isinf(v)) return false;
    }
    return true;
  }

  bool number() {
    if (text_[pos_] == '-') ++pos_;
    if (pos_ >= text_.size()) return false;
    if (text_[pos_] == '0') {
      ++pos_;
    } else if (!digits()) {
      return false;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return false;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return false;
    }
    return true;
  }

  int hex4() {
    if (pos_ + 4 > text_.size()) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[pos_++];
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

  // A string at `pos_` (its opening quote); its text goes to `sink` when there is one. The line is
  // valid UTF-8 already; raw control characters and bad escapes are refused.
  bool string(std::string* sink) {
    ++pos_;
    for (;;) {
      const std::size_t start = pos_;
      const char* p = text_.data() + pos_;
      const char* const end = text_.data() + text_.size();
      while (p < end) {
        const auto u = static_cast<unsigned char>(*p);
        if (u == '"' || u == '\\' || u < 0x20) break;
        ++p;
      }
      pos_ = static_cast<std::size_t>(p - text_.data());
      if (sink) sink->append(text_.substr(start, pos_ - start));
      if (pos_ >= text_.size()) return false;
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') return false;
      if (pos_ >= text_.size()) return false;
      const char e = text_[pos_++];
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

  std::string_view text_;
  std::size_t pos_ = 0;
  std::optional<std::string> content_;
  std::string key_;  // reused: keys are short and many
};

}  // namespace

AnswerLineJson scan_answer_line(std::string_view text) {
  return Scanner(text).run();
}

}  // namespace vb::chat
