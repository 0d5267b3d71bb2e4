/*
 * Works on paths as plain strings, with '/' as the only separator and no access to the file
 * system. path_normalize is the core: it drops empty and "." segments and folds ".." into the
 * previous name. Join, resolve, basename, dirname and extname all work on its output.
 */
#include "shell/plugins/path_rules.hpp"

namespace vb::shell::plugins {
namespace {

// Empty segments are dropped, so "//a///b/" gives ["a", "b"]. The leading slash is lost, and
// callers keep absoluteness apart. The `<=` lets a path with no slash left still give its last
// segment.
std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) segments.push_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

// The last segment of the normalised path, or nothing for "/", "." and a path ending in "..".
std::string_view last_name(const std::string& normal) {
  const auto slash = normal.rfind('/');
  std::string_view name = slash == std::string::npos ? std::string_view(normal)
                                                     : std::string_view(normal).substr(slash + 1);
  if (name == "." || name == "..") return {};
  return name;
}

}  // namespace

bool path_is_absolute(std::string_view path) {
  return path.starts_with('/');
}

// ".." removes the name before it. At the start of a relative path it is kept, and at the root it
// is dropped. So "a/../../b" gives "../b", "/../a" gives "/a", "a/.." gives "." and "" gives ".".
std::string path_normalize(std::string_view path) {
  const bool absolute = path_is_absolute(path);
  std::vector<std::string_view> kept;
  for (std::string_view segment : split_segments(path)) {
    if (segment == ".") continue;
    if (segment == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(segment);
      }
      continue;
    }
    kept.push_back(segment);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out.push_back('/');
    out.append(kept[i]);
  }
  if (out.empty()) out = ".";
  return out;
}

// Empty parts are skipped and the rest joined with '/' before normalising. A later absolute part
// does not restart the path: ["a", "/b"] gives "a/b".
std::string path_join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined += part;
  }
  return path_normalize(joined);
}

// Scans back for the last absolute part; when there is none, `cwd` goes first. With cwd "/w",
// ["x", "/a", "b"] gives "/a/b" and ["x"] gives "/w/x"; an empty list gives `cwd` normalised.
std::string path_resolve(std::string_view cwd, const std::vector<std::string>& parts) {
  // Only the parts from the last absolute one on count.
  auto from = parts.end();
  while (from != parts.begin() && !path_is_absolute(*(from - 1))) --from;
  std::vector<std::string> used;
  if (from == parts.begin()) {
    used.reserve(parts.size() + 1);
    used.emplace_back(cwd);
  } else {
    --from;
    used.reserve(static_cast<std::size_t>(parts.end() - from));
  }
  used.insert(used.end(), from, parts.end());
  return path_join(used);
}

// The suffix is stripped only when the name is strictly longer than it, so "a.txt" with ".txt"
// gives "a" but ".txt" stays ".txt". "/", "." and "a/.." have no name and fail.
Result<std::string> path_basename(std::string_view path, std::string_view ext) {
  const std::string normal = path_normalize(path);
  std::string_view name = last_name(normal);
  if (name.empty()) return fail("the path `" + std::string(path) + "` has no file name");
  if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) {
    name.remove_suffix(ext.size());
  }
  return std::string(name);
}

// "a" gives ".", "/a" gives "/" and "a/b/" gives "a". A path with no last name, such as "/" or
// "..", fails instead of giving itself.
Result<std::string> path_dirname(std::string_view path) {
  const std::string normal = path_normalize(path);
  if (last_name(normal).empty()) return fail("the path `" + std::string(path) + "` has no parent");
  const auto slash = normal.rfind('/');
  if (slash == std::string::npos) return std::string(".");
  if (slash == 0) return std::string("/");
  return normal.substr(0, slash);
}

// The extension is given without its dot, and only the last one counts: "x.tar.gz" gives "gz".
// "a." and ".profile" fail, as does any path with no name.
Result<std::string> path_extname(std::string_view path) {
  const std::string normal = path_normalize(path);
  const std::string_view name = last_name(normal);
  const auto dot = name.rfind('.');
  // ".profile" is a name, not an extension.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    return fail("the path `" + std::string(path) + "` has no extension");
  }
  return std::string(name.substr(dot + 1));
}

}  // namespace vb::shell::plugins
