# Builds for one architecture in the Debian 11 amd64 root (made once by
# scripts/cross-root.sh; $ORVANE_CROSS_ROOT, else
# /var/cache/orvane/bullseye-amd64): that root's own g++ 10 for x86_64, its
# cross g++ 10 for aarch64 and armhf, run in the root by
# scripts/in-old-root.sh. The including toolchain file sets
# CMAKE_SYSTEM_PROCESSOR, CMAKE_LIBRARY_ARCHITECTURE and ORVANE_TOOL_PREFIX
# (the compiler's prefix, "aarch64-linux-gnu-" say; empty for x86_64), and
# for a foreign architecture ORVANE_QEMU_CPU. Where the root can be neither
# made nor entered, the configure fails and says why: these architectures
# are never built with the host's compiler.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Decided once, in the top-level configure; try_compile projects get the
# decision passed on. ORVANE_OLD_ROOT names the root the compiler runs in,
# as for the i386 build, so that scripts/in-old-root.sh and the tests of the
# old userland find it the same way.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANE_OLD_ROOT ORVANE_OLD_ROOT_WHY_NOT)
get_filename_component(orvane_src "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(orvane_gxx ${CMAKE_CURRENT_LIST_DIR}/old-root/${ORVANE_TOOL_PREFIX}g++)
if(NOT DEFINED ORVANE_OLD_ROOT)
  set(root "$ENV{ORVANE_CROSS_ROOT}")
  if(NOT root)
    set(root /var/cache/orvane/bullseye-amd64)
  endif()
  message(STATUS "Debian 11 amd64 root: ${root} (made once if missing, about 2 minutes)")
  execute_process(COMMAND ${orvane_src}/scripts/cross-root.sh "${root}" RESULT_VARIABLE made ERROR_VARIABLE why)
  if(made EQUAL 0)
    set(ENV{ORVANE_OLD_ROOT} "${root}")
    execute_process(COMMAND ${orvane_gxx} --version RESULT_VARIABLE entered OUTPUT_QUIET ERROR_VARIABLE why)
  endif()
  if(NOT (made EQUAL 0 AND entered EQUAL 0))
    string(STRIP "${why}" why)
    string(REGEX REPLACE ".*\n" "" why "${why}")
    message(FATAL_ERROR "The ${CMAKE_SYSTEM_PROCESSOR} build compiles in the Debian 11 amd64 root only, "
                        "never with the host's compiler, and the root is out of reach: ${why}")
  endif()
  set(ORVANE_OLD_ROOT "${root}" CACHE INTERNAL "The Debian 11 root that the compiler runs in")
  set(ORVANE_OLD_ROOT_WHY_NOT "" CACHE INTERNAL "")
endif()
# The compiler checks of this configure run before the cache names the root.
set(ENV{ORVANE_OLD_ROOT} "${ORVANE_OLD_ROOT}")
set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/old-root/${ORVANE_TOOL_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${orvane_gxx})

# The host's binutils for the target (binutils-aarch64-linux-gnu,
# binutils-arm-linux-gnueabihf): its objcopy and strip make the release
# form, its objdump reads the symbol versions; the host's own cannot read
# ARM files.
foreach(tool objcopy strip objdump)
  string(TOUPPER ${tool} var)
  find_program(CMAKE_${var} ${ORVANE_TOOL_PREFIX}${tool})
  if(NOT CMAKE_${var})
    message(FATAL_ERROR "${ORVANE_TOOL_PREFIX}${tool} is missing (scripts/install-deps.sh installs it)")
  endif()
endforeach()

# A foreign architecture's programs run under qemu-user with a prefix of
# Debian 11's C library and C++ runtime for it (runtime/ARCH in the root,
# no json-c): the build runs the tests to list them that way, and CTest
# runs them so; scripts/emulated.sh lets every other program run them too.
if(ORVANE_QEMU_CPU)
  find_program(ORVANE_QEMU qemu-${ORVANE_QEMU_CPU}-static)
  if(NOT ORVANE_QEMU)
    message(FATAL_ERROR "qemu-${ORVANE_QEMU_CPU}-static is missing (scripts/install-deps.sh installs qemu-user-static)")
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/arch.cmake)
  orvane_arch("${CMAKE_SYSTEM_PROCESSOR}" arch)
  set(ORVANE_TARGET_RUNTIME ${ORVANE_OLD_ROOT}/runtime/${arch})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_QEMU} -L ${ORVANE_TARGET_RUNTIME})
endif()
