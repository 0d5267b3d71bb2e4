#pragma once
// The thread an object was made on, for code that may only run there (the GTK main thread, in
// the program). Checked with assert: in debug and sanitizer builds only.

#include <cassert>
#include <thread>

namespace vb::shell {

class ThreadCheck {
 public:
  bool on_owner_thread() const { return std::this_thread::get_id() == owner_; }

 private:
  std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace vb::shell
