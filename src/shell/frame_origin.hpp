#pragma once
// Whether a calling document really sits on the origin its URL names. A sandboxed frame or an
// opaque-origin document keeps its URL but has no origin of its own, so the URL's grants are not
// its to use.

#include <string>
#include <string_view>

#include "url/url.hpp"

namespace vb::shell {

// The origin a document at `url` has when nothing makes it opaque: the local origin for the local
// origin's own address, the URL's origin otherwise ("null" when the URL's is opaque).
std::string expected_origin(const url::Url& url);

// True when `document_origin` (as the engine reports it for the document) is the URL's own,
// non-opaque origin.
bool document_origin_matches(const url::Url& url, std::string_view document_origin);

}  // namespace vb::shell
