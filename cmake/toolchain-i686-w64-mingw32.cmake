# Cross build of the Windows stubs: mingw-w64 for i686 (Debian
# g++-mingw-w64-i686, binutils-mingw-w64-i686). The stubs run on Windows 95
# and later, so code is generated for the i486 and needs no C runtime: the
# flags below keep the compiler from reaching for one (no unwind tables, no
# thread-safe static guards, no stack protector).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(SFX_MINGW_PREFIX i686-w64-mingw32 CACHE STRING "Prefix of the mingw-w64 tools")
set(CMAKE_C_COMPILER ${SFX_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${SFX_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${SFX_MINGW_PREFIX}-windres)

set(SFX_STUB_CODE_FLAGS "-march=i486 -mtune=i686 -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -fno-ident -ffunction-sections")
set(CMAKE_C_FLAGS_INIT "${SFX_STUB_CODE_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${SFX_STUB_CODE_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics")

set(CMAKE_FIND_ROOT_PATH /usr/${SFX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
