# 32-bit ARM (hard float) Linux build for an old userland: Debian 11's cross
# g++ 10 for armhf in the Debian 11 amd64 root (cmake/cross-root.cmake).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(ORVANE_TOOL_PREFIX arm-linux-gnueabihf-)
set(ORVANE_QEMU_CPU arm)
# 64-bit file offsets and inode numbers: a 32-bit program on a 64-bit
# kernel (qemu-user on a 64-bit host, say) otherwise fails readdir with
# EOVERFLOW.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
include(${CMAKE_CURRENT_LIST_DIR}/cross-root.cmake)
