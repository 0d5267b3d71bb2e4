#pragma once
// The public conformance data stands beside the project, in ../shared/testdata/, and is read
// there: the project holds no copy of it.

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace vb::url::testing {

inline std::string shared_testdata_path(std::string_view name) {
  return std::string(VB_SOURCE_DIR) + "/../shared/testdata/" + std::string(name);
}

// The file's bytes, or nullopt when it is not there.
inline std::optional<std::string> read_shared_testdata(std::string_view name) {
  std::ifstream file(shared_testdata_path(name), std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The data holds lone UTF-16 surrogates; a URL parser receives them as U+FFFD, so they are
// rewritten before the JSON reader (which rejects them) sees the text.
inline std::string replace_lone_surrogates(const std::string& text) {
  auto hex4 = [&](std::size_t at) -> int {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    return std::stoi(text.substr(at + 2, 4), nullptr, 16);
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    const int unit = hex4(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int low = hex4(i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out += text.substr(i, 12);
        i += 11;
      } else {
        out += "\\uFFFD";
        i += 5;
      }
      continue;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 5;
      continue;
    }
    out += text[i];
  }
  return out;
}

// The file read as JSON, or nullopt when it is not there.
inline std::optional<nlohmann::json> load_shared_json(std::string_view name) {
  auto text = read_shared_testdata(name);
  if (!text) return std::nullopt;
  return nlohmann::json::parse(replace_lone_surrogates(*text));
}

}  // namespace vb::url::testing
