/*
 * Reads the running process's arguments, executable path, current folder, environment values and
 * account home folder from the system on each call, with nothing cached between calls. Where the
 * system reports only that a result did not fit, the buffer is doubled and the call made again.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"

namespace vb::platform {

Result<std::vector<std::string>> process_args() {
  // The kernel's copy of the argument vector: each argument ends with a NUL.
  auto bytes = read_whole_file("/proc/self/cmdline");
  if (!bytes) return fail(std::move(bytes).error());
  std::vector<std::string> args;
  std::size_t start = 0;
  const std::string& text = *bytes;
  // Every argument ends with a NUL, so the loop stops with start equal to the size; an empty file
  // gives no arguments, and two NULs in a row give an empty argument.
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    args.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return args;
}

Result<std::string> executable_path() {
  std::string buffer(256, '\0');
  while (true) {
    const ssize_t got = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (got < 0) return fail(last_os_error_text());
    // readlink writes no NUL and cuts a long target silently, so only a result shorter than the
    // buffer is known to be whole; one that fills it doubles the buffer (256, 512, ...) and reads
    // again.
    if (static_cast<std::size_t>(got) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(got));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::string> current_folder() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE means the buffer was too small; any other error ends the call.
    if (errno != ERANGE) return fail(last_os_error_text());
    buffer.resize(buffer.size() * 2);
  }
  // getcwd leaves a NUL-terminated text, so the string is cut to that length.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> account_home_folder() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 where the system suggests no size; 16384 bytes is the start then.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd record{};
  passwd* found = nullptr;
  // Only ERANGE grows the buffer; any other error leaves `found` null, which gives none below.
  while (::getpwuid_r(::getuid(), &record, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (!found || !found->pw_dir) return std::nullopt;
  return std::string(found->pw_dir);
}

std::string_view file_name_of(std::string_view path) {
  const auto slash = path.rfind('/');
  // A path ending in '/' gives the empty view; the result is a view into `path`, so it lives only
  // as long as that text.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace vb::platform
