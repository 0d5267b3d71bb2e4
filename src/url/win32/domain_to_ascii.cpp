/*
 * Converts a UTF-8 domain to its ASCII form through the Windows IDNA mapper. The text is widened
 * to UTF-16 first. An empty or oversized domain, a mapper failure, or any output character above
 * 0x7F yields nullopt.
 */
#include <windows.h>

#include "url/domain_to_ascii.hpp"

namespace vb::url {
namespace {

std::wstring widen(std::string_view text) {
  // The first call only measures the UTF-16 length, and the second call fills a string of exactly
  // that size.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace

// Windows' own IDNA mapper (UTS #46 non-transitional since Windows 8).
std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  // The upper bound keeps the size within what the `int` casts below can hold.
  if (domain.empty() || domain.size() > 0x7FFFFFF) return std::nullopt;
  const std::wstring wide = widen(domain);
  // Output longer than this buffer makes `IdnToAscii` fail, which is reported as nullopt.
  wchar_t out[1024];
  const int n = IdnToAscii(IDN_ALLOW_UNASSIGNED, wide.data(), static_cast<int>(wide.size()), out,
                           static_cast<int>(std::size(out)));
  if (n <= 0) return std::nullopt;
  std::string ascii;
  for (int i = 0; i < n; ++i) {
    if (out[i] > 0x7F) return std::nullopt;
    ascii += static_cast<char>(out[i]);
  }
  return ascii;
}

}  // namespace vb::url
