# The runtime of the ARM64 build (windows-arm64 preset). Debian 12 has no
# mingw-w64 runtime for aarch64, and building it from the mingw-w64 source
# package would need source repositories, take minutes of CI time and still
# give no C++ library. The library needs little: a handful of KERNEL32,
# msvcrt and WINSPOOL.DRV calls, an entry point and a stack probe. So the
# build makes:
#   - import libraries of the system DLLs with llvm-dlltool -m arm64, from
#     .def files listing the exports of mingw-w64's own (x86-64) import
#     libraries of the same DLLs, made at configure time in arm64-lib/;
#   - tramole_arm64_runtime (cmake/arm64/): entry points, constructors and
#     per-module destructors, __chkstk, and the compiled bits of the C++
#     library its containers need (allocation, their error paths, std::map's
#     tree steps).
# Every Windows target of ours links tramole_windows_runtime, which brings
# this runtime in instead of mingw's static libraries.
find_program(TRAMOLE_NM NAMES llvm-nm-14 llvm-nm REQUIRED)
find_program(TRAMOLE_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED)
set(TRAMOLE_ARM64_LIB_DIR ${CMAKE_BINARY_DIR}/arm64-lib)
set(x64_libs /usr/${TRAMOLE_MINGW_HEADERS_PREFIX}/lib)
# msvcrt's atexit is left out: each module runs its own destructors; and
# printf, which runtime.c gives (floating-point arguments under the arm64 Wine).
set(arm64_import_libs "kernel32" "msvcrt atexit _onexit printf" "winspool" "version" "shell32" "psapi" "user32" "advapi32")
foreach(entry IN LISTS arm64_import_libs)
  separate_arguments(entry)
  list(POP_FRONT entry name)
  execute_process(
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/arm64/import_library.sh ${TRAMOLE_NM} ${TRAMOLE_DLLTOOL}
            ${x64_libs}/lib${name}.a ${TRAMOLE_ARM64_LIB_DIR} ${entry}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot make the ARM64 import library of ${name}")
  endif()
endforeach()

enable_language(ASM)
set(runtime ${CMAKE_CURRENT_LIST_DIR}/arm64)
add_library(tramole_arm64_runtime STATIC
  ${runtime}/runtime.c ${runtime}/exe.c ${runtime}/dll.c ${runtime}/dllmain.c ${runtime}/chkstk.S ${runtime}/cxx.cpp)
target_compile_options(tramole_arm64_runtime PRIVATE -fno-exceptions -fno-rtti)
# By a path relative to where each target links: the linker's command line
# goes into the PDB, so no checkout path may appear there.
target_link_options(tramole_arm64_runtime INTERFACE
  "-L$<PATH:RELATIVE_PATH,${TRAMOLE_ARM64_LIB_DIR},$<TARGET_PROPERTY:BINARY_DIR>>")
target_link_libraries(tramole_arm64_runtime INTERFACE msvcrt kernel32)
target_link_libraries(tramole_windows_runtime INTERFACE tramole_arm64_runtime)
# Programs with a wmain (-municode) link this entry point in place of exe.c's.
add_library(tramole_arm64_wmain OBJECT ${runtime}/wexe.c)

# Debian's arm64 Wine, unpacked by scripts/deps.sh into build/wine-arm64
# (TRAMOLE_WINE_ARM64_DIR there); scripts/wine.sh runs it under qemu.
find_program(TRAMOLE_WINE64 NAMES wine64 PATHS ${CMAKE_SOURCE_DIR}/build/wine-arm64/usr/lib/wine
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT TRAMOLE_WINE64)
  message(WARNING "no arm64 Wine in ${CMAKE_SOURCE_DIR}/build/wine-arm64: the tests under Wine will fail "
    "(bash scripts/deps.sh unpacks it)")
endif()
