// The call-head reader against the general JSON library: a head the library reads as three
// strings (the last "j" or "b") gives the same key, command and kind, unrefused; every refusal is
// a JSON string the page can read (one with a lone surrogate, which the library refuses, has the
// refusal's own frame). The whole message reader never fails on any bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/call_head.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)vb::shell::read_call_message(text);
  const auto head = vb::shell::read_call_head(text, false);
  const auto expected = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  const bool plain = !expected.is_discarded() && expected.is_array() && expected.size() == 3 &&
                     expected[0].is_string() && expected[1].is_string() &&
                     expected[2].is_string() && (expected[2] == "j" || expected[2] == "b") &&
                     expected[0].get_ref<const std::string&>().size() <= 64 &&
                     text.find('\0') == std::string_view::npos;
  if (plain) {
    const auto& command = expected[1].get_ref<const std::string&>();
    if (!head || head->invoke_key != expected[0].get<std::string>()) std::abort();
    if (command.size() > vb::shell::kCommandNameLimit) {
      if (!head->refusal_json) std::abort();
    } else if (head->refusal_json || head->command != command ||
               head->binary != (expected[2] == "b")) {
      // Escapes may make the written name longer than the limit while the name is not.
      if (!head->refusal_json || head->refusal_json->find("longer than") == std::string::npos) {
        std::abort();
      }
    }
  }
  if (head && head->refusal_json) {
    const std::string& refusal = *head->refusal_json;
    const auto read = nlohmann::json::parse(refusal, nullptr, false);
    const bool framed =
        refusal.starts_with("\"Command ") && refusal.ends_with(" not allowed by ACL\"");
    if (!(read.is_string() || framed)) std::abort();
  }
  return 0;
}
