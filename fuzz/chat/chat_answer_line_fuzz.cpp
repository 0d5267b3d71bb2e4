// The answer line reader against the general JSON reader: the same lines are JSON, and the same
// piece and the same server error come out of them.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "chat/answer_line_scan.hpp"
#include "text/utf8_lossy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Lines reach the reader as UTF-8 text.
  const std::string line =
      vb::text::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  // The general reader stops at a NUL byte as if the text ended there; answer lines do not.
  if (line.find('\0') != std::string::npos) return 0;
  const auto scanned = vb::chat::scan_answer_line(line);
  const auto value = nlohmann::json::parse(line, nullptr, false);
  if (scanned.valid == value.is_discarded()) std::abort();
  if (!scanned.valid) return 0;
  std::optional<std::string> expected;
  std::optional<std::string> error;
  if (value.is_object()) {
    const auto reported = value.find("error");
    if (reported != value.end() && reported->is_string()) error = reported->get<std::string>();
    const auto message = value.find("message");
    if (message != value.end() && message->is_object()) {
      const auto content = message->find("content");
      if (content != message->end() && content->is_string()) expected = content->get<std::string>();
    }
  }
  const auto kept = [](bool has, const std::string& text) {
    return has ? std::optional<std::string>(text) : std::nullopt;
  };
  if (kept(scanned.has_content, scanned.content) != expected ||
      kept(scanned.has_error, scanned.error) != error) {
    std::abort();
  }
  return 0;
}
