# Cross-compiling the Windows module zorsfx64.exe (PE32+, x86-64) with
# MinGW-w64, from the same sources as the 32-bit one.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZOR_MINGW_PREFIX x86_64-w64-mingw32)
set(ZOR_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
