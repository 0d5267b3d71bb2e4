/*
 * Turns a refused chat answer into the page's error text. content_type_charset walks a
 * Content-Type value as type/subtype followed by ;name=value parameters. response_body_text uses
 * the charset it finds to pick a decoder, and refused_failure_text puts the HTTP status in front
 * of a short excerpt of the decoded body. A malformed value gives no charset, so the body is then
 * read as UTF-8.
 */
#include "chat/refused_response.hpp"

#include "chat/encoding/web_encoding.hpp"
#include "text/ascii_case.hpp"
#include "text/code_point.hpp"

namespace vb::chat {

namespace {

// Counted in code points, not bytes; the header's kRefusedBodyLimit is sized so that this many
// fit.
constexpr std::size_t kExcerptLength = 200;

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Reads a run of token characters at `pos`.
std::string_view read_token(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < text.size() && is_token_char(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

}  // namespace

std::optional<std::string> content_type_charset(std::string_view value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    // A control byte other than tab, or any non-ASCII byte, rejects the whole value, so a charset
    // is only read from printable ASCII.
    if (c != '\t' && (u < 0x20 || u > 0x7E)) return std::nullopt;
  }
  std::size_t pos = 0;
  while (pos < value.size() && is_blank(value[pos])) ++pos;
  if (read_token(value, pos).empty()) return std::nullopt;
  if (pos >= value.size() || value[pos] != '/') return std::nullopt;
  ++pos;
  if (read_token(value, pos).empty()) return std::nullopt;
  std::optional<std::string> charset;
  // Each turn reads one parameter. Trailing blanks or a lone trailing semicolon end the value with
  // the charset found so far. Example: text/plain; charset="utf-8" goes through the quoted branch
  // and gives utf-8.
  for (;;) {
    while (pos < value.size() && is_blank(value[pos])) ++pos;
    if (pos == value.size()) return charset;
    if (value[pos] != ';') return std::nullopt;
    ++pos;
    while (pos < value.size() && is_blank(value[pos])) ++pos;
    if (pos == value.size()) return charset;
    const std::string_view name = read_token(value, pos);
    if (name.empty() || pos >= value.size() || value[pos] != '=') return std::nullopt;
    ++pos;
    std::string param;
    if (pos < value.size() && value[pos] == '"') {
      ++pos;
      bool closed = false;
      while (pos < value.size()) {
        const char c = value[pos++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash takes the next character as it stands, so an escaped quote does not close
        // the string.
        if (c == '\\' && pos < value.size()) {
          param.push_back(value[pos++]);
        } else {
          param.push_back(c);
        }
      }
      if (!closed) return std::nullopt;
    } else {
      const std::string_view token = read_token(value, pos);
      if (token.empty()) return std::nullopt;
      param.assign(token);
    }
    // Only the first charset parameter counts, but later parameters are still parsed, so a
    // malformed one after it still rejects the whole value.
    if (!charset && text::equals_ascii_case_insensitive(name, "charset"))
      charset = std::move(param);
  }
}

std::string response_body_text(const HttpResponseHead& head, std::string_view body) {
  std::string label = "utf-8";
  if (const std::string* content_type = head.find("content-type")) {
    if (auto charset = content_type_charset(*content_type)) label = std::move(*charset);
  }
  const std::string_view encoding = encoding_for_label(label).value_or("UTF-8");
  return decode_web_text(body, encoding);
}

std::string refused_failure_text(std::uint16_t status, std::string_view body_text) {
  std::string out = "Ollama ";
  out.append(http_status_text(status))
      .append(" : ")
      .append(text::first_code_points(body_text, kExcerptLength));
  return out;
}

}  // namespace vb::chat
