# The program executable's resources and header settings. A program target takes both by linking
# vb_win32_program (an object library: its resource object joins the executable).
set(_vb_res_dir ${CMAKE_CURRENT_LIST_DIR}/resources)
set(_vb_res_out ${CMAKE_CURRENT_BINARY_DIR}/resources)

# The directory's order is the one the system expects; the 32-pixel image comes first.
set(_vb_icon_images "")
foreach(size 32 16 24 48 64 256)
  list(APPEND _vb_icon_images ${CMAKE_SOURCE_DIR}/icons/png/${size}.png)
endforeach()

set(VB_PRODUCT "Zelvanto Vorbeline")
set(VB_COMPANY "zelvanto")
set(VB_VERSION ${PROJECT_VERSION})
set(VB_VERSION_WORDS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(VB_MANIFEST ${_vb_res_dir}/app.manifest)
configure_file(${_vb_res_dir}/app.rc.in ${_vb_res_out}/app.rc @ONLY)

add_custom_command(
  OUTPUT ${_vb_res_out}/app_icons.rc
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${_vb_res_out}/app_icons.rc "-DIMAGES=${_vb_icon_images}"
          -P ${_vb_res_dir}/make_icon_resources.cmake
  DEPENDS ${_vb_icon_images} ${_vb_res_dir}/make_icon_resources.cmake
  COMMENT "Listing the icon images"
  VERBATIM)
set_source_files_properties(${_vb_res_out}/app.rc PROPERTIES
  OBJECT_DEPENDS "${_vb_res_out}/app_icons.rc;${_vb_icon_images};${VB_MANIFEST}")
# Listed only so that its rule runs; app.rc includes it.
set_source_files_properties(${_vb_res_out}/app_icons.rc PROPERTIES HEADER_FILE_ONLY TRUE)

add_library(vb_win32_program OBJECT ${_vb_res_out}/app.rc ${_vb_res_out}/app_icons.rc)
# Graphical subsystem (no console), relocatable with a high-entropy address space, no-execute and
# terminal-server aware, for Windows 6.0 and later.
target_link_options(vb_win32_program INTERFACE
  -mwindows
  LINKER:--dynamicbase LINKER:--high-entropy-va LINKER:--nxcompat LINKER:--tsaware
  LINKER:--major-os-version,6 LINKER:--minor-os-version,0
  LINKER:--major-subsystem-version,6 LINKER:--minor-subsystem-version,0)
