# Cross-build for Windows on ARM64 with clang-14 and lld-14. Debian has no
# mingw-w64 runtime for aarch64, so the build makes its own small one
# (cmake/TramoleArm64.cmake): import libraries made with llvm-dlltool from
# the export lists of mingw-w64's import libraries, and a start-up, stack
# probe and C++ support of a few hundred lines (cmake/arm64/). The headers
# are mingw-w64's (they know aarch64) and the C++ library headers those of
# mingw's gcc, used header-only.
set(CMAKE_SYSTEM_NAME Windows)
# The processor as the target triple names it, like the x64 toolchains'
# x86_64 (CMake on an ARM64 Windows host says ARM64).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TOOLCHAIN_PREFIX aarch64-w64-mingw32)
set(TRAMOLE_MINGW_HEADERS_PREFIX x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES clang-14 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang++-14 REQUIRED)
find_program(CMAKE_ASM_COMPILER NAMES clang-14 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-windres-14 REQUIRED)
# GNU objdump of Debian 12 does not read ARM64 images; llvm-readobj does.
find_program(TRAMOLE_READOBJ NAMES llvm-readobj-14 REQUIRED)
set(CMAKE_C_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
set(CMAKE_ASM_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
# Headers only: the libraries under it are x86-64 ones, and nothing links them
# (-nostdlib below; TramoleArm64.cmake gives the libraries).
set(CMAKE_SYSROOT /usr/${TRAMOLE_MINGW_HEADERS_PREFIX})

# The newest mingw gcc of the Win32 thread model, for its C++ headers.
file(GLOB TRAMOLE_MINGW_GCC_DIRS LIST_DIRECTORIES true /usr/lib/gcc/${TRAMOLE_MINGW_HEADERS_PREFIX}/*-win32)
list(SORT TRAMOLE_MINGW_GCC_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET TRAMOLE_MINGW_GCC_DIRS 0 TRAMOLE_MINGW_GCC_DIR)
if(NOT IS_DIRECTORY "${TRAMOLE_MINGW_GCC_DIR}/include/c++")
  message(FATAL_ERROR "no mingw-w64 gcc (Win32 threads) under /usr/lib/gcc/${TRAMOLE_MINGW_HEADERS_PREFIX}: "
                      "apt-get install g++-mingw-w64-x86-64-win32")
endif()
set(cxx_include ${TRAMOLE_MINGW_GCC_DIR}/include/c++)
# cmake/arm64/include comes first: its bits/c++config.h makes the templates
# the C++ library would otherwise hold compiled header-only, and printf the
# system's (msvcrt) rather than mingw's own. No thread-safe statics: there
# is no runtime support for them, and nothing of ours needs them. For the
# same reason every C++ program here is built without exceptions and RTTI,
# as the library always is.
set(CMAKE_CXX_FLAGS_INIT "-isystem ${CMAKE_CURRENT_LIST_DIR}/arm64/include -isystem ${cxx_include} \
-isystem ${cxx_include}/${TRAMOLE_MINGW_HEADERS_PREFIX} -isystem ${cxx_include}/backward -fno-threadsafe-statics -fno-exceptions -fno-rtti -D__USE_MINGW_ANSI_STDIO=0")
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=0")
set(CMAKE_RC_FLAGS_INIT "--target=aarch64-w64-mingw32 --codepage=65001 -I/usr/${TRAMOLE_MINGW_HEADERS_PREFIX}/include")
# No default libraries or start files: the start-up and the libraries are
# the build's own. Data imported without dllimport would need the mingw
# runtime's pseudo-relocation pass, which this runtime does not have: the
# link refuses it rather than leave it undone. (The shared flags ask for
# mingw's static runtime libraries, which have nothing to do here.)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT
    "-fuse-ld=lld -nostdlib -Wl,--disable-auto-import -Wl,--disable-runtime-pseudo-reloc -Wno-unused-command-line-argument")
endforeach()
# CMake's default system libraries, of those the build makes for ARM64
# (cmake/TramoleArm64.cmake); lld imports only what a program calls.
set(TRAMOLE_ARM64_DEFAULT_LIBRARIES "-lkernel32 -luser32 -lwinspool -lshell32 -ladvapi32")
set(CMAKE_C_STANDARD_LIBRARIES "${TRAMOLE_ARM64_DEFAULT_LIBRARIES}" CACHE STRING "Libraries linked into every C program")
set(CMAKE_CXX_STANDARD_LIBRARIES "${TRAMOLE_ARM64_DEFAULT_LIBRARIES}" CACHE STRING "Libraries linked into every C++ program")
# The compiler checks compile only; they cannot link before the build has
# made its runtime.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH /usr/${TRAMOLE_MINGW_HEADERS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
