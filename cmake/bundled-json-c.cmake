# json-c, which the package ships in its own lib/ because the platform does
# not provide it. Built in a Debian 11 root, the programs link the root's
# json-c of the target architecture by its file name (the linker runs in the
# root; the amd64 root holds json-c's headers once and each architecture's
# library, but no development link for a foreign one) and the package ships
# that file; otherwise the json-c that find_package finds. Sets
# ORVANE_JSONC_FILE (the library to ship) and ORVANE_JSONC_COPYRIGHT (its
# licence text), and puts a copy in the build tree's lib/, which orvane's
# build run path names, so that the tests load the json-c that ships.
if(ORVANE_OLD_ROOT)
  add_library(json-c::json-c INTERFACE IMPORTED)
  set_target_properties(json-c::json-c PROPERTIES INTERFACE_LINK_LIBRARIES -l:libjson-c.so.5)
  set(jsonc ${ORVANE_OLD_ROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libjson-c.so.5)
  set(ORVANE_JSONC_COPYRIGHT ${ORVANE_OLD_ROOT}/usr/share/doc/libjson-c5/copyright)
else()
  find_package(json-c CONFIG REQUIRED)
  get_target_property(jsonc json-c::json-c LOCATION)
  set(ORVANE_JSONC_COPYRIGHT /usr/share/doc/libjson-c5/copyright)
endif()
get_filename_component(ORVANE_JSONC_FILE "${jsonc}" REALPATH)
foreach(f ORVANE_JSONC_FILE ORVANE_JSONC_COPYRIGHT)
  if(NOT EXISTS "${${f}}")
    message(FATAL_ERROR "json-c to bundle: ${${f}} is missing")
  endif()
endforeach()
configure_file(${ORVANE_JSONC_FILE} ${CMAKE_BINARY_DIR}/lib/libjson-c.so.5 COPYONLY)
