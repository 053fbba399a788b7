#!/usr/bin/env bash
# Consumer tests of the installed host kit, never of the build tree.
#
#   consumer.sh install BUILD INSTALLED           cmake --install BUILD into a fresh INSTALLED
#   consumer.sh c89|cxx|msvc|cmake|dynamic INSTALLED WORK -- RUN...
#                                                 build that host in WORK against INSTALLED, then
#                                                 run it with RUN (e.g. wine.sh PREFIX run)
#   consumer.sh cmake-install LANGUAGE INSTALLED WORK -- RUN...
#                                                 the CMake project, installed with the translation
#                                                 LANGUAGE (or 'en'), run from its install directory
#   consumer.sh refuse-arch KIT-ARCH INSTALLED WORK
#                                                 configuring the CMake project for any architecture but
#                                                 the kit's (ARM64 with the toolchain file
#                                                 aarch64-w64-mingw32.cmake here, x64, 32-bit x86) fails,
#                                                 naming both architectures
#   consumer.sh cross INSTALLED WORK              with a toolchain that sets CMAKE_FIND_ROOT_PATH_MODE_PACKAGE
#                                                 ONLY, the ways host-api.md names find the kit
#   consumer.sh compile C-STANDARD INSTALLED WORK compile a file that includes only tramolew.h
#   consumer.sh header-exports INSTALLED          tramolew.h declares exactly the DLL's exports
#   consumer.sh docs PAGE INSTALLED WORK          every C example of PAGE builds against INSTALLED
#   consumer.sh imports PROGRAM INSTALLED         PROGRAM imports from TRAMOLEW.dll exactly the
#                                                 names tramolew.h declares
#
# Tools come from the environment: MINGW_GCC, MINGW_GXX, MINGW_OBJDUMP, CLANG, LLD_LINK, DLLTOOL,
# TOOLCHAIN_FILE. The C hosts print the sample printer's and an unknown printer's results.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sample_printer="TRAMOLE Sample Printer"

fail() {
  echo "FAIL $*"
  exit 1
}

# Windows programs find TRAMOLEW.dll in the installed bin/, beside its data file.
windows_path() {
  local path
  path=$(readlink -f "$1")
  printf 'Z:%s' "${path//\//\\}"
}

# Export names of a PE file, one a line, sorted.
dll_exports() {
  "$MINGW_OBJDUMP" -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort
}

# Function names tramolew.h declares, one a line, sorted.
header_functions() {
  grep -oE 'TRAMOLEW_CALL[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*\(' "$1" |
    sed -E 's/TRAMOLEW_CALL[[:space:]]+//; s/[[:space:]]*\($//' | grep -v '^\*' | sort -u
}

# Names PROGRAM imports from DLL (case-insensitive DLL name), one a line, sorted.
imported_names() {
  "$MINGW_OBJDUMP" -p "$1" | awk -v dll="$2" '
    /^[[:space:]]*DLL Name:/ { on = (tolower($3) == tolower(dll)); next }
    on && /^[[:space:]]*$/ { on = 0 }
    on && NF >= 3 && $1 ~ /^[0-9a-f]+$/ { print $NF }' | sort -u
}

command=${1-}
shift || true
case $command in
  install)
    build=$1 installed=$2
    rm -rf "$installed"
    cmake --install "$build" --prefix "$installed"
    for file in bin/TRAMOLEW.dll bin/TRAMOLED.QDF bin/qdf.exe bin/tramole-host.exe include/tramolew.h \
                lib/libTRAMOLEW.dll.a lib/TRAMOLEW.lib lib/TRAMOLEW.def \
                lib/cmake/TRAMOLEW/TRAMOLEWConfig.cmake lib/cmake/TRAMOLEW/TRAMOLEWConfigVersion.cmake; do
      [[ -s $installed/$file ]] || fail "install: got no $file, expected it in $installed"
    done
    echo "ok: installed kit in $installed"
    ;;
  c89|cxx|msvc|cmake|dynamic|cmake-install)
    language=en
    [[ $command == cmake-install ]] && { language=$1; shift; }
    installed=$1 work=$2
    shift 2
    [[ ${1-} == -- ]] || { echo "consumer.sh: no '--' before the run command" >&2; exit 2; }
    shift
    rm -rf "$work"
    mkdir -p "$work"
    strict=(-Wall -Wextra -pedantic -Werror -I "$installed/include")
    case $command in
      c89)
        "$MINGW_GCC" -std=c89 "${strict[@]}" "$here/host.c" -o "$work/host.exe" -L "$installed/lib" -lTRAMOLEW
        ;;
      cxx)
        "$MINGW_GXX" -std=c++11 "${strict[@]}" "$here/host.cpp" -o "$work/host.exe" \
          -L "$installed/lib" -lTRAMOLEW -static
        ;;
      msvc)
        "$CLANG" --target=x86_64-pc-windows-msvc -std=c99 -ffreestanding -nostdlib "${strict[@]}" \
          -c "$here/msvc_host.c" -o "$work/host.obj"
        "$DLLTOOL" -m i386:x86-64 -d "$here/kernel32.def" -l "$work/kernel32.lib"
        "$LLD_LINK" /nologo /subsystem:console /entry:HostMain /nodefaultlib "/out:$work/host.exe" \
          "$work/host.obj" "$installed/lib/TRAMOLEW.lib" "$work/kernel32.lib"
        ;;
      cmake)
        cmake -S "$here/cmake" -B "$work" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" \
          -DCMAKE_PREFIX_PATH="$installed" -DCMAKE_BUILD_TYPE=Release
        cmake --build "$work"
        # The project put the DLL and the data file beside its program itself.
        for file in TRAMOLEW.dll TRAMOLED.QDF; do
          cmp -s "$work/$file" "$installed/bin/$file" ||
            fail "cmake: got no installed $file beside the program, expected tramolew_copy_runtime to copy it"
        done
        ;;
      cmake-install)
        # Built, installed, and the build tree removed: the installed program
        # must find everything in its own directory.
        host_language=$language
        [[ $language == en ]] && host_language=
        cmake -S "$here/cmake" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" \
          -DCMAKE_PREFIX_PATH="$installed" -DCMAKE_BUILD_TYPE=Release "-DHOST_LANGUAGE=$host_language"
        cmake --build "$work/build"
        cmake --install "$work/build" --prefix "$work/app"
        rm -rf "$work/build"
        data=$installed/bin/TRAMOLED.QDF
        [[ $language == en ]] || data=$installed/share/tramolew/lang/$language/TRAMOLED.QDF
        for pair in "TRAMOLEW.dll:$installed/bin/TRAMOLEW.dll" "TRAMOLED.QDF:$data"; do
          cmp -s "$work/app/bin/${pair%%:*}" "${pair#*:}" ||
            fail "cmake-install: got no $(basename "${pair#*:}") of '$language' as app/bin/${pair%%:*}, expected tramolew_install_runtime to install it"
        done
        "$@" "$work/app/bin/host.exe" "$sample_printer"
        exit
        ;;
      dynamic)
        "$MINGW_GCC" -std=c89 "${strict[@]}" "$here/dynamic_host.c" -o "$work/host.exe"
        imported=$(imported_names "$work/host.exe" TRAMOLEW.dll)
        [[ -z $imported ]] || fail "dynamic: got imports [$(tr '\n' ' ' <<<"$imported")] from TRAMOLEW.dll, expected none"
        "$@" "$work/host.exe" "$(windows_path "$installed/bin/TRAMOLEW.dll")" "$sample_printer"
        exit
        ;;
    esac
    [[ $command == cmake ]] || export WINEPATH
    WINEPATH=$(windows_path "$installed/bin")
    "$@" "$work/host.exe" "$sample_printer"
    ;;
  refuse-arch)
    kit_arch=$1 installed=$2 work=$3
    rm -rf "$work"
    mkdir -p "$work"
    sed 's/aarch64/i686/g; s/ARM64/32-bit x86/' "$here/aarch64-w64-mingw32.cmake" >"$work/i686-w64-mingw32.cmake"
    sed 's/aarch64/x86_64/g; s/ARM64/x64/' "$here/aarch64-w64-mingw32.cmake" >"$work/x86_64-w64-mingw32.cmake"
    # name | toolchain file | the architecture the refusal must name
    cases=(
      "ARM64 host|$here/aarch64-w64-mingw32.cmake|arm64"
      "x64 host|$work/x86_64-w64-mingw32.cmake|x64"
      "32-bit x86 host|$work/i686-w64-mingw32.cmake|x86"
    )
    failed=0
    refused=()
    for row in "${cases[@]}"; do
      IFS='|' read -r name toolchain arch <<<"$row"
      [[ $arch == "$kit_arch" ]] && continue
      refused+=("$arch")
      dir=$work/$arch
      if cmake -S "$here/cmake" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$installed" \
        >"$dir.log" 2>&1; then
        echo "FAIL refuse-arch [$name]: got a configured project, expected find_package to refuse the $kit_arch kit"
        failed=1
        continue
      fi
      message=$(tr -s ' \n' ' ' <"$dir.log")
      if ! grep -q "is for $kit_arch Windows, but this project builds for '$arch'" <<<"$message"; then
        echo "FAIL refuse-arch [$name]: got '$(grep -m3 -iE 'error|tramolew' "$dir.log" | tr '\n' ' ')', expected the kit's refusal naming $kit_arch and $arch"
        failed=1
      fi
    done
    [[ $failed == 0 ]] || exit 1
    echo "ok: find_package refuses the $kit_arch kit for projects built for: ${refused[*]}"
    ;;
  cross)
    installed=$1 work=$2
    rm -rf "$work"
    mkdir -p "$work"
    printf 'include(%s)\nset(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)\n' "$TOOLCHAIN_FILE" >"$work/only.cmake"
    printf 'include(%s)\nlist(APPEND CMAKE_FIND_ROOT_PATH %s)\n' "$work/only.cmake" "$installed" >"$work/rooted.cmake"
    # name | toolchain | extra argument | found?
    cases=(
      "prefix path alone|only.cmake|-DCMAKE_PREFIX_PATH=$installed|no"
      "TRAMOLEW_DIR|only.cmake|-DTRAMOLEW_DIR=$installed/lib/cmake/TRAMOLEW|yes"
      "kit appended to CMAKE_FIND_ROOT_PATH|rooted.cmake|-DCMAKE_PREFIX_PATH=/|yes"
    )
    failed=0
    for row in "${cases[@]}"; do
      IFS='|' read -r name toolchain argument want <<<"$row"
      dir=$work/${name// /-}
      got=no
      cmake -S "$here/cmake" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$work/$toolchain" "$argument" >"$dir.log" 2>&1 && got=yes
      if [[ $got != "$want" ]]; then
        echo "FAIL cross [$name]: got found=$got, expected found=$want ($(grep -m1 -A1 'CMake Error' "$dir.log" | tr '\n' ' '))"
        failed=1
      fi
    done
    [[ $failed == 0 ]] || exit 1
    echo "ok: with CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY the kit is found as host-api.md says, and not by the prefix path"
    ;;
  compile)
    standard=$1 installed=$2 work=$3
    mkdir -p "$work"
    # Each PFN_ type takes its export's address without a cast: the types match.
    {
      printf '#include "tramolew.h"\nint main(void) {\n'
      header_functions "$installed/include/tramolew.h" | sed 's/.*/  PFN_& pfn_& = \&&;/'
      header_functions "$installed/include/tramolew.h" | sed 's/.*/  (void)pfn_&;/'
      printf '  return DALVIRE_GetErrorMsg(0)[0] == 0 && SetChildInfo() == 0;\n}\n'
    } >"$work/only_header.c"
    "$MINGW_GCC" -std="$standard" -Wall -Wextra -pedantic -Werror -I "$installed/include" \
      -c "$work/only_header.c" -o "$work/only_header-$standard.o"
    "$CLANG" --target=x86_64-pc-windows-msvc -std="$standard" -Wall -Wextra -pedantic -Werror \
      -ffreestanding -I "$installed/include" -c "$work/only_header.c" -o "$work/only_header-$standard.obj"
    echo "ok: tramolew.h compiles as $standard with mingw gcc and clang (MSVC ABI)"
    ;;
  docs)
    page=$1 installed=$2 work=$3
    rm -rf "$work"
    mkdir -p "$work"
    awk -v dir="$work" '/^```c$/ { n++; on = 1; next } /^```$/ { on = 0 } on { print > (dir "/example" n ".c") }' "$page"
    examples=("$work"/example*.c)
    [[ -f ${examples[0]} ]] || fail "docs: got no C example in $page, expected some"
    for example in "${examples[@]}"; do
      "$MINGW_GCC" -std=c89 -Wall -Wextra -pedantic -Werror -I "$installed/include" "$example" \
        -o "${example%.c}.exe" -L "$installed/lib" -lTRAMOLEW ||
        fail "docs: $(basename "$example") of $page does not build against the kit"
    done
    echo "ok: the ${#examples[@]} C examples of $(basename "$page") build against the installed kit"
    ;;
  header-exports)
    installed=$1
    declared=$(header_functions "$installed/include/tramolew.h")
    exported=$(dll_exports "$installed/bin/TRAMOLEW.dll")
    listed=$(awk '/^[[:space:]]*EXPORTS/{on=1; next} on && NF {print $1}' "$installed/lib/TRAMOLEW.def" | sort)
    [[ $(wc -l <<<"$declared") == 7 ]] || fail "header: got $(wc -l <<<"$declared") functions, expected 7"
    [[ $declared == "$exported" ]] ||
      fail "header against DLL: got [$(tr '\n' ' ' <<<"$declared")], expected the exports [$(tr '\n' ' ' <<<"$exported")]"
    [[ $declared == "$listed" ]] ||
      fail "header against .def: got [$(tr '\n' ' ' <<<"$declared")], expected [$(tr '\n' ' ' <<<"$listed")]"
    # Every export has its function-pointer type, and no type names a lost export.
    typed=$(sed -nE 's/^typedef .*\(TRAMOLEW_CALL\* PFN_([A-Za-z_][A-Za-z0-9_]*)\).*/\1/p' "$installed/include/tramolew.h" | sort)
    [[ $typed == "$declared" ]] ||
      fail "header PFN_ types: got [$(tr '\n' ' ' <<<"$typed")], expected one for each of [$(tr '\n' ' ' <<<"$declared")]"
    echo "ok: tramolew.h declares exactly the $(wc -l <<<"$declared") exports of TRAMOLEW.dll and TRAMOLEW.def"
    ;;
  imports)
    program=$1 installed=$2
    declared=$(header_functions "$installed/include/tramolew.h")
    imported=$(imported_names "$program" TRAMOLEW.dll)
    [[ -n $imported ]] || fail "imports: got nothing from TRAMOLEW.dll, expected the seven exports"
    [[ $imported == "$declared" ]] ||
      fail "imports from TRAMOLEW.dll: got [$(tr '\n' ' ' <<<"$imported")], expected [$(tr '\n' ' ' <<<"$declared")]"
    others=$("$MINGW_OBJDUMP" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | grep -viE '^(TRAMOLEW|KERNEL32)\.dll$' || true)
    [[ -z $others ]] || fail "imports: got [$others], expected only TRAMOLEW.dll and KERNEL32.dll"
    echo "ok: $(basename "$program") imports the seven names from TRAMOLEW.dll"
    ;;
  *)
    sed -n '2,22p' "$0" >&2
    exit 2
    ;;
esac
