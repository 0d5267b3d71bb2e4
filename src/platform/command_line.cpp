#include "platform/command_line.hpp"

namespace vb::platform {

namespace {

bool is_blank(char16_t c) {
  return c == u' ' || c == u'\t';
}

}  // namespace

std::vector<std::u16string> split_command_line(std::u16string_view line) {
  std::vector<std::u16string> args;
  if (line.empty()) return args;

  std::size_t i = 0;
  const std::size_t n = line.size();

  // Argument 0: quotes toggle and are dropped; backslashes are literal.
  {
    std::u16string arg;
    bool quoted = false;
    for (; i < n; ++i) {
      const char16_t c = line[i];
      if (c == u'"') {
        quoted = !quoted;
      } else if (!quoted && is_blank(c)) {
        break;
      } else {
        arg.push_back(c);
      }
    }
    args.push_back(std::move(arg));
    while (i < n && is_blank(line[i])) ++i;
  }

  std::u16string arg;
  bool quoted = false;
  bool started = false;  // an argument is under way (it counts even when empty, as after "")
  while (i < n) {
    const char16_t c = line[i];
    if (!quoted && is_blank(c)) {
      if (started) {
        args.push_back(std::move(arg));
        arg.clear();
        started = false;
      }
      while (i < n && is_blank(line[i])) ++i;
      continue;
    }
    started = true;
    if (c == u'\\') {
      std::size_t run = 0;
      while (i < n && line[i] == u'\\') {
        ++run;
        ++i;
      }
      if (i < n && line[i] == u'"') {
        arg.append(run / 2, u'\\');
        if (run % 2 == 1) {
          arg.push_back(u'"');
          ++i;
        }
        // With an even run the quote is handled as a quote on the next turn.
      } else {
        arg.append(run, u'\\');
      }
      continue;
    }
    if (c == u'"') {
      if (!quoted) {
        quoted = true;
        ++i;
      } else if (i + 1 < n && line[i + 1] == u'"') {
        arg.push_back(u'"');
        i += 2;
      } else {
        quoted = false;
        ++i;
      }
      continue;
    }
    arg.push_back(c);
    ++i;
  }
  if (started || quoted) args.push_back(std::move(arg));
  return args;
}

}  // namespace vb::platform
