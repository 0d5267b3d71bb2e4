/*
 * Maps a domain to its ASCII form through ICU's UTS #46 processing, using one mapper opened on
 * first use and shared by every call. Any of these gives nullopt: a failed open, a failing status,
 * or a reported error outside the ignored set.
 */
#include <unicode/uidna.h>

#include <memory>

#include "url/domain_to_ascii.hpp"

namespace vb::url {
namespace {

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// Returns null when ICU could not open the mapper, and every conversion then fails.
const UIDNA* uts46() {
  // The mapper is immutable once opened, so one instance serves every thread.
  static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? idna : nullptr);
  }();
  return instance.get();
}

// CheckHyphens and VerifyDnsLength are off: these reports do not fail a URL host.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  // The cap keeps size * 4 + 64 inside int32_t, since 0x7FFFFFF * 4 + 64 is below 2^31.
  if (idna == nullptr || domain.size() > 0x7FFFFFF) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    // On overflow ICU reports the length it needs, so the buffer is regrown once to that length
    // plus one and the call repeated. A second overflow ends the loop with nullopt.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

}  // namespace vb::url
