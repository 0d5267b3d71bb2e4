/*
 * Scans every Content-Encoding header in arrival order and splits each value at commas. Each item
 * is trimmed of spaces and tabs, and the first non-empty coding other than identity is returned.
 */
#include "chat/http/content_coding.hpp"

#include <string_view>

#include "text/ascii_case.hpp"

namespace vb::chat {

std::optional<std::string> unrequested_content_coding(const HttpResponseHead& head) {
  for (const HttpHeader& header : head.headers) {
    if (!text::equals_ascii_case_insensitive(header.name, "content-encoding")) continue;
    std::string_view list = header.value;
    while (!list.empty()) {
      const auto comma = list.find(',');
      std::string_view coding = list.substr(0, comma);
      // With no comma left, the whole rest is taken and the loop ends. In "gzip, , br", the empty
      // middle item is skipped after trimming.
      list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
      while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t'))
        coding.remove_prefix(1);
      while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t'))
        coding.remove_suffix(1);
      if (!coding.empty() && !text::equals_ascii_case_insensitive(coding, "identity")) {
        return std::string(coding);
      }
    }
  }
  return std::nullopt;
}

}  // namespace vb::chat
