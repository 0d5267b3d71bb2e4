/*
 * Builds the core plugins' command lists over one PluginState holding the host, the directory
 * environment and the product info. When a host is given, its menu-activation callback is set to
 * send a "menu" event carrying the item id to the listeners in the state's app events and events.
 * make_logic_plugins turns each list into a Plugin, keeping the same order.
 */
#include "shell/plugins/core_plugins.hpp"

#include "shell/plugins/app_plugin.hpp"
#include "shell/plugins/event_delivery.hpp"
#include "shell/plugins/event_plugin.hpp"
#include "shell/plugins/image_plugin.hpp"
#include "shell/plugins/menu_plugin.hpp"
#include "shell/plugins/path_plugin.hpp"
#include "shell/plugins/plugin_state.hpp"
#include "shell/plugins/resources_plugin.hpp"

namespace vb::shell::plugins {

std::vector<PluginCommands> logic_plugin_lists(std::shared_ptr<CorePluginHost> host,
                                               DirectoryEnvironment env, ProductInfo product) {
  auto state = std::make_shared<PluginState>();
  state->host = host;
  state->env = std::move(env);
  state->product = std::move(product);
  if (host) {
    // The callback holds only a weak pointer, so the host's callback does not keep the state
    // alive. Once the state is freed, a menu pick is ignored.
    std::weak_ptr<PluginState> weak = state;
    host->on_menu_activated = [weak](const std::string& id) {
      auto s = weak.lock();
      if (!s) return;
      // The payload is {"id": <item id>}, and the same payload goes to both sets of listeners.
      const Json payload{{"id", id}};
      // App listeners receive the event before the event plugin's listeners.
      deliver(s->app_events.recipients(kMenuEvent, std::nullopt), kMenuEvent, payload);
      deliver(s->events.recipients(kMenuEvent, std::nullopt), kMenuEvent, payload);
    };
  }
  std::vector<PluginCommands> lists;
  // The order of these lists is the order of the plugins that make_logic_plugins returns.
  lists.push_back(app_plugin(state));
  lists.push_back(event_plugin(state));
  lists.push_back(image_plugin(state));
  lists.push_back(menu_plugin(state));
  lists.push_back(path_plugin(state));
  lists.push_back(resources_plugin(state));
  return lists;
}

std::vector<Plugin> make_logic_plugins(std::shared_ptr<CorePluginHost> host,
                                       DirectoryEnvironment env, ProductInfo product) {
  std::vector<Plugin> plugins;
  for (PluginCommands& list :
       logic_plugin_lists(std::move(host), std::move(env), std::move(product))) {
    // No page script is passed, so each of these plugins keeps an empty page_script.
    plugins.push_back(list_plugin(std::move(list)));
  }
  return plugins;
}

}  // namespace vb::shell::plugins
