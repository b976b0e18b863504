# Cross-compiling the Windows module zorsfx.exe (PE32, i686) with MinGW-w64.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZOR_MINGW_PREFIX i686-w64-mingw32)
set(ZOR_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
