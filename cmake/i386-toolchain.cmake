# 32-bit x86 Linux build for an old userland: the Debian 11 i386 root's own
# gcc and g++ (cmake/old-root/*, run in the root by scripts/in-old-root.sh),
# so that what ships asks only for symbol versions that Debian 11's C
# library and C++ runtime have. The root is $ORVANE_OLD_ROOT, else
# /var/cache/orvane/bullseye-i386; the first configure makes it
# (scripts/old-root.sh). Where it cannot be made or entered, the build falls
# back to the host's g++ -m32 against the i386 multiarch libraries
# (libjson-c-dev:i386) and says so; the package then needs this machine's
# C library, and the tests of the old userland skip.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Decided once, in the top-level configure; try_compile projects get the
# decision passed on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANE_OLD_ROOT ORVANE_OLD_ROOT_WHY_NOT)
if(NOT DEFINED ORVANE_OLD_ROOT)
  set(root "$ENV{ORVANE_OLD_ROOT}")
  if(NOT root)
    set(root /var/cache/orvane/bullseye-i386)
  endif()
  get_filename_component(src "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  message(STATUS "Debian 11 root: ${root} (made once if missing, about a minute)")
  execute_process(COMMAND ${src}/scripts/old-root.sh "${root}" RESULT_VARIABLE made ERROR_VARIABLE why)
  if(made EQUAL 0)
    execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/old-root/g++ --version
                    RESULT_VARIABLE entered OUTPUT_QUIET ERROR_VARIABLE why)
  endif()
  if(made EQUAL 0 AND entered EQUAL 0)
    set(ORVANE_OLD_ROOT "${root}" CACHE INTERNAL "The Debian 11 root that the compiler runs in")
    set(ORVANE_OLD_ROOT_WHY_NOT "" CACHE INTERNAL "")
  else()
    string(STRIP "${why}" why)
    string(REGEX REPLACE ".*\n" "" why "${why}")
    set(ORVANE_OLD_ROOT "" CACHE INTERNAL "The Debian 11 root that the compiler runs in")
    set(ORVANE_OLD_ROOT_WHY_NOT "${why}" CACHE INTERNAL "Why the build does not use the Debian 11 root")
    message(NOTICE "WARNING: building with the host's compiler, not in the Debian 11 root (${why}): the package will need this machine's C library")
  endif()
endif()

# 64-bit file offsets and inode numbers, as on armhf: otherwise stat of a
# file of 2 GiB or more (an upgrade's archive) fails with EOVERFLOW, and so
# does readdir on a 64-bit kernel's file systems.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
if(ORVANE_OLD_ROOT)
  set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/old-root/gcc)
  set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/old-root/g++)
else()
  set(CMAKE_C_COMPILER gcc)
  set(CMAKE_CXX_COMPILER g++)
  string(APPEND CMAKE_C_FLAGS_INIT " -m32")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -m32")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
  set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
endif()
