#pragma once
// The name a save gives the new file beside a note while it is written, where the file system
// gives it no unnamed file, and the old file while the new one takes its place: hidden (a leading
// dot), tied to the note's name, and holding the file's own number on its file system (its inode
// or file index). A leftover of a stopped save is told from a user's file by both together: a
// file that merely looks like one, or a copy of one, has another number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vb::platform {

// ".<first 64 bytes of the name>.zvsave-<16 hex digits of `number`>.tmp"
std::string save_temp_name(std::string_view final_name, std::uint64_t number);

// True for a name of the form above.
bool is_save_temp_name(std::string_view name);

// The number in a name of the form above made for `final_name`; nothing for any other name.
std::optional<std::uint64_t> save_temp_number(std::string_view name, std::string_view final_name);

}  // namespace vb::platform
