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
#include "shell/core/image_record.hpp"
#include "shell/core/menu_model.hpp"
#include "shell/invocation.hpp"

namespace vb::shell::core {

struct PopupPoint {
  double x = 0;
  double y = 0;
};

class CorePluginHost {
 public:
  virtual ~CorePluginHost() = default;
  // The application's live web views, in window-list order.
  virtual std::vector<WebviewHandle> webviews() = 0;
  virtual std::string identifier() = 0;
  // PNG or ICO bytes to straight RGBA.
  virtual Result<std::shared_ptr<ImageRecord>> decode_image(
      std::span<const std::uint8_t> bytes) = 0;
  // Each returns the menu shown before (null for none).
  virtual Result<std::shared_ptr<MenuNode>> set_window_menu(const std::string& window_label,
                                                            std::shared_ptr<MenuNode> menu) = 0;
  virtual std::shared_ptr<MenuNode> set_app_menu(std::shared_ptr<MenuNode> menu) = 0;
  virtual Status<> popup_menu(const std::string& window_label, std::shared_ptr<MenuNode> menu,
                              std::optional<PopupPoint> at) = 0;
  // A menu or item changed: shown menus are rebuilt from the model.
  virtual void menus_changed() = 0;

  // Set by the plugins: the host calls it when the user picks a menu item.
  std::function<void(const std::string& item_id)> on_menu_activated;
};

}  // namespace vb::shell::core
