/*
 * Decides what to do with one response: the status picks the kind, and Location is resolved
 * against the hop's URL. The next hop keeps its body only for 307 and 308.
 */
#include "chat/http/redirect_policy.hpp"

#include "url/url.hpp"

namespace vb::chat {

RedirectDecision decide_redirect(const RequestHop& hop, std::uint16_t status,
                                 const std::string* location, unsigned followed) {
  RedirectDecision out;
  const bool as_get = status == 301 || status == 302 || status == 303;
  if ((!as_get && status != 307 && status != 308) || !location) return out;
  auto base = vb::url::parse(hop.url);
  if (!base) return out;
  auto next = vb::url::parse(*location, &base.value());
  // A Location that is no URL leaves nothing to follow: the redirect itself is the answer.
  if (!next) return out;
  vb::url::Url& url = next.value();
  // The exchange fails, rather than the response being handed back, when the target is not http or
  // https, has no host, or ten redirects were already followed.
  if ((url.scheme != "http" && url.scheme != "https") || !url.host || url.host->empty() ||
      followed >= kMaxRedirects) {
    out.kind = RedirectDecision::Kind::fail;
    return out;
  }
  out.kind = RedirectDecision::Kind::follow;
  out.next.with_body = hop.with_body && !as_get;
  out.next.with_authorization = hop.with_authorization && url.origin() == base.value().origin();
  // Credentials in the resolved URL are dropped before it becomes the next request's url.
  url.username.clear();
  url.password.clear();
  out.next.url = url.href(true);
  return out;
}

}  // namespace vb::chat
