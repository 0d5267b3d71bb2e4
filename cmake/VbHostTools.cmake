# In a cross build the code generators must run on the build machine: they are built there, from
# this same tree, by a native sub-build that holds nothing but the tools.
include(ExternalProject)

set(_vb_host_dir ${CMAKE_BINARY_DIR}/host-tools)
set(_vb_host_tools vb_pack_page vb_png_rgba vb_brotli_dictionary vb_encoding_indexes)
set(_vb_host_outputs "")
foreach(tool IN LISTS _vb_host_tools)
  list(APPEND _vb_host_outputs ${_vb_host_dir}/tools/${tool})
endforeach()

ExternalProject_Add(vb_host_tools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${_vb_host_dir}
  CMAKE_ARGS -DVB_TOOLS_ONLY=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=cc
             -DCMAKE_CXX_COMPILER=c++
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${_vb_host_dir} --target ${_vb_host_tools}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${_vb_host_outputs})

foreach(tool IN LISTS _vb_host_tools)
  add_executable(${tool} IMPORTED GLOBAL)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${_vb_host_dir}/tools/${tool})
  add_dependencies(${tool} vb_host_tools)
endforeach()
