# A host project's toolchain for ARM64 Windows (clang-14, aarch64-w64-mingw32),
# only as far as configuring goes: the consumer test shows that the x64 kit
# refuses such a project before anything is compiled or linked.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
find_program(CMAKE_C_COMPILER NAMES clang-14 clang REQUIRED)
set(CMAKE_C_COMPILER_TARGET aarch64-w64-mingw32)
# There is no aarch64 mingw-w64 runtime to link a test program against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
