#pragma once
// Objects a page made through the shell (images, menus), held per document under numeric ids and
// released when that document ends.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/invocation.hpp"

namespace vb::shell::plugins {

using ResourceId = std::uint32_t;

// How many resources one document may hold at once.
inline constexpr std::size_t kMaxResourcesPerDocument = 10000;

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  ResourceId add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(ResourceId id) const;
  // False when the id names nothing.
  bool close(ResourceId id);
  std::size_t size() const { return resources_.size(); }
  // Refused with a clear text when `count` more would pass kMaxResourcesPerDocument.
  Status<> has_room(std::size_t count = 1) const;

  template <class T>
  Result<std::shared_ptr<T>> get_as(ResourceId id, std::string_view what) const {
    auto typed = std::dynamic_pointer_cast<T>(get(id));
    if (!typed) return fail(invalid_resource_text(id, what));
    return typed;
  }

  static std::string invalid_resource_text(ResourceId id, std::string_view what);

 private:
  ResourceId next_id_ = 1;
  std::map<ResourceId, std::shared_ptr<Resource>> resources_;
};

// One table per document; a table goes when its document ends (or its target is gone).
class ResourceTables {
 public:
  ResourceTables();
  ResourceTable& of(const WebviewHandle& webview);
  std::size_t live_tables();

 private:
  struct Entry {
    std::weak_ptr<WebviewTarget> owner;
    const WebviewTarget* key;
    std::unique_ptr<ResourceTable> table;
  };
  using Entries = std::vector<Entry>;
  void drop_gone();
  std::shared_ptr<Entries> entries_;
};

}  // namespace vb::shell::plugins
