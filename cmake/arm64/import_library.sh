#!/usr/bin/env bash
# Makes an ARM64 import library of a system DLL: its export list is read
# from mingw-w64's x86-64 import library of the same DLL (the names are the
# same on both machines), written as a .def file and given to llvm-dlltool.
# Only true import members count; the static helpers such a library also
# holds are not exports of the DLL. The DLL's name is the one that library
# imports from.
#
#   import_library.sh NM DLLTOOL X64_LIB OUT_DIR [EXCLUDED_NAME...]
set -euo pipefail
nm=$1 dlltool=$2 x64_lib=$3 out=$4
shift 4
base=$(basename "$x64_lib" .a)
base=${base#lib}
def=$out/$base.def
[[ -f $x64_lib ]] || { echo "import_library.sh: no $x64_lib" >&2; exit 1; }
mkdir -p "$out"
dll=$(strings "$x64_lib" | grep -iE '^[A-Za-z0-9_-]+\.(dll|drv)$' | sort -u)
[[ $(wc -l <<<"$dll") == 1 && -n $dll ]] ||
  { echo "import_library.sh: got DLL names [${dll//$'\n'/ }] in $x64_lib, expected one" >&2; exit 1; }
excluded=" $* "
# Per member: '__imp_X' of type I is an import; a code symbol X beside it
# makes it a function, none makes it data.
"$nm" --defined-only "$x64_lib" 2>/dev/null | awk -v excluded="$excluded" '
  /:$/ { flush(); next }
  $2 == "I" && $3 ~ /^__imp_/ { imp = substr($3, 7) }
  $2 == "T" { code[$3] = 1 }
  END { flush() }
  function flush() {
    if (imp != "" && index(excluded, " " imp " ") == 0) print imp (imp in code ? "" : " DATA")
    imp = ""; delete code
  }' | LC_ALL=C sort -u >"$def.names"
[[ -s $def.names ]] || { echo "import_library.sh: no imports in $x64_lib" >&2; exit 1; }
{ echo "LIBRARY $dll"; echo "EXPORTS"; cat "$def.names"; } >"$def"
rm -f "$def.names"
"$dlltool" -m arm64 -d "$def" -D "$dll" -l "$out/lib$base.a"
