# Warnings and sanitizer flags shared by every target of the project.
add_library(vb_warnings INTERFACE)
target_compile_options(vb_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion -Werror=return-type)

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
