/*
 * Reads whole files as bytes, replaces a target file by writing a sibling ".tmp" file and renaming
 * it over the target, and renders bytes and text as C++ array items and string literals. Each step
 * that can fail returns a failure message naming the path involved.
 */
#include "common/generated_source.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vb::tools {

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open " + path.string());
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  if (in.bad()) return fail("cannot read " + path.string());
  return bytes;
}

Status<> write_file_atomically(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::path temp = path;
  // The temporary name appends ".tmp" to the whole name, so out.cpp becomes out.cpp.tmp in the
  // same directory as the target.
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot create " + temp.string());
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing before the check flushes the buffer, so an error that only shows up at flush is
    // still caught.
    out.close();
    if (!out) return fail("cannot write " + temp.string());
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) return fail("cannot rename " + temp.string() + ": " + ec.message());
  return Unit{};
}

std::string cpp_byte_list(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // This is only an estimate: about six characters per byte, such as " 0x1f,", plus a little for
  // each line break and the opening indent.
  out.reserve(bytes.size() * 6 + bytes.size() / 16 * 3 + 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Byte 0 gets a bare two-space indent, bytes 16, 32 and so on start a new indented line, and
    // the rest follow a single space; 17 bytes give two lines. The list ends with a trailing
    // comma.
    out += (i % 16 == 0) ? (i == 0 ? "  " : "\n  ") : " ";
    out += "0x";
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xf];
    out += ',';
  }
  return out;
}

std::string cpp_string_literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      char escape[8];
      // Always three octal digits, so a newline byte 0x0a becomes \012. The fixed width keeps a
      // digit that follows from being read as part of the escape.
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      out += escape;
    }
  }
  out += '"';
  return out;
}

}  // namespace vb::tools
