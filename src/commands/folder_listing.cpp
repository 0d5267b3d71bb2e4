/*
 * Lists one folder's direct entries and writes them as a JSON array of name and is_dir objects.
 * Names starting with '.' are dropped, then folders come before files and each group is ordered by
 * its fully lower-cased name. The sort in list_entries_json keeps the same order as entry_is_less
 * but lowers each name once.
 */
#include "commands/folder_listing.hpp"

#include <algorithm>
#include <numeric>

#include "platform/file_system.hpp"
#include "platform/text_case.hpp"
#include "shell/ipc_args.hpp"
#include "text/json_string.hpp"

namespace vb::commands {

bool entry_is_less(const ListEntry& first, const ListEntry& second) {
  // The kind decides first: a folder "zeta" sorts before a file "Alpha"; only two entries of one
  // kind fall through to their names.
  if (first.is_dir != second.is_dir) return first.is_dir;
  // std::string compares as unsigned bytes.
  return platform::lowercase_full(first.name) < platform::lowercase_full(second.name);
}

Result<std::string> list_entries_json(std::string_view path) {
  auto listed = platform::list_dir(path);
  // A folder that cannot be listed is answered with the listing's error text.
  if (!listed) return fail(std::move(listed).error());

  std::vector<platform::DirEntry>& entries = *listed;
  // This drops "." and ".." along with every other name starting with a dot.
  std::erase_if(entries, [](const platform::DirEntry& e) { return e.name.starts_with('.'); });

  // Each key is lowered once; the order is the one entry_is_less gives.
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const auto& entry : entries) keys.push_back(platform::lowercase_full(entry.name));
  // Indices are sorted, not entries, so the names and their keys stay put and line up by index.
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The stable sort keeps the listing's order for equal keys: "Note.md" and "note.md" both lower
  // to "note.md" and stay as list_dir gave them.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (entries[a].is_dir != entries[b].is_dir) return entries[a].is_dir;
    return keys[a] < keys[b];
  });

  std::string json;
  std::size_t estimate = 2;
  for (const auto& entry : entries) estimate += entry.name.size() + 28;
  // The estimate only reserves room; escapes longer than it make the string grow.
  json.reserve(estimate);
  json.push_back('[');
  bool first = true;
  for (std::size_t index : order) {
    if (!first) json.push_back(',');
    first = false;
    json += "{\"name\":";
    text::append_json_string(json, entries[index].name);
    json += entries[index].is_dir ? ",\"is_dir\":true}" : ",\"is_dir\":false}";
  }
  json.push_back(']');
  return json;
}

void list_entries_command(shell::PageInvocation& call) {
  auto path = shell::ipc_read_string_arg("path", call);
  if (!path) return call.reply.err_text(path.error());
  auto json = list_entries_json(*path);
  if (!json) return call.reply.err_text(json.error());
  call.reply.ok_json(std::move(*json));
}

}  // namespace vb::commands
