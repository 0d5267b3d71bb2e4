/*
 * Gives the page-source types equality by comparing URL serialisations or paths. It also sorts a
 * text into one of three page sources: a text url::parse rejects becomes an app path, an http or
 * https URL becomes external, and any other scheme becomes a custom protocol.
 */
#include "shell/settings/window_settings.hpp"

namespace vb::shell {

// Url has no comparison of its own; its serialisation identifies it.
bool operator==(const ExternalUrl& a, const ExternalUrl& b) {
  return a.url.href() == b.url.href();
}
bool operator==(const AppPath& a, const AppPath& b) {
  return a.path == b.path;
}
bool operator==(const CustomProtocolUrl& a, const CustomProtocolUrl& b) {
  return a.url.href() == b.url.href();
}
bool operator==(const ProxyUrl& a, const ProxyUrl& b) {
  return a.url.href() == b.url.href();
}

WebviewUrl webview_url_from_text(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return AppPath{std::string(text)};
  if (parsed->scheme == "http" || parsed->scheme == "https") {
    return ExternalUrl{std::move(*parsed)};
  }
  return CustomProtocolUrl{std::move(*parsed)};
}

}  // namespace vb::shell
