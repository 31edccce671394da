# 64-bit ARM Linux build for an old userland: Debian 11's cross g++ 10 for
# arm64 in the Debian 11 amd64 root (cmake/cross-root.cmake).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(ORVANE_TOOL_PREFIX aarch64-linux-gnu-)
set(ORVANE_QEMU_CPU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-root.cmake)
