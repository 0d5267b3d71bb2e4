// Splitting never fails on any line, and arguments quoted the way programs quote them for this
// splitter come back unchanged.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/command_line.hpp"

namespace {

// Quotes one argument so that the splitter gives it back.
std::u16string quoted(const std::u16string& arg) {
  std::u16string out = u"\"";
  std::size_t backslashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      out.append(backslashes * 2 + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, u'\\');
  out.push_back(u'"');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string line(size / 2, u'\0');
  if (!line.empty()) std::memcpy(line.data(), data, line.size() * 2);

  const auto args = vb::platform::split_command_line(line);
  if (line.empty() != args.empty()) std::abort();
  std::size_t total = 0;
  for (const auto& arg : args) total += arg.size();
  if (total > line.size()) std::abort();

  // Round trip of every argument after the program.
  std::u16string rebuilt = u"prog";
  for (std::size_t i = 1; i < args.size(); ++i) rebuilt += u" " + quoted(args[i]);
  const auto again = vb::platform::split_command_line(rebuilt);
  if (again.size() != args.size() + (args.empty() ? 1 : 0)) std::abort();
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (again[i] != args[i]) std::abort();
  }
  return 0;
}
