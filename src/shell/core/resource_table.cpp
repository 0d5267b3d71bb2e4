/*
 * Keeps resources by number per web view. Each view's table hands out ids from its own counter,
 * and ResourceTables finds a view's table by the view's address, first dropping tables whose view
 * is gone.
 */
#include "shell/core/resource_table.hpp"

#include <algorithm>

namespace vb::shell::core {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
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

std::string ResourceTable::invalid_resource_text(ResourceId id, std::string_view what) {
  return "resource id " + std::to_string(id) + " is not " + std::string(what);
}

void ResourceTables::drop_gone() {
  std::erase_if(entries_, [](const Entry& e) { return e.owner.expired(); });
}

ResourceTable& ResourceTables::of(const WebviewHandle& webview) {
  // Purging first keeps a new view at a freed address from getting the old view's table.
  drop_gone();
  for (auto& entry : entries_) {
    if (entry.key == webview.get()) return *entry.table;
  }
  entries_.push_back(Entry{webview, webview.get(), std::make_unique<ResourceTable>()});
  return *entries_.back().table;
}

std::size_t ResourceTables::live_tables() {
  drop_gone();
  return entries_.size();
}

}  // namespace vb::shell::core
