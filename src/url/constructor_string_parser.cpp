// Splits a URL pattern constructor string ("https://*.example.com/:path*?q#h") into its
// component patterns by walking the lenient token list.

#include "text/utf8_lossy.hpp"
#include "url/pattern_canonicalize.hpp"
#include "url/pattern_component.hpp"
#include "url/pattern_parser.hpp"
#include "url/percent_encoding.hpp"
#include "url/url_pattern.hpp"

namespace vb::url {
namespace {

// The order matters: change_state and enter_later_component compare states with < and >, so the
// values must stay in URL order from protocol to hash.
enum class State {
  kInit,
  kProtocol,
  kAuthority,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
  kDone,
};

// Walks the tokens once, left to right. `component_start_` marks where the current component
// began. On a delimiter, change_state stores the input text from that start up to the current
// token in the result field for the state being left.
class ConstructorStringParser {
 public:
  ConstructorStringParser(std::string_view input, std::vector<PatternToken> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  // `increment_` is reset to 1 on each pass. rewind and change_state set it to 0 so that index_
  // stays on the token they chose, and the next pass examines that token afresh.
  Result<UrlPatternInit> run() {
    while (index_ < tokens_.size()) {
      increment_ = 1;
      if (tokens_[index_].type == TokenType::kEnd) {
        // The input ended while still in kInit, so no protocol ':' was found. The whole string is
        // re-read from its start as a pathname, or as a search or hash when it begins with '?' or
        // '#'. For example, "/foo?x" rewinds to token 0, sees '/', and enters kPathname.
        if (state_ == State::kInit) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          } else if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else {
            change_state(State::kPathname, 0);
          }
          index_ += increment_;
          continue;
        }
        if (state_ == State::kAuthority) {
          rewind_and_set(State::kHostname);
          index_ += increment_;
          continue;
        }
        change_state(State::kDone, 0);
        break;
      }
      // Tokens inside a "{...}" group are skipped, so delimiters within a group never end a
      // component. The closing token lowers the depth and then falls through to step().
      if (tokens_[index_].type == TokenType::kOpen) {
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::kClose) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      if (!step()) return fail(std::move(error_));
      index_ += increment_;
    }
    if (result_.hostname && !result_.port) result_.port = "";
    return std::move(result_);
  }

 private:
  bool step() {
    switch (state_) {
      case State::kInit:
        // A ':' seen before any other delimiter marks the text so far as a protocol. Rewinding
        // re-reads it in kProtocol, where the same ':' then ends that component.
        if (is_char(index_, ":")) rewind_and_set(State::kProtocol);
        break;
      case State::kProtocol:
        if (is_char(index_, ":")) {
          if (!compute_special_scheme()) return false;
          State next = State::kPathname;
          std::size_t skip = 1;
          // "://" leads to the authority and skips all three tokens. A special scheme without
          // "//", such as "https:host", also leads to the authority but skips only the ':'.
          if (is_char(index_ + 1, "/") && is_char(index_ + 2, "/")) {
            next = State::kAuthority;
            skip = 3;
          } else if (special_scheme_) {
            next = State::kAuthority;
          }
          change_state(next, skip);
        }
        break;
      case State::kAuthority:
        // An '@' shows that the authority carries user info, so it is re-read from its start as a
        // username. Otherwise, the first '/', '?' or '#' shows there is none, and it is re-read as
        // a hostname.
        if (is_char(index_, "@")) {
          rewind_and_set(State::kUsername);
        } else if (is_char(index_, "/") || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set(State::kHostname);
        }
        break;
      case State::kUsername:
        if (is_char(index_, ":")) {
          change_state(State::kPassword, 1);
        } else if (is_char(index_, "@")) {
          change_state(State::kHostname, 1);
        }
        break;
      case State::kPassword:
        if (is_char(index_, "@")) change_state(State::kHostname, 1);
        break;
      case State::kHostname:
        // Brackets are counted so that a ':' inside an IPv6 literal such as "[::1]" is not taken
        // as the port separator.
        if (is_char(index_, "[")) {
          ++bracket_depth_;
        } else if (is_char(index_, "]")) {
          if (bracket_depth_ > 0) --bracket_depth_;
        } else if (is_char(index_, ":") && bracket_depth_ == 0) {
          change_state(State::kPort, 1);
        } else {
          enter_later_component(State::kPathname);
        }
        break;
      case State::kPort:
        enter_later_component(State::kPathname);
        break;
      case State::kPathname:
        enter_later_component(State::kSearch);
        break;
      case State::kSearch:
        enter_later_component(State::kHash);
        break;
      case State::kHash:
      case State::kDone:
        break;
    }
    return true;
  }

  // An index past the end reads the last token, which lets is_char peek at index_ + 1 and index_ +
  // 2 without its own bounds checks.
  const PatternToken& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  // Only character-like tokens count. A name, regexp or wildcard token whose value text matches is
  // not a delimiter.
  bool is_char(std::size_t index, std::string_view value) const {
    const PatternToken& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::kChar || token.type == TokenType::kEscapedChar ||
           token.type == TokenType::kInvalidChar;
  }
  bool is_hash_prefix() const { return is_char(index_, "#"); }
  // A '?' of another token type is a modifier when it follows a name, regexp, group close or
  // asterisk, as in ":id?". Anywhere else it still starts the search.
  bool is_search_prefix() const {
    if (is_char(index_, "?")) return true;
    if (tokens_[index_].value != "?") return false;
    if (index_ == 0) return true;
    const TokenType previous = safe_token(index_ - 1).type;
    return previous != TokenType::kName && previous != TokenType::kRegexp &&
           previous != TokenType::kClose && previous != TokenType::kAsterisk;
  }

  // The pathname, search and hash start at "/", "?" and "#"; `earliest` is the first of them
  // the current state may move on to.
  void enter_later_component(State earliest) {
    // In kPathname, `earliest` is kSearch, so further slashes are skipped and "/a/b" stays one
    // pathname.
    if (earliest <= State::kPathname && is_char(index_, "/")) {
      change_state(State::kPathname, 0);
    } else if (earliest <= State::kSearch && is_search_prefix()) {
      change_state(State::kSearch, 1);
    } else if (is_hash_prefix()) {
      change_state(State::kHash, 1);
    }
  }

  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }
  void rewind_and_set(State state) {
    rewind();
    state_ = state;
  }

  // The text is cut from the input by the tokens' byte offsets, so escapes and modifiers keep
  // their written form. An end at or before the start yields an empty string.
  std::string component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[index_].index;
    return std::string(input_.substr(start, end > start ? end - start : 0));
  }

  std::optional<std::string>* slot(State state) {
    switch (state) {
      case State::kProtocol:
        return &result_.protocol;
      case State::kUsername:
        return &result_.username;
      case State::kPassword:
        return &result_.password;
      case State::kHostname:
        return &result_.hostname;
      case State::kPort:
        return &result_.port;
      case State::kPathname:
        return &result_.pathname;
      case State::kSearch:
        return &result_.search;
      case State::kHash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  void change_state(State next, std::size_t skip) {
    if (auto* s = slot(state_)) *s = component_string();
    const auto before = [&](State limit) { return state_ >= State::kProtocol && state_ <= limit; };
    if (state_ != State::kInit && next != State::kDone) {
      if (before(State::kPassword) && next >= State::kPort && !result_.hostname) {
        result_.hostname = "";
      }
      if (before(State::kPort) && (next == State::kSearch || next == State::kHash) &&
          !result_.pathname) {
        result_.pathname = special_scheme_ ? "/" : "";
      }
      if (before(State::kPathname) && next == State::kHash && !result_.search) {
        result_.search = "";
      }
    }
    state_ = next;
    index_ += skip;
    // The new component starts after the delimiter tokens that were skipped.
    component_start_ = index_;
    increment_ = 0;
  }

  // Compiles the protocol text as a pattern to learn whether it can match a special scheme. A
  // compile error is kept in error_ and ends the parse through step returning false.
  bool compute_special_scheme() {
    auto protocol = compile_component(component_string(), canonicalize_protocol, default_options());
    if (!protocol) {
      error_ = std::move(protocol).error();
      return false;
    }
    special_scheme_ = matches_a_special_scheme(*protocol);
    return true;
  }

  std::string_view input_;
  std::vector<PatternToken> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t index_ = 0;
  std::size_t increment_ = 1;
  std::size_t group_depth_ = 0;
  std::size_t bracket_depth_ = 0;
  bool special_scheme_ = false;
  State state_ = State::kInit;
  std::string error_;
};

}  // namespace

// Invalid UTF-8 is replaced by U+FFFD before tokenizing. The token offsets index this repaired
// copy, which input_ views and which lives until run returns.
Result<UrlPatternInit> parse_constructor_string(std::string_view raw_input) {
  const std::string input = text::utf8_lossy(raw_input);
  auto tokens = tokenize(input, TokenizePolicy::kLenient);
  if (!tokens) return fail(std::move(tokens).error());
  return ConstructorStringParser(input, std::move(*tokens)).run();
}

}  // namespace vb::url
