/*
 * Keeps one resource map per document and one such table per web view target, held in a shared
 * vector of entries. Within a table, ids count up from 1. A table is found by its target's raw
 * pointer, and entries whose target has expired are swept at each lookup. The first lookup for a
 * target registers a document-end callback that removes that entry. The callback holds only a weak
 * reference to the vector, so it does nothing once this ResourceTables is gone.
 */
#include "shell/plugins/resource_table.hpp"

#include <algorithm>

namespace vb::shell::plugins {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  // Ids are not reused within a table: closing id 2 of 1, 2 and 3 still leaves the next id at 4.
  const ResourceId id = next_id_++;
  resources_.emplace(id, std::move(resource));
  return id;
}

std::shared_ptr<Resource> ResourceTable::get(ResourceId id) const {
  auto it = resources_.find(id);
  return it == resources_.end() ? nullptr : it->second;
}

bool ResourceTable::close(ResourceId id) {
  return resources_.erase(id) > 0;
}

Status<> ResourceTable::has_room(std::size_t count) const {
  // With 9999 held, a count of 1 passes and a count of 2 fails.
  if (resources_.size() + count <= kMaxResourcesPerDocument) return ok();
  return fail("too many resources: a page may hold at most " +
              std::to_string(kMaxResourcesPerDocument) +
              " at once; close some with plugin:resources|close");
}

std::string ResourceTable::invalid_resource_text(ResourceId id, std::string_view what) {
  return "resource id " + std::to_string(id) + " is not " + std::string(what);
}

ResourceTables::ResourceTables() : entries_(std::make_shared<Entries>()) {}

void ResourceTables::drop_gone() {
  std::erase_if(*entries_, [](const Entry& e) { return e.owner.expired(); });
}

ResourceTable& ResourceTables::of(const WebviewHandle& webview) {
  drop_gone();
  for (auto& entry : *entries_) {
    if (entry.key == webview.get()) return *entry.table;
  }
  entries_->push_back(Entry{webview, webview.get(), std::make_unique<ResourceTable>()});
  ResourceTable& table = *entries_->back().table;
  // Released with the document; the entry is looked up again, the vector may have moved.
  std::weak_ptr<Entries> weak = entries_;
  const WebviewTarget* key = webview.get();
  webview->on_document_end(entries_.get(), [weak, key] {
    auto entries = weak.lock();
    if (!entries) return;
    // The tables are moved out here and destroyed only when the lambda returns, after erase_if has
    // finished with the vector.
    std::vector<std::unique_ptr<ResourceTable>> released;
    std::erase_if(*entries, [&](Entry& e) {
      if (e.key != key) return false;
      released.push_back(std::move(e.table));
      return true;
    });
  });
  return table;
}

std::size_t ResourceTables::live_tables() {
  drop_gone();
  return entries_->size();
}

}  // namespace vb::shell::plugins
