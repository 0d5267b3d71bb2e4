/*
 * Turns each component of a URL pattern record into canonical text by running it through the URL
 * parser. A component is written into a scratch Url whose other fields are preset so the parser's
 * state override for that component applies, and the field the parser filled is read back.
 * process_init first fills components inherited from a base URL, escaping them when the record
 * describes a pattern. It then stores the record's own members as written (patterns) or
 * canonicalises each one (URLs). The port and pathname callbacks depend on the protocol, so
 * process_init settles the protocol before them.
 */
#include "url/pattern_canonicalize.hpp"

#include "text/ascii_case.hpp"
#include "url/pattern_parser.hpp"
#include "url/percent_encoding.hpp"
#include "url/url_parser.hpp"

namespace vb::url {
namespace {

// Every canonicaliser reports failure in this one message format, naming the component and echoing
// the raw value.
Unexpected<std::string> invalid(std::string_view what, std::string_view value) {
  return fail("invalid " + std::string(what) + " in URL pattern: " + std::string(value));
}

// The record the component parsers write into: a special URL, so hosts get domain processing.
Url dummy_url() {
  Url url;
  url.scheme = "https";
  url.host = "dummy.invalid";
  url.path = "/";
  return url;
}

// Runs the parser from the given state on the value alone; the caller reads back whichever field
// of url that state fills, and false means the parser refused the value.
bool run_override(std::string_view value, Url& url, ComponentState state) {
  return parse_component(value, url, state);
}

// An absent port becomes the empty string, the same text a component with no port carries.
std::string port_text(const Url& url) {
  return url.port ? std::to_string(*url.port) : "";
}

// For patterns, an escaped slash ("\\/") or a group opening on a slash ("{/") also begins with a
// slash once the pattern is read; a URL pathname counts as absolute only with a literal leading
// '/'.
bool is_absolute_pathname(std::string_view input, InitKind kind) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (kind == InitKind::kUrl || input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Inherited values are URL text: for a pattern they are escaped before being placed in pattern
// text, for a URL they are used as they are.
std::string process_base_string(std::string_view input, InitKind kind) {
  return kind == InitKind::kPattern ? escape_pattern_string(input) : std::string(input);
}

}  // namespace

Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto parsed = parse(std::string(value) + "://dummy.test");
  if (!parsed) return invalid("protocol", value);
  return parsed->scheme;
}

Result<std::string> canonicalize_username(std::string_view value) {
  return percent_encode(value, kUserinfoSet);
}

Result<std::string> canonicalize_password(std::string_view value) {
  return percent_encode(value, kUserinfoSet);
}

Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  // The host rules of a special URL: forbidden domain code points are refused, "\\" ends the
  // host like "/", and domains map to lower case and punycode.
  Url url = dummy_url();
  // The dummy host is cleared so a value that leaves no host reads back as an empty string, not
  // the dummy one.
  url.host.reset();
  if (!run_override(value, url, ComponentState::kHostname)) return invalid("hostname", value);
  return url.host.value_or("");
}

// Only hex digits, brackets and colons pass, each lower-cased, so "[::ABC]" becomes "[::abc]"; the
// structure of the address is not checked here.
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return invalid("IPv6 hostname", value);
    out += text::ascii_lower(c);
  }
  return out;
}

Result<std::string> canonicalize_port(std::string_view value, std::string_view protocol) {
  if (value.empty()) return std::string();
  // The parser stops quietly at the first non-digit; a port that has no digit before it is
  // no port at all.
  if (value[0] < '0' || value[0] > '9') return invalid("port", value);
  Url url = dummy_url();
  // The record takes the given protocol as its scheme, so the parser's scheme-dependent port
  // handling follows that protocol.
  url.scheme = std::string(protocol);
  if (!run_override(value, url, ComponentState::kPort)) return invalid("port", value);
  return port_text(url);
}

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value[0] == '/';
  // A value without a leading slash gets "/-" so the path state sees an absolute path; the '-'
  // joins the first segment, so it can never be a lone "." or ".." that dot-segment handling
  // drops, and erasing two characters afterwards removes exactly the prefix: "foo" gives "/-foo",
  // then "foo".
  const std::string modified = (leading_slash ? "" : "/-") + std::string(value);
  Url url;
  if (!run_override(modified, url, ComponentState::kPathStart)) return invalid("pathname", value);
  std::string result = url.path;
  if (!leading_slash) result.erase(0, 2);
  return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  Url url;
  // The record is marked as having an opaque path so the override applies the opaque-path rules
  // rather than splitting segments.
  url.opaque_path = true;
  if (!run_override(value, url, ComponentState::kOpaquePath)) return invalid("pathname", value);
  return url.path;
}

Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  Url url;
  // The query is made present but empty so the parser's query state has a field to append the
  // encoded value to; the hash below is prepared the same way.
  url.query = "";
  if (!run_override(value, url, ComponentState::kQuery)) return invalid("search", value);
  return url.query.value_or("");
}

Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url url;
  url.fragment = "";
  if (!run_override(value, url, ComponentState::kFragment)) return invalid("hash", value);
  return url.fragment.value_or("");
}

// Inheritance from the base writes into result first; the record's own members then overwrite
// their slots in URL order, so the protocol in result is final before the port and pathname
// callbacks read it.
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitKind kind) {
  UrlPatternInit result;
  if (kind == InitKind::kUrl) {
    // For a URL every component is present, so one neither given nor inherited ends up as ""
    // rather than absent.
    result.protocol = result.username = result.password = result.hostname = result.port =
        result.pathname = result.search = result.hash = "";
  }
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = parse(*init.base_url);
    if (!parsed) return fail(std::string("invalid base URL of URL pattern"));
    base = std::move(*parsed);
    // A member of the record stops the inheritance of every later component; a pattern takes
    // no credentials from its base.
    const bool p = init.protocol.has_value();
    const bool h = init.hostname.has_value();
    const bool po = init.port.has_value();
    const bool pa = init.pathname.has_value();
    const bool s = init.search.has_value();
    if (!p) result.protocol = process_base_string(base->scheme, kind);
    if (kind != InitKind::kPattern && !p && !h && !po && !init.username) {
      result.username = process_base_string(base->username, kind);
    }
    if (kind != InitKind::kPattern && !p && !h && !po && !init.username && !init.password) {
      result.password = process_base_string(base->password, kind);
    }
    if (!p && !h) result.hostname = process_base_string(base->host.value_or(""), kind);
    if (!p && !h && !po) result.port = process_base_string(port_text(*base), kind);
    if (!p && !h && !po && !pa) result.pathname = process_base_string(base->path, kind);
    if (!p && !h && !po && !pa && !s) {
      result.search = process_base_string(base->query.value_or(""), kind);
    }
    if (!p && !h && !po && !pa && !s && !init.hash) {
      result.hash = process_base_string(base->fragment.value_or(""), kind);
    }
  }
  const bool pattern = kind == InitKind::kPattern;
  // For a pattern the member is stored as written, since it will be compiled as pattern syntax;
  // for a URL it goes through its canonicaliser, and the first failure ends process_init.
  auto apply = [&](std::optional<std::string>& slot, std::string value,
                   auto canonicalize) -> Status<> {
    if (pattern) {
      slot = std::move(value);
      return ok();
    }
    auto canonical = canonicalize(value);
    if (!canonical) return fail(std::move(canonical).error());
    slot = std::move(*canonical);
    return ok();
  };
  if (init.protocol) {
    std::string stripped = *init.protocol;
    // A trailing ':' as in "https:" is dropped before canonicalising.
    if (!stripped.empty() && stripped.back() == ':') stripped.pop_back();
    if (auto s = apply(result.protocol, stripped, canonicalize_protocol); !s)
      return fail(s.error());
  }
  if (init.username) {
    if (auto s = apply(result.username, *init.username, canonicalize_username); !s) {
      return fail(s.error());
    }
  }
  if (init.password) {
    if (auto s = apply(result.password, *init.password, canonicalize_password); !s) {
      return fail(s.error());
    }
  }
  if (init.hostname) {
    if (auto s = apply(result.hostname, *init.hostname, canonicalize_hostname); !s) {
      return fail(s.error());
    }
  }
  // Read after the record's protocol is applied, so a given protocol overrides the base's; empty
  // when neither exists.
  const std::string protocol = result.protocol.value_or("");
  if (init.port) {
    auto by_protocol = [&](std::string_view v) { return canonicalize_port(v, protocol); };
    if (auto s = apply(result.port, *init.port, by_protocol); !s) return fail(s.error());
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname is resolved against the base's directory, everything up to and including
    // the last '/' of the base path: base "/a/b" and pathname "c" give "/a/c". A base path without
    // '/' leaves the pathname alone.
    if (base && !base->opaque_path && !is_absolute_pathname(pathname, kind)) {
      const std::string base_path = process_base_string(base->path, kind);
      const std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    auto by_protocol = [&](std::string_view v) {
      // An empty protocol counts as special, so hierarchical path rules apply unless a known
      // non-special protocol is present.
      return (protocol.empty() || is_special_scheme(protocol)) ? canonicalize_pathname(v)
                                                               : canonicalize_opaque_pathname(v);
    };
    if (auto s = apply(result.pathname, pathname, by_protocol); !s) return fail(s.error());
  }
  if (init.search) {
    std::string stripped = *init.search;
    // A leading '?' is dropped; the hash below drops a leading '#' the same way.
    if (!stripped.empty() && stripped.front() == '?') stripped.erase(0, 1);
    if (auto s = apply(result.search, stripped, canonicalize_search); !s) return fail(s.error());
  }
  if (init.hash) {
    std::string stripped = *init.hash;
    if (!stripped.empty() && stripped.front() == '#') stripped.erase(0, 1);
    if (auto s = apply(result.hash, stripped, canonicalize_hash); !s) return fail(s.error());
  }
  return result;
}

}  // namespace vb::url
