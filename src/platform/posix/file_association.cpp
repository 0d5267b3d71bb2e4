// The user's association as desktop entries describe it: a desktop entry for the program under
// the user's applications folder, and the types added to the user's mimeapps.list.

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/file_association.hpp"
#include "platform/file_system.hpp"
#include "platform/os_error.hpp"

namespace vb::platform {

namespace {

// The group header is matched against each trimmed line exactly, so a header written in another
// case or spacing is not found and a second group gets appended.
constexpr std::string_view kAddedGroup = "[Added Associations]";

// The media types the desktop knows each extension by.
std::vector<std::string> media_types_of(const std::vector<std::string>& extensions) {
  // Each type is added once, in first-seen order: extensions {".md", ".markdown"} give two types,
  // not four. Any other extension adds nothing, so the result may be empty.
  std::vector<std::string> types;
  auto add = [&](std::string_view type) {
    for (const auto& known : types) {
      if (known == type) return;
    }
    types.emplace_back(type);
  };
  for (const auto& extension : extensions) {
    if (extension == ".md" || extension == ".markdown") {
      add("text/markdown");
      add("text/x-markdown");
    }
  }
  return types;
}

Result<std::string> home_folder() {
  // A set, non-empty HOME wins; otherwise the home folder comes from the password database for the
  // real user id.
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) {
    return std::string(entry->pw_dir);
  }
  return fail(os_error_text(ENOENT));
}

// An XDG base folder: the variable when it holds an absolute path, else HOME + fallback.
Result<std::string> base_folder(const char* variable, std::string_view fallback) {
  // A relative or empty value is ignored: XDG_DATA_HOME="data" gives HOME + "/.local/share".
  if (const char* value = std::getenv(variable); value && value[0] == '/') {
    return std::string(value);
  }
  auto home = home_folder();
  if (!home) return home;
  return *home + "/" + std::string(fallback);
}

// The executable path as one quoted Exec argument, then escaped as a desktop entry string.
std::string exec_argument(std::string_view exe_path) {
  // Two layers: first the Exec quoting rules, then desktop entry string escaping. For the path
  // /a"b, the first loop gives "/a\"b" and the second doubles the backslash, giving "/a\\"b".
  std::string quoted = "\"";
  for (char c : exe_path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // a lone % would start a field code
    quoted += c;
  }
  quoted += '"';
  std::string escaped;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// Names of one line of a desktop-style key file.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // The trailing '\r' is dropped too, so lines from a CRLF file still compare equal.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// "a\n\nb" gives "a", "", "b". A final newline adds no empty last line, and empty text gives no
// lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return lines;
}

// Adds `desktop_id` to each type's list in [Added Associations], keeping every other line.
std::string with_added_associations(const std::string& original,
                                    const std::vector<std::string>& types,
                                    const std::string& desktop_id) {
  std::vector<std::string> lines = split_lines(original);
  std::size_t group_start = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (trim(lines[i]) == kAddedGroup) {
      group_start = i;
      break;
    }
  }
  // With no group, one is appended at the end, after a blank separator line when the last line is
  // not blank.
  if (group_start == lines.size()) {
    if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
    lines.emplace_back(kAddedGroup);
  }
  // The group runs up to the next line whose trimmed text starts with '['. Comments and blank
  // lines inside it stay part of it.
  std::size_t group_end = group_start + 1;
  while (group_end < lines.size() && trim(lines[group_end]).substr(0, 1) != "[") ++group_end;

  for (const auto& type : types) {
    bool found = false;
    for (std::size_t i = group_start + 1; i < group_end; ++i) {
      const std::string_view line = lines[i];
      const auto equals = line.find('=');
      if (equals == std::string_view::npos || trim(line.substr(0, equals)) != type) continue;
      found = true;
      std::string_view values = trim(line.substr(equals + 1));
      bool listed = false;
      std::size_t start = 0;
      // `<=` also checks the field after the last ';'. For "a.desktop;b.desktop" the fields are
      // "a.desktop" and "b.desktop".
      while (start <= values.size()) {
        std::size_t end = values.find(';', start);
        if (end == std::string_view::npos) end = values.size();
        if (trim(values.substr(start, end - start)) == desktop_id) listed = true;
        start = end + 1;
      }
      if (!listed) {
        // The key and values are rewritten trimmed: "text/markdown = a.desktop" becomes
        // "text/markdown=a.desktop;x.desktop;".
        std::string updated = std::string(trim(line.substr(0, equals))) + "=" + std::string(values);
        if (!values.empty() && values.back() != ';') updated += ';';
        updated += desktop_id + ";";
        lines[i] = std::move(updated);
      }
      // Only the first line with this key is looked at. A later duplicate key is left as it was.
      break;
    }
    if (!found) {
      // After the group's last key line, before any blank lines that close it.
      std::size_t at = group_end;
      while (at > group_start + 1 && trim(lines[at - 1]).empty()) --at;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), type + "=" + desktop_id + ";");
      // The insert shifts the group's end, so the next type's search covers the line just added.
      ++group_end;
    }
  }

  std::string out;
  for (const auto& line : lines) {
    out += line;
    // Every line, the last included, ends with a newline.
    out += '\n';
  }
  return out;
}

}  // namespace

Status<> register_file_association(const FileAssociation& association) {
  const std::vector<std::string> types = media_types_of(association.extensions);
  const std::string desktop_id = association.exe_name + ".desktop";

  auto data_home = base_folder("XDG_DATA_HOME", ".local/share");
  if (!data_home) return fail(std::move(data_home).error());
  const std::string applications = *data_home + "/applications";
  if (auto made = create_dir_all(applications); !made) return made;

  // %f lets the desktop pass one file to the program.
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + association.display_name +
                      "\nExec=" + exec_argument(association.exe_path) + " %f\nMimeType=";
  for (const auto& type : types) entry += type + ";";
  entry += "\n";
  if (auto written = write_file_safely(applications + "/" + desktop_id, entry); !written) {
    return written;
  }

  auto config_home = base_folder("XDG_CONFIG_HOME", ".config");
  if (!config_home) return fail(std::move(config_home).error());
  // The config folder is created first so that mimeapps.list can be written in it.
  if (auto made = create_dir_all(*config_home); !made) return made;
  const std::string list_path = *config_home + "/mimeapps.list";
  std::string original;
  // A missing list is treated as empty. A list that exists but cannot be read makes the call fail,
  // so it is never replaced by one holding only these types.
  if (auto existing = read_whole_file(list_path)) {
    original = std::move(*existing);
  } else if (stat_path(list_path)) {
    return fail(std::move(existing).error());
  }
  // The desktop entry has already been written by now, so a failure here leaves it in place
  // without the added associations.
  return write_file_safely(list_path, with_added_associations(original, types, desktop_id));
}

}  // namespace vb::platform
