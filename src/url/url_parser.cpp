/*
 * Runs the basic URL parser as one state machine over preprocessed input. It starts either from
 * the scheme start for a whole URL or from a component state for parse_component. run_parser keeps
 * a pointer p, a buffer of pending text and a few flags, and writes straight into the Url it is
 * given, so a failed parse can leave that Url partly filled. States that hand a character on step
 * p back by one. When p reaches n, the state current at that point sees kEof, and any state that
 * rewinds from there gets another pass.
 */
#include "url/url_parser.hpp"

#include <string>

#include "text/ascii_case.hpp"
#include "text/utf8_lossy.hpp"
#include "url/host.hpp"
#include "url/percent_encoding.hpp"

namespace vb::url {
namespace {

enum class ParserState {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kHostname,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Stands for the character past either end of the input, so states test for the end the same way
// they test any other character.
constexpr int kEof = -1;

bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// Matches "." and "%2e" in any case, the forms a single dot segment can take.
bool is_single_dot(std::string_view s) {
  return s == "." || text::equals_ascii_case_insensitive(s, "%2e");
}
bool is_double_dot(std::string_view s) {
  return s == ".." || text::equals_ascii_case_insensitive(s, ".%2e") ||
         text::equals_ascii_case_insensitive(s, "%2e.") ||
         text::equals_ascii_case_insensitive(s, "%2e%2e");
}

// Two characters, an ASCII letter then ':' or '|'. "C|" counts, and "C:" is the normalised form.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}
// True only for a letter pair that ends the text or is followed by a slash, backslash, '?' or '#'.
// "C:/x" and "C:" qualify; "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// The path is kept serialised: one "/" before each segment.
std::string_view first_segment(const std::string& path) {
  // For "/C:/a" the first segment is "C:". For "/C:", find gives npos, so the rest of the path,
  // "C:", is taken.
  if (path.empty()) return {};
  const std::size_t end = path.find('/', 1);
  return std::string_view(path).substr(1, end == std::string::npos ? std::string::npos : end - 1);
}
// Counting slashes counts segments, since each segment carries one leading '/'.
std::size_t segment_count(const std::string& path) {
  std::size_t n = 0;
  for (char c : path) n += (c == '/') ? 1 : 0;
  return n;
}
void shorten_path(Url& url) {
  // A file path holding only a drive letter, such as "/C:", is kept whole.
  if (url.scheme == "file" && segment_count(url.path) == 1 &&
      is_normalized_windows_drive_letter(first_segment(url.path))) {
    return;
  }
  // Drops the last segment together with its slash: "/a/b" becomes "/a", and an empty path stays
  // empty.
  const std::size_t slash = url.path.rfind('/');
  if (slash != std::string::npos) url.path.erase(slash);
}

bool includes_credentials(const Url& url) {
  return !url.username.empty() || !url.password.empty();
}

// Removes leading and trailing C0 controls and spaces, and every tab and newline, and makes the
// text valid UTF-8. The result is a view of `input` when nothing else changes, or of `owned`.
std::string_view preprocess(std::string_view input, bool trim, std::string& owned) {
  // Trimming applies only when no state override is given, that is, for basic_parse and not for
  // parse_component.
  if (trim) {
    // Bytes up to 0x20 cover the C0 controls and the space.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
      input.remove_prefix(1);
    }
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
      input.remove_suffix(1);
    }
  }
  bool plain = true;  // ASCII without tab or newline
  for (char c : input) {
    plain = plain && static_cast<unsigned char>(c) < 0x80 && c != '\t' && c != '\n' && c != '\r';
  }
  // The common case returns a view of the input itself.
  if (plain) return input;
  std::string kept;
  kept.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') kept += c;
  }
  // Non-ASCII input takes this path even without tabs or newlines, so its UTF-8 is made valid
  // before parsing.
  owned = text::utf8_lossy(kept);
  return owned;
}

bool run_parser(std::string_view raw_input, const Url* base, Url& url,
                const ParserState* state_override);

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool basic_parse(std::string_view input, const Url* base, Url& url) {
  return run_parser(input, base, url, nullptr);
}

// Maps the public component state to the internal one and parses without a base. Because a state
// override is set, trimming and the scheme states are also skipped.
bool parse_component(std::string_view input, Url& url, ComponentState state) {
  ParserState start = ParserState::kHostname;
  switch (state) {
    case ComponentState::kHostname:
      start = ParserState::kHostname;
      break;
    case ComponentState::kPort:
      start = ParserState::kPort;
      break;
    case ComponentState::kPathStart:
      start = ParserState::kPathStart;
      break;
    case ComponentState::kOpaquePath:
      start = ParserState::kOpaquePath;
      break;
    case ComponentState::kQuery:
      start = ParserState::kQuery;
      break;
    case ComponentState::kFragment:
      start = ParserState::kFragment;
      break;
  }
  return run_parser(input, nullptr, url, &start);
}

namespace {

// Returns false at the first failure, leaving in url whatever was written before it; with an
// override, the Url passed in is edited in place.
bool run_parser(std::string_view raw_input, const Url* base, Url& url,
                const ParserState* state_override) {
  std::string owned;
  const std::string_view input = preprocess(raw_input, state_override == nullptr, owned);
  const bool override = state_override != nullptr;
  ParserState state = override ? *state_override : ParserState::kSchemeStart;
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  bool segment_in_path = false;  // the current path segment is written into the path as read
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  // Out-of-range positions give kEof. Bytes are read as unsigned, so a byte from 0x80 up never
  // equals -1.
  auto char_at = [&](std::ptrdiff_t i) {
    return (i >= 0 && i < n) ? static_cast<int>(static_cast<unsigned char>(input[i])) : kEof;
  };
  auto remaining_starts_with = [&](std::ptrdiff_t p, char c) { return char_at(p + 1) == c; };
  auto rest_from = [&](std::ptrdiff_t p) {
    return std::string_view(input).substr(static_cast<std::size_t>(p));
  };

  // Recomputed only when the scheme's length changes: every assignment below either replaces
  // the empty scheme or writes the value the scheme already has.
  bool special = is_special_scheme(url.scheme);
  std::size_t special_for = url.scheme.size();
  // Where the authority, host and port states stop.
  auto ends_authority = [&](int ch) {
    return ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special && ch == '\\');
  };
  // '?' opens the query and '#' the fragment; answers whether `ch` was one of them.
  auto enter_query_or_fragment = [&](int ch) {
    if (ch == '?') {
      url.query = "";
      state = ParserState::kQuery;
    } else if (ch == '#') {
      url.fragment = "";
      state = ParserState::kFragment;
    } else {
      return false;
    }
    return true;
  };
  // p is signed so a state can set it to -1 and have the next ++p land on 0.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = char_at(p);
    if (special_for != url.scheme.size()) {
      special = is_special_scheme(url.scheme);
      special_for = url.scheme.size();
    }
    switch (state) {
      case ParserState::kSchemeStart:
        if (is_alpha(c)) {
          // Scheme letters are lowercased as they are read, so "HTTP:" stores "http".
          buffer += text::ascii_lower(static_cast<char>(c));
          state = ParserState::kScheme;
        } else {
          state = ParserState::kNoScheme;
          --p;
        }
        break;

      case ParserState::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += text::ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          // The branches below call is_special_scheme directly, because the cached special flag is
          // only recomputed on the next loop pass.
          url.scheme = buffer;
          buffer.clear();
          if (url.scheme == "file") {
            state = ParserState::kFile;
          } else if (is_special_scheme(url.scheme) && base != nullptr &&
                     base->scheme == url.scheme) {
            state = ParserState::kSpecialRelativeOrAuthority;
          } else if (is_special_scheme(url.scheme)) {
            state = ParserState::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with(p, '/')) {
            state = ParserState::kPathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            url.path.clear();
            state = ParserState::kOpaquePath;
          }
        } else {
          // No ':' ended the letters, even at the end of input, so there is no scheme. Setting p
          // to -1 restarts from the first character under kNoScheme: "a/b" is reread as a relative
          // reference.
          buffer.clear();
          state = ParserState::kNoScheme;
          p = -1;
        }
        break;

      case ParserState::kNoScheme:
        // Without a base, or with an opaque-path base and anything but a fragment, a schemeless
        // input cannot be resolved.
        if (base == nullptr || (base->opaque_path && c != '#')) return false;
        // "#x" against an opaque-path base keeps the base's scheme, path and query and replaces
        // only the fragment.
        if (base->opaque_path && c == '#') {
          url.scheme = base->scheme;
          url.path = base->path;
          url.opaque_path = true;
          url.query = base->query;
          url.fragment = "";
          state = ParserState::kFragment;
        } else if (base->scheme != "file") {
          state = ParserState::kRelative;
          --p;
        } else {
          state = ParserState::kFile;
          --p;
        }
        break;

      case ParserState::kSpecialRelativeOrAuthority:
        // Two slashes after a special scheme equal to the base's start a new authority; otherwise
        // the input is resolved against the base.
        if (c == '/' && remaining_starts_with(p, '/')) {
          state = ParserState::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = ParserState::kRelative;
          --p;
        }
        break;

      case ParserState::kPathOrAuthority:
        if (c == '/') {
          state = ParserState::kAuthority;
        } else {
          state = ParserState::kPath;
          --p;
        }
        break;

      case ParserState::kRelative:
        url.scheme = base->scheme;
        // special still reflects the scheme from before this assignment, so the new scheme is
        // checked directly here.
        if (c == '/' || (is_special_scheme(url.scheme) && c == '\\')) {
          state = ParserState::kRelativeSlash;
        } else {
          // With no leading slash, the base's authority, path and query are copied. A '?' or '#'
          // then replaces just the tail, and any other character drops the base's last segment
          // before the relative path is appended. An empty remainder yields the base without its
          // fragment.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (!enter_query_or_fragment(c) && c != kEof) {
            url.query.reset();
            shorten_path(url);
            state = ParserState::kPath;
            --p;
          }
        }
        break;

      case ParserState::kRelativeSlash:
        // For special schemes a backslash counts as a slash here too.
        if (special && (c == '/' || c == '\\')) {
          state = ParserState::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = ParserState::kAuthority;
        } else {
          // A single slash keeps the base's authority but not its path, which the absolute path
          // that follows replaces.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = ParserState::kPath;
          --p;
        }
        break;

      case ParserState::kSpecialAuthoritySlashes:
        state = ParserState::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with(p, '/')) {
          ++p;
        } else {
          --p;
        }
        break;

      case ParserState::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = ParserState::kAuthority;
          --p;
        }
        break;

      case ParserState::kAuthority:
        // Each '@' flushes the buffer into the userinfo. A later '@' means the earlier one
        // belonged to the userinfo, so "%40" is put back in front of the new text.
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // Only the first ':' overall splits username from password. The flag outlives '@', so
            // later colons are encoded as %3A into the password.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_append(password_token_seen ? url.password : url.username, b,
                                  kUserinfoSet);
          }
          buffer.clear();
        } else if (ends_authority(c)) {
          // An '@' with nothing after it, as in "u@/", leaves no host and fails.
          if (at_sign_seen && buffer.empty()) return false;
          // Rewinds to just before the text after the last '@' so the host state rereads it; with
          // no '@', the whole authority is reread. With buffer "host" and p on the following '/',
          // p drops by 5 and the next ++p lands on 'h'.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = ParserState::kHost;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case ParserState::kHost:
      case ParserState::kHostname:
        // A file URL's host under an override goes to kFileHost, where "localhost" and drive
        // letters are handled.
        if (override && url.scheme == "file") {
          --p;
          state = ParserState::kFileHost;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return false;
          // A hostname override takes no port, so a ':' outside brackets fails it.
          if (override && *state_override == ParserState::kHostname) return false;
          auto host = parse_host(buffer, !special);
          if (!host) return false;
          url.host = std::move(*host);
          buffer.clear();
          state = ParserState::kPort;
        } else if (ends_authority(c)) {
          --p;
          // Special schemes fail on an empty host. For other schemes the empty buffer still goes
          // to parse_host.
          if (special && buffer.empty()) return false;
          // Under an override, an empty host is refused quietly when credentials or a port exist:
          // the Url is left unchanged but success is reported.
          if (override && buffer.empty() && (includes_credentials(url) || url.port)) return true;
          auto host = parse_host(buffer, !special);
          if (!host) return false;
          url.host = std::move(*host);
          buffer.clear();
          state = ParserState::kPathStart;
          if (override) return true;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case ParserState::kPort:
        if (is_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (ends_authority(c) || override) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              // The check runs after each digit, so a long run of digits fails before the 32-bit
              // value could wrap.
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              if (port > 65535) return false;
            }
            const auto fallback = default_port(url.scheme);
            // A port equal to the scheme's default is stored as none. For http both "80" and
            // "0080" leave the port null.
            if (fallback && *fallback == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          // With an empty buffer the port is left as it was.
          if (override) return true;
          state = ParserState::kPathStart;
          --p;
        } else {
          return false;
        }
        break;

      case ParserState::kFile:
        url.scheme = "file";
        // The host starts as the empty string, not null, and a file base may replace it below.
        url.host = "";
        if (c == '/' || c == '\\') {
          state = ParserState::kFileSlash;
        } else if (base != nullptr && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (!enter_query_or_fragment(c) && c != kEof) {
            url.query.reset();
            // A relative file path that starts with a drive letter replaces the base path;
            // otherwise the base path drops its last segment. Base "/C:/a/b" with "x" becomes
            // "/C:/a" here and then "/C:/a/x".
            if (!starts_with_windows_drive_letter(rest_from(p))) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = ParserState::kPath;
            --p;
          }
        } else {
          state = ParserState::kPath;
          --p;
        }
        break;

      case ParserState::kFileSlash:
        if (c == '/' || c == '\\') {
          state = ParserState::kFileHost;
        } else {
          if (base != nullptr && base->scheme == "file") {
            url.host = base->host;
            // A path without its own drive letter, under a base that has one, keeps that drive.
            // Base "/C:/a" with "/b" gives "/C:" here and "/C:/b" after the path state.
            if (!starts_with_windows_drive_letter(rest_from(p)) &&
                is_normalized_windows_drive_letter(first_segment(base->path))) {
              url.path += '/';
              url.path += first_segment(base->path);
            }
          }
          state = ParserState::kPath;
          --p;
        }
        break;

      case ParserState::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (!override && is_windows_drive_letter(buffer)) {
            state = ParserState::kPath;  // the buffer becomes the first path segment
          } else if (buffer.empty()) {
            url.host = "";
            if (override) return true;
            state = ParserState::kPathStart;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return false;
            // The name "localhost" becomes the empty host.
            if (*host == "localhost") host->clear();
            url.host = std::move(*host);
            if (override) return true;
            buffer.clear();
            state = ParserState::kPathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case ParserState::kPathStart:
        // Special paths go straight to a segment: one leading slash or backslash is consumed, and
        // anything else is reread as the first segment.
        if (special) {
          state = ParserState::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (!override && (c == '?' || c == '#')) {
          enter_query_or_fragment(c);
        } else if (c != kEof) {
          state = ParserState::kPath;
          if (c != '/') --p;
        } else if (override && !url.host) {
          url.path += '/';
        }
        break;

      case ParserState::kPath: {
        // A backslash separates segments only for special schemes, and under an override '?' and
        // '#' are ordinary path characters.
        const bool slash = c == '/' || (special && c == '\\');
        if (c == kEof || slash || (!override && (c == '?' || c == '#'))) {
          if (segment_in_path) {
            segment_in_path = false;  // already written: too long to be a dot segment
          } else if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.path += '/';
          } else if (is_single_dot(buffer) && !slash) {
            url.path += '/';
          } else if (!is_single_dot(buffer)) {
            // Only the first segment of a file path is normalised, so "C|" is stored as "C:".
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.path += '/';
            url.path += buffer;
          }
          buffer.clear();
          // At the end this does nothing and the path is complete; '?' or '#' switch state once
          // the segment is stored.
          enter_query_or_fragment(c);
        } else {
          // The run up to the next character with a meaning here, at once. A segment longer
          // than any dot segment ("%2e%2e") or drive letter goes straight into the path.
          const std::size_t stop = input.find_first_of("/\\?#", static_cast<std::size_t>(p) + 1);
          const std::size_t end = stop == std::string_view::npos ? input.size() : stop;
          const std::string_view run = input.substr(static_cast<std::size_t>(p), end - p);
          // Once flushed, later runs of the same segment also go straight into the path. Such runs
          // occur when a character like '\' in a non-special URL, or '?' under an override, splits
          // the segment.
          if (!segment_in_path && buffer.size() + run.size() > 6) {
            url.path += '/';
            url.path += buffer;
            buffer.clear();
            segment_in_path = true;
          }
          percent_encode_append(segment_in_path ? url.path : buffer, run, kPathSet);
          // p lands on the last byte of the run, so the next pass starts at the terminator or at
          // the end.
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;
      }

      case ParserState::kOpaquePath:
        if (enter_query_or_fragment(c) || c == kEof) break;
        // A space just before '?' or '#' is written as %20. Other spaces stop the run only so this
        // check can see them, and are then kept as they are.
        if (c == ' ' && (char_at(p + 1) == '?' || char_at(p + 1) == '#')) {
          url.path += "%20";  // a trailing space would be lost once the query or fragment goes
        } else {
          const std::size_t stop = input.find_first_of("?# ", static_cast<std::size_t>(p) + 1);
          const std::size_t end = stop == std::string_view::npos ? input.size() : stop;
          // Only C0 controls and bytes from 0x80 up are encoded in an opaque path.
          percent_encode_append(url.path, input.substr(static_cast<std::size_t>(p), end - p),
                                kC0ControlSet);
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case ParserState::kQuery:
        // Under an override '#' is part of the query, which then runs to the end of the input.
        if ((!override && c == '#') || c == kEof) {
          // Reached with nothing left to read, as when a query override gets empty text, so the
          // query becomes "" instead of staying null.
          if (!url.query) url.query = "";
          enter_query_or_fragment(c);  // '#' or the end
        } else {
          // Queries are UTF-8 here, so the run up to '#' is encoded as it is read.
          const std::size_t stop =
              override ? std::string_view::npos : input.find('#', static_cast<std::size_t>(p));
          const std::size_t end = stop == std::string_view::npos ? input.size() : stop;
          if (!url.query) url.query = "";
          // Special schemes also encode the apostrophe: "a b'" becomes "a%20b%27" there and
          // "a%20b'" elsewhere.
          percent_encode_append(*url.query, input.substr(static_cast<std::size_t>(p), end - p),
                                special ? kSpecialQuerySet : kQuerySet);
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case ParserState::kFragment:
        if (c != kEof) {
          if (!url.fragment) url.fragment = "";
          // The fragment takes everything left, any later '#' included, in one append, and then p
          // moves to the last byte.
          percent_encode_append(*url.fragment, input.substr(static_cast<std::size_t>(p)),
                                kFragmentSet);
          p = n - 1;
        }
        break;
    }
    if (p >= n) break;  // the pointer reached the end after this run
  }
  return true;
}

}  // namespace
}  // namespace vb::url
