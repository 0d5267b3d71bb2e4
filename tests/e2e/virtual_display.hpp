#pragma once
// The X display the tests run on: the one in DISPLAY when set, otherwise an Xvfb of our own.

#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "child_process.hpp"

namespace vb::e2e {

class VirtualDisplay {
 public:
  // Uses $DISPLAY when set; otherwise starts `Xvfb -displayfd` and waits (bounded) until it
  // accepts clients. `log_path` receives Xvfb's output.
  static vb::Result<VirtualDisplay> open(const std::string& log_path);

  const std::string& name() const { return name_; }  // e.g. ":7"
  bool owned() const { return server_ != nullptr; }

 private:
  std::string name_;
  std::unique_ptr<ChildProcess> server_;
};

}  // namespace vb::e2e
