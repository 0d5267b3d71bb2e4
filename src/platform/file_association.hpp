#pragma once
// Registers the program, for the current user only, as one that can open some file types.

#include <string>
#include <vector>

#include "base/result.hpp"

namespace vb::platform {

struct FileAssociation {
  std::string exe_path;                 // the executable the system starts with the file
  std::string exe_name;                 // file_name_of(exe_path): names the entries
  std::string display_name;             // what the system shows for the program
  std::vector<std::string> extensions;  // with their dot: ".md", ".markdown"
};

// Writes the user's association entries; a second call rewrites the same entries without
// duplicating any. Makes the program an offered choice, never the default. The error is the
// failing call's error text; entries written before it stay.
Status<> register_file_association(const FileAssociation& association);

}  // namespace vb::platform
