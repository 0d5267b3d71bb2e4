# The JSON library is header-only: a cross build takes its headers from the build machine, but
# only them, so that the build machine's C library headers never reach the target compiler.
set(_vb_json_include ${CMAKE_BINARY_DIR}/cross-headers)
if(NOT EXISTS ${_vb_json_include}/nlohmann)
  file(MAKE_DIRECTORY ${_vb_json_include})
  file(CREATE_LINK /usr/include/nlohmann ${_vb_json_include}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                      INTERFACE_INCLUDE_DIRECTORIES ${_vb_json_include})
# find_package() sees the target already defined and keeps it.
