#pragma once
// The cores this process may run on: what a job split over threads should count, since a process
// narrowed to a few cores gains nothing from more threads than those.

#include <cstddef>

namespace vb::platform {

// At least 1, also where the system does not say.
std::size_t usable_cores();

}  // namespace vb::platform
