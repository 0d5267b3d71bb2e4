#pragma once
// The name a save gives the new file beside a note while it is written, where the file system
// gives it no unnamed file: hidden (a leading dot), tied to the note's name, and recognisable, so
// that one left by a crash can be told from the user's own files.

#include <cstdint>
#include <string>
#include <string_view>

namespace vb::platform {

// ".<first 64 bytes of the name>.zvsave-<16 hex digits>.tmp"
std::string save_temp_name(std::string_view final_name, std::uint64_t random);

// True for a name of the form above.
bool is_save_temp_name(std::string_view name);

// True for a name of the form above made for `final_name`.
bool is_save_temp_name_of(std::string_view name, std::string_view final_name);

}  // namespace vb::platform
