/*
 * Compiles a URL pattern into eight component matchers and tests URLs against them. `compile`
 * first fills every absent component with "*" and drops a special protocol's default port. It then
 * compiles the components in order with their canonicalisers, stopping at the first error, and
 * keeps the results in a shared, immutable `Impl`. The protocol must be compiled before the
 * pathname, because the pathname's canonicaliser depends on which schemes the compiled protocol
 * matches. `matches` and `exec` split a URL into eight views, rendering the port into a stack
 * buffer, and run each matcher in `kUrlPatternComponents` order. `exec` also collects the named
 * groups of every component.
 */
#include "url/url_pattern.hpp"

#include "url/pattern_canonicalize.hpp"
#include "url/pattern_component.hpp"
#include "url/url_parser.hpp"

namespace vb::url {

// Copies of a `UrlPattern` share one `Impl` through a `shared_ptr` to const, so the components are
// never changed after `compile` builds them.
struct UrlPattern::Impl {
  std::array<PatternComponent, 8> components;  // in kUrlPatternComponents order
};

namespace {

// The values index both `Impl::components` and `kUrlPatternComponents`, so this order must stay
// the same as that array's order.
enum Component : std::size_t {
  kProtocol,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
};

// An input shorter than two characters is never treated as IPv6, not even "[" alone. "[::1]"
// qualifies through its first character, and "{[" or "\[" qualify through their second.
bool hostname_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

// The returned views point into `url`'s strings, so the URL must outlive the array. The port slot
// is left empty for `port_view` to fill.
std::array<std::string_view, 8> components_of(const Url& url) {
  static const std::string kEmpty;
  return {url.scheme,
          url.username,
          url.password,
          url.host ? std::string_view(*url.host) : std::string_view(),
          std::string_view(),  // filled by the caller: the port needs its text
          url.path,
          url.query ? std::string_view(*url.query) : std::string_view(),
          url.fragment ? std::string_view(*url.fragment) : std::string_view()};
}

// Writes the port's decimal text into `buffer` and returns a view of it, without allocating.
std::string_view port_view(const Url& url, char (&buffer)[8]) {
  // A URL with no port gives the empty view, so the port matcher sees "" just as it would for an
  // empty port string.
  if (!url.port) return {};
  unsigned value = *url.port;
  // Digits are written backwards from the end of the buffer. For 8080 the writes land at indices
  // 7, 6, 5 and 4, `at` ends at 4, and the view is "8080". The view points into the caller's
  // buffer and is valid only while that buffer lives.
  std::size_t at = sizeof buffer;
  do {
    buffer[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return {buffer + at, sizeof buffer - at};
}

// The first component that fails to match ends the search with nullopt. Group g of a component is
// paired with the matcher's g-th group name, and a group that took no part is stored unset.
std::optional<UrlPatternResult> exec_components(const UrlPattern::Impl& impl,
                                                const std::array<std::string_view, 8>& inputs) {
  UrlPatternResult result;
  std::vector<std::optional<std::string_view>> groups;
  for (std::size_t i = 0; i < 8; ++i) {
    const ComponentMatcher& matcher = impl.components[i].matcher;
    if (!matcher.exec(inputs[i], groups)) return std::nullopt;
    UrlPatternComponentResult& out = result.components[i];
    out.input = std::string(inputs[i]);
    for (std::size_t g = 0; g < groups.size(); ++g) {
      std::optional<std::string> value;
      if (groups[g]) value = std::string(*groups[g]);
      out.groups.emplace_back(matcher.group_names()[g], std::move(value));
    }
  }
  return result;
}

}  // namespace

// Processes `init` as a pattern, so relative parts are resolved against its base before any
// component is compiled.
Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init, UrlPatternOptions options) {
  auto processed = process_init(init, InitKind::kPattern);
  if (!processed) return fail(std::move(processed).error());
  // The pointers follow `Component` order, so `build` can find a component's pattern through
  // `slots[which]`.
  std::array<std::optional<std::string>*, 8> slots = {
      &processed->protocol, &processed->username, &processed->password, &processed->hostname,
      &processed->port,     &processed->pathname, &processed->search,   &processed->hash};
  for (auto* slot : slots) {
    // An absent component becomes a full wildcard.
    if (!*slot) *slot = "*";
  }
  // The protocol may still be a pattern such as "*", in which case there is no default port and
  // the port is kept. With protocol "https" and port "443", the port becomes "" and compares equal
  // to the empty port text of a URL without a port.
  const auto fallback = default_port(*processed->protocol);
  if (is_special_scheme(*processed->protocol) && fallback &&
      *processed->port == std::to_string(*fallback)) {
    processed->port = "";
  }

  auto impl = std::make_shared<Impl>();
  // Compiles one component and prefixes any error with its name, for example "hostname: ...".
  auto build = [&](Component which, const EncodingCallback& encode,
                   const PatternOptions& pattern_options) -> Status<> {
    auto component = compile_component(**slots[which], encode, pattern_options);
    if (!component) {
      return fail(std::string(kUrlPatternComponents[which]) + ": " + std::move(component).error());
    }
    impl->components[which] = std::move(*component);
    return ok();
  };
  const PatternOptions plain = default_options();
  // Each later step runs only while `status` still holds, so the first error is the one returned.
  Status<> status = build(kProtocol, canonicalize_protocol, plain);
  if (status) status = build(kUsername, canonicalize_username, plain);
  if (status) status = build(kPassword, canonicalize_password, plain);
  if (status) {
    status = hostname_is_ipv6(*processed->hostname)
                 ? build(kHostname, canonicalize_ipv6_hostname, hostname_options())
                 : build(kHostname, canonicalize_hostname, hostname_options());
  }
  // Fixed text of a port pattern is checked without a scheme: only the whole default port of
  // a special protocol was dropped above.
  if (status) {
    status = build(
        kPort, [](std::string_view v) { return canonicalize_port(v, ""); }, plain);
  }
  // Case folding from `options` reaches only pathname, search and hash. The other components use
  // the plain or hostname options.
  PatternOptions with_case = plain;
  with_case.ignore_case = options.ignore_case;
  if (status) {
    // The protocol was compiled above, so its matcher decides between the hierarchical and the
    // opaque pathname canonicaliser.
    if (matches_a_special_scheme(impl->components[kProtocol])) {
      PatternOptions path_options = pathname_options();
      path_options.ignore_case = options.ignore_case;
      status = build(kPathname, canonicalize_pathname, path_options);
    } else {
      status = build(kPathname, canonicalize_opaque_pathname, with_case);
    }
  }
  if (status) status = build(kSearch, canonicalize_search, with_case);
  if (status) status = build(kHash, canonicalize_hash, with_case);
  if (!status) return fail(std::move(status).error());
  return UrlPattern(std::move(impl));
}

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string,
                                       std::string_view base_url, UrlPatternOptions options) {
  auto init = parse_constructor_string(constructor_string);
  if (!init) return fail(std::move(init).error());
  // Without a base, a pattern string that names no protocol is refused before compiling.
  if (base_url.empty() && !init->protocol) {
    return fail(std::string("a URL pattern without a protocol needs a base URL"));
  }
  // The base is set only when one is given, so an empty `base_url` leaves the parsed init
  // unchanged.
  if (!base_url.empty()) init->base_url = std::string(base_url);
  return compile(*init, options);
}

// Applies the wildcards after parsing. A string that names only a protocol and host therefore ends
// with "*" for pathname, search and hash. Case folding is left at its default.
Result<UrlPattern> UrlPattern::compile_with_wildcard_defaults(std::string_view constructor_string) {
  auto init = parse_constructor_string(constructor_string);
  if (!init) return fail(std::move(init).error());
  if (!init->protocol)
    return fail(std::string("a URL pattern without a protocol needs a base URL"));
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  return compile(*init);
}

// Stops at the first component that fails and collects no groups, so it costs less than `exec`.
bool UrlPattern::matches(const Url& url) const {
  // The buffer must live until the loop ends, because `inputs[kPort]` views into it.
  char buffer[8];
  auto inputs = components_of(url);
  inputs[kPort] = port_view(url, buffer);
  for (std::size_t i = 0; i < 8; ++i) {
    if (!impl_->components[i].matcher.matches(inputs[i])) return false;
  }
  return true;
}

bool UrlPattern::matches(std::string_view url_text) const {
  auto url = parse(url_text);
  return url && matches(*url);
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view url_text,
                                                 std::string_view base_url) const {
  // Starts as a failure only so the variable can be declared. Both branches overwrite it.
  Result<Url> url = fail(std::string());
  if (base_url.empty()) {
    url = parse(url_text);
  } else {
    url = parse(url_text, base_url);
  }
  if (!url) return std::nullopt;
  char buffer[8];
  auto inputs = components_of(*url);
  inputs[kPort] = port_view(*url, buffer);
  return exec_components(*impl_, inputs);
}

// The input is processed as a URL, not a pattern. All eight fields are dereferenced, so processing
// must leave each one set.
std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  auto processed = process_init(input, InitKind::kUrl);
  if (!processed) return std::nullopt;
  const std::array<std::string_view, 8> inputs = {
      *processed->protocol, *processed->username, *processed->password, *processed->hostname,
      *processed->port,     *processed->pathname, *processed->search,   *processed->hash};
  return exec_components(*impl_, inputs);
}

// An unknown component name gives an empty string.
std::string UrlPattern::component(std::string_view name) const {
  for (std::size_t i = 0; i < 8; ++i) {
    if (kUrlPatternComponents[i] == name) return impl_->components[i].pattern_string;
  }
  return {};
}

}  // namespace vb::url
