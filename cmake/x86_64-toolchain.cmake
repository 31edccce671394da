# 64-bit x86 Linux build for an old userland: Debian 11's own g++ 10 in the
# Debian 11 amd64 root (cmake/cross-root.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_LIBRARY_ARCHITECTURE x86_64-linux-gnu)
set(ORVANE_TOOL_PREFIX "")
include(${CMAKE_CURRENT_LIST_DIR}/cross-root.cmake)
