# Warnings and sanitizer flags shared by every target of the project.
add_library(vb_warnings INTERFACE)
target_compile_options(vb_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion -Werror=return-type)
# GCC 12 reports std::string concatenation inside libstdc++ at -O2 as overlapping memcpy (a known
# false positive of its -Wrestrict), so keep that one warning off for GCC.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(vb_warnings INTERFACE -Wno-restrict)
endif()

if(VB_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  # One self-contained executable: no mingw runtime DLLs beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0600)
  # The program's executable resources.
  enable_language(RC)
endif()

if(CMAKE_CROSSCOMPILING)
  include(VbCrossJson)
endif()
