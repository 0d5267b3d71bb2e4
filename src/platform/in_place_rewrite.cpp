#include "platform/in_place_rewrite.hpp"

#include <string>

namespace vb::platform {

Status<> rewrite_in_place(const InPlaceSteps& steps, std::optional<std::string_view> old_text,
                          std::uint64_t old_size, std::string_view bytes, std::string_view unkept) {
  auto reserved = steps.reserve(bytes.size());
  if (!reserved) return fail(std::move(reserved).error());
  if (!*reserved && !old_text) return fail(std::string(unkept));

  // Written over the old text rather than after a cut, so that its room stays the note's.
  Status<> done = steps.write_at(0, bytes);
  if (done && bytes.size() < old_size) done = steps.set_size(bytes.size());
  if (done) done = steps.flush();
  if (!done && old_text) {
    // The room the new text took past the old end goes first: the old text needs none beyond
    // its own. What putting it back meets is not the failure the save answers.
    (void)steps.set_size(old_size);
    if (steps.write_at(0, *old_text)) (void)steps.flush();
  }
  return done;
}

}  // namespace vb::platform
