/*
 * Parses the head of a page call as the isolated script forwards it: five newline-ended lines,
 * then the head text. read_call_message splits and checks those lines, then hands the rest to
 * read_call_head, which reads a small JSON array with a Cursor and read_literal. Invalid UTF-8, a
 * malformed message or an unreadable key give nothing. Once the key reads, every later failure
 * still yields a CallHead with that key and a JSON refusal text, so the call can be answered. The
 * message's own fields are then copied into the head it returns.
 */
#include "shell/call_head.hpp"

#include <charconv>

#include "shell/access/access_table.hpp"
#include "text/code_point.hpp"
#include "text/json_string.hpp"
#include "text/utf8_check.hpp"

namespace vb::shell {
namespace {

constexpr std::string_view kUnreadableHead = "the call's header cannot be read";

// A read position over a text; each read moves `at` past what it consumed, never beyond the text's
// end.
struct Cursor {
  std::string_view text;
  std::size_t at = 0;

  void skip_space() {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
      ++at;
    }
  }
  // Whitespace before `c` is skipped even when `c` then fails to match, so a failed take still
  // moves the cursor.
  bool take(char c) {
    skip_space();
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  }
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly four hex digits into `value`, e.g. "00e9" gives 0xE9; needs `at` no greater than
// the text's size.
bool read_hex4(std::string_view text, std::size_t at, unsigned& value) {
  if (text.size() - at < 4) return false;
  value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int digit = hex_digit(text[at + i]);
    if (digit < 0) return false;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return true;
}

// A JSON string literal at the cursor, read as far as its syntax goes. `raw` is the text between
// its quotes as written; `lone_surrogate` tells of an escaped UTF-16 surrogate without its pair,
// which no UTF-8 text can hold (then `decoded` has U+FFFD in its place).
struct Literal {
  std::string_view raw;
  std::string decoded;
  bool lone_surrogate = false;
};

// On success the cursor stands just after the closing quote. A missing quote, a raw control
// character, an unknown escape or an unclosed literal give nothing.
std::optional<Literal> read_literal(Cursor& cursor) {
  if (!cursor.take('"')) return std::nullopt;
  const std::string_view text = cursor.text;
  const std::size_t begin = cursor.at;
  Literal literal;
  std::size_t at = begin;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      literal.raw = text.substr(begin, at - begin);
      cursor.at = at + 1;
      return literal;
    }
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      literal.decoded.push_back(c);
      ++at;
      continue;
    }
    if (++at >= text.size()) return std::nullopt;
    const char e = text[at++];
    switch (e) {
      case '"':
      case '\\':
      case '/':
        literal.decoded.push_back(e);
        break;
      case 'b':
        literal.decoded.push_back('\b');
        break;
      case 'f':
        literal.decoded.push_back('\f');
        break;
      case 'n':
        literal.decoded.push_back('\n');
        break;
      case 'r':
        literal.decoded.push_back('\r');
        break;
      case 't':
        literal.decoded.push_back('\t');
        break;
      case 'u': {
        unsigned unit;
        if (!read_hex4(text, at, unit)) return std::nullopt;
        at += 4;
        char32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          unsigned low;
          if (text.size() - at >= 6 && text[at] == '\\' && text[at + 1] == 'u' &&
              read_hex4(text, at + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
            at += 6;
            cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          } else {
            literal.lone_surrogate = true;
            cp = 0xFFFD;
          }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          literal.lone_surrogate = true;
          cp = 0xFFFD;
        }
        text::append_code_point(literal.decoded, cp);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

// A head whose only use is its refusal: command, frame fields and body length keep their defaults.
CallHead refused(std::string invoke_key, std::string refusal_json) {
  CallHead head;
  head.invoke_key = std::move(invoke_key);
  head.refusal_json = std::move(refusal_json);
  return head;
}

// The whole text must be the number, so "12a", " 12" or "+12" fail; a value too large for
// std::size_t fails in from_chars.
std::optional<std::size_t> read_count(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Cuts `text` at its next '\n'; false when there is none.
bool next_line(std::string_view& text, std::string_view& line) {
  const auto cut = text.find('\n');
  if (cut == std::string_view::npos) return false;
  line = text.substr(0, cut);
  text.remove_prefix(cut + 1);
  return true;
}

// The line must be one JSON string followed by nothing but whitespace. A lone surrogate is
// refused, since its decoded UTF-8 could not carry it.
std::optional<std::string> read_json_text_line(std::string_view line) {
  Cursor cursor{line};
  auto literal = read_literal(cursor);
  cursor.skip_space();
  if (!literal || literal->lone_surrogate || cursor.at != line.size()) return std::nullopt;
  return std::move(literal->decoded);
}

}  // namespace

bool valid_call_id(std::string_view id) {
  if (id.empty() || id.size() > 16) return false;
  for (char c : id) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<CallHead> read_call_head(std::string_view text, bool cut) {
  // Invalid UTF-8 anywhere gives nothing rather than a refusal, so no key is ever read from such
  // text.
  if (!text::is_valid_utf8(text)) return std::nullopt;
  Cursor cursor{text};
  if (!cursor.take('[')) return std::nullopt;
  auto key = read_literal(cursor);
  // The key is 20 characters; anything much longer or unpaired is no key of this run.
  if (!key || key->lone_surrogate || key->decoded.size() > 64) return std::nullopt;
  std::string invoke_key = std::move(key->decoded);

  // From here on the key is known, so each failure becomes a refusal the page can receive.
  if (!cursor.take(',')) return refused(std::move(invoke_key), text::json_string(kUnreadableHead));
  cursor.skip_space();
  // The name's start lets a cut text be judged. A cut head of 1024 bytes whose name starts at 25
  // leaves 999 > 256 bytes, so the name itself was too long.
  const std::size_t command_at = cursor.at;
  auto command = read_literal(cursor);
  if (!command) {
    // A name cut short by the isolated script is simply too long.
    if (cut && text.size() - command_at > kCommandNameLimit) {
      return refused(std::move(invoke_key),
                     text::json_string("the call's command name is longer than " +
                                       std::to_string(kCommandNameLimit) + " bytes"));
    }
    return refused(std::move(invoke_key), text::json_string(kUnreadableHead));
  }
  if (command->raw.size() > kCommandNameLimit) {
    return refused(std::move(invoke_key),
                   text::json_string("the call's command name is longer than " +
                                     std::to_string(kCommandNameLimit) + " bytes"));
  }
  std::optional<Literal> kind;
  if (cursor.take(',')) kind = read_literal(cursor);
  // `closed` holds only with a kind literal and a closing bracket. The kind test below reads
  // `kind` only after `!closed` has ruled out its absence.
  const bool closed = kind && cursor.take(']');
  cursor.skip_space();
  // A cut head is refused even when it parses, since it is only the first part of the page's text;
  // any text after ']' is refused too.
  if (!closed || cursor.at != text.size() || cut ||
      (kind->decoded != "j" && kind->decoded != "b")) {
    return refused(std::move(invoke_key), text::json_string(kUnreadableHead));
  }
  if (command->lone_surrogate) {
    // No command has such a name, and UTF-8 cannot hold it: the refusal shows the name as the
    // page wrote it, which the page's JSON reader turns back into the same text.
    return refused(std::move(invoke_key), "\"" + access_refusal(command->raw) + "\"");
  }
  CallHead head;
  head.invoke_key = std::move(invoke_key);
  head.command = std::move(command->decoded);
  head.binary = kind->decoded == "b";
  return head;
}

// Each of the first five lines must end with '\n'; what remains is the head text, which needs no
// trailing newline.
std::optional<CallMessage> read_call_message(std::string_view text) {
  std::string_view id, url, origin, body_length, cut;
  if (!next_line(text, id) || !valid_call_id(id) || !next_line(text, url) ||
      !next_line(text, origin) || !next_line(text, body_length) || !next_line(text, cut) ||
      (cut != "0" && cut != "1")) {
    return std::nullopt;
  }
  auto frame_url = read_json_text_line(url);
  auto frame_origin = read_json_text_line(origin);
  auto body_chars = read_count(body_length);
  // Characters of the page's text are at most three bytes each here.
  if (!frame_url || !frame_origin || !body_chars || text.size() > 3 * kHeadTextLimit) {
    return std::nullopt;
  }
  auto head = read_call_head(text, cut == "1");
  if (!head) return std::nullopt;
  head->frame_url = std::move(*frame_url);
  head->frame_origin = std::move(*frame_origin);
  head->body_length = *body_chars;
  return CallMessage{std::string(id), std::move(*head)};
}

}  // namespace vb::shell
