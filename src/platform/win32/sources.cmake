# The Win32 implementation of the OS layer (included by src/platform/CMakeLists.txt on Windows).
target_sources(vb_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dir_listing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dir_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_association.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/os_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/random_bytes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_case.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wide_text.cpp)
target_link_libraries(vb_platform PRIVATE ntdll advapi32 bcrypt)

include(${CMAKE_CURRENT_LIST_DIR}/resources.cmake)
