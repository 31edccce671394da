# libsodium's static library, as the target sodium::static, for the
# release_signature library (admin/signature/CMakeLists.txt says why
# static). Built in a Debian 11 root, the compiler and the linker run in the
# root, so the root's headers and its libsodium.a of the target
# architecture are found by name (-l:libsodium.a); otherwise this machine's
# (libsodium-dev, libsodium-dev:i386 for the host's 32-bit fallback). A root
# made before it held libsodium gets it added here, by the script that made
# the root. Sets ORVANE_SODIUM_COPYRIGHT, libsodium's licence text, which
# ships beside a program that links it.
if(TARGET sodium::static)
  return()
endif()
set(sodium_root "${ORVANE_OLD_ROOT}")
set(sodium_lib ${sodium_root}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libsodium.a)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(make_root old-root.sh)
else()
  set(make_root cross-root.sh)
endif()
if(ORVANE_OLD_ROOT AND NOT EXISTS "${sodium_lib}")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/${make_root} "${ORVANE_OLD_ROOT}" RESULT_VARIABLE failed)
endif()
foreach(f "${sodium_lib}" "${sodium_root}/usr/include/sodium.h")
  if(NOT EXISTS "${f}")
    if(ORVANE_OLD_ROOT)
      message(FATAL_ERROR "libsodium: ${f} is missing from the Debian 11 root; as root, scripts/${make_root} adds it")
    endif()
    message(FATAL_ERROR "libsodium: ${f} is missing (scripts/install-deps.sh installs libsodium-dev for i386 and for the host)")
  endif()
endforeach()
set(ORVANE_SODIUM_COPYRIGHT ${sodium_root}/usr/share/doc/libsodium-dev/copyright)
find_package(Threads REQUIRED)
add_library(sodium::static INTERFACE IMPORTED)
# sodium_gaps (admin/signature/) after libsodium.a, so that the link takes
# the two C library calls it defines from there, not from the C library.
set_target_properties(sodium::static PROPERTIES INTERFACE_LINK_LIBRARIES "-l:libsodium.a;sodium_gaps;Threads::Threads")
