#include "shell/json_text.hpp"

namespace vb::shell {

void append_json_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  append_json_string_body(out, text);
  out.push_back('"');
}

void append_json_string_body(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size());
  // Runs of bytes that need no escape are copied whole; large texts are mostly such runs.
  const char* run = text.data();
  const char* const end = text.data() + text.size();
  for (;;) {
    const char* p = json_plain_run_end(run, end);
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    const auto u = static_cast<unsigned char>(*p);
    // The next run starts just after the escaped byte.
    run = p + 1;
    switch (*p) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[u >> 4]);
        out.push_back(kHex[u & 0xF]);
    }
  }
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

std::string json_null_or_string(const std::string* text) {
  return text ? json_string(*text) : std::string("null");
}

}  // namespace vb::shell
