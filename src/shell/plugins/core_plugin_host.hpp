#pragma once
// What the core plugins need from the running application, kept free of any toolkit.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/invocation.hpp"
#include "shell/plugins/image_header.hpp"
#include "shell/plugins/image_record.hpp"
#include "shell/plugins/menu_model.hpp"

namespace vb::shell::plugins {

// Where a popup opens, in physical pixels of the window; finite and within kPopupCoordinateLimit.
struct PopupPoint {
  double x = 0;
  double y = 0;
};
inline constexpr double kPopupCoordinateLimit = 1'000'000;

class CorePluginHost {
 public:
  virtual ~CorePluginHost() = default;
  virtual std::string identifier() = 0;
  // PNG or ICO bytes, whose header `header` describes, to straight RGBA.
  virtual Result<std::shared_ptr<ImageRecord>> decode_image(std::span<const std::uint8_t> bytes,
                                                            const ImageHeader& header) = 0;
  // Each returns the menu shown before (null for none).
  virtual Result<std::shared_ptr<MenuNode>> set_window_menu(const std::string& window_label,
                                                            std::shared_ptr<MenuNode> menu) = 0;
  virtual std::shared_ptr<MenuNode> set_app_menu(std::shared_ptr<MenuNode> menu) = 0;
  virtual Status<> popup_menu(const std::string& window_label, std::shared_ptr<MenuNode> menu,
                              std::optional<PopupPoint> at) = 0;
  // Menu changes, each reported once it is in the model, so that the host updates only the shown
  // menus that hold what changed: `count` items now at `position` of `parent`; `item` taken out
  // of its menu; `item`'s own text, state, accelerator or icon.
  virtual void menu_items_inserted(const MenuNode& parent, std::size_t position,
                                   std::size_t count) = 0;
  virtual void menu_item_removed(const MenuNode& item) = 0;
  virtual void menu_item_changed(const MenuNode& item) = 0;

  // Set by the plugins: the host calls it when the user picks a menu item.
  std::function<void(const std::string& item_id)> on_menu_activated;
};

}  // namespace vb::shell::plugins
