# The built-in brotli decoder and its word dictionary, generated from the system library on the
# build machine. Included from page/, next to the asset provider that uses it on Windows.
set(_vb_brotli_dictionary_source ${CMAKE_CURRENT_BINARY_DIR}/brotli_static_dictionary.cpp)
add_custom_command(
  OUTPUT ${_vb_brotli_dictionary_source}
  COMMAND vb_brotli_dictionary --output ${_vb_brotli_dictionary_source}
  DEPENDS $<TARGET_FILE:vb_brotli_dictionary>
  COMMENT "Writing the brotli word dictionary"
  VERBATIM)

add_library(vb_brotli STATIC ${CMAKE_SOURCE_DIR}/src/context/brotli/brotli_decoder.cpp
                             ${CMAKE_SOURCE_DIR}/src/context/brotli/word_transforms.cpp
                             ${_vb_brotli_dictionary_source})
target_include_directories(vb_brotli PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vb_brotli PRIVATE vb_warnings)
