#pragma once
// What the toolkit-free plugins share: the host, the folders, and each document's resources and
// listeners, both dropped when their document ends.

#include <cstdint>
#include <memory>

#include "shell/app_context.hpp"
#include "shell/plugins/base_directories.hpp"
#include "shell/plugins/core_plugin_host.hpp"
#include "shell/plugins/event_registry.hpp"
#include "shell/plugins/resource_table.hpp"

namespace vb::shell::plugins {

struct PluginState {
  std::shared_ptr<CorePluginHost> host;
  DirectoryEnvironment env;
  ProductInfo product;
  ResourceTables resources;
  EventRegistry events;
  EventRegistry app_events;
  std::uint64_t next_menu_id = 1;
};
using StatePtr = std::shared_ptr<PluginState>;

}  // namespace vb::shell::plugins
