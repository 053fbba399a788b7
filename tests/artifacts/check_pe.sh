#!/usr/bin/env bash
# Checks a built Windows binary as objdump -p describes it, or llvm-readobj
# for machines the GNU objdump at hand does not read (ARM64).
#
#   check_pe.sh OBJDUMP FILE format DLL|EXE [MACHINE]
#                                             64-bit PE32+ for MACHINE (x86-64, the default,
#                                             or arm64), a DLL or not
#   check_pe.sh OBJDUMP FILE exports DEF      exported names are exactly those of DEF
#   check_pe.sh OBJDUMP FILE imports NAME...  imports only the libraries NAME...
#   check_pe.sh OBJDUMP FILE no-import NAME   imports nothing from the library NAME
#   check_pe.sh OBJDUMP FILE runtime          imports no mingw runtime DLL
#   check_pe.sh OBJDUMP FILE resource TYPE    carries a resource of numeric TYPE
#   check_pe.sh OBJDUMP FILE hardening [cet]  ASLR (relocatable, high entropy) and DEP; with cet,
#                                             also marked compatible with CET shadow stacks
set -uo pipefail

if [[ $# -lt 3 ]]; then
  sed -n '2,12p' "$0" >&2
  exit 2
fi
objdump=$1
file=$2
check=$3
shift 3

[[ -f $file ]] || { echo "FAIL $file: got no file, expected one"; exit 1; }
reader=objdump
[[ $(basename "$objdump") == *readobj* ]] && reader=readobj
if [[ $reader == readobj ]]; then
  dump=$("$objdump" --file-headers --coff-exports --coff-imports --coff-resources "$file" 2>&1) ||
    { echo "FAIL llvm-readobj $file: $dump"; exit 1; }
else
  dump=$("$objdump" -p "$file" 2>&1) || { echo "FAIL objdump -p $file: $dump"; exit 1; }
fi
failed=0
fail() {
  echo "FAIL [$(basename "$file") $check] $*"
  failed=1
}

imports() {
  if [[ $reader == readobj ]]; then
    awk '/^[A-Za-z]+ \{$/ {block = $1} block == "Import" && /^  Name: / {print $2}' <<<"$dump"
  else
    sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump"
  fi
}

case $check in
  format)
    want=${1-}
    machine=${2:-x86-64}
    case $reader:$machine in
      readobj:x86-64 | readobj:arm64)
        [[ $machine == arm64 ]] && expected='IMAGE_FILE_MACHINE_ARM64 (0xAA64)' ||
          expected='IMAGE_FILE_MACHINE_AMD64 (0x8664)'
        got=$(sed -n 's/^  Machine: //p' <<<"$dump")
        [[ $got == "$expected" ]] || fail "machine: got '$got', expected '$expected'"
        magic=$(sed -n 's/^  Magic: //p' <<<"$dump" | grep -v MZ)
        [[ $magic == 0x20B ]] || fail "optional header: got Magic '$magic', expected 0x20B (PE32+)"
        is_dll=no
        sed -n '/^ImageFileHeader {/,/^}/p' <<<"$dump" | grep -q 'IMAGE_FILE_DLL (0x2000)' && is_dll=yes
        case $want in
          DLL) [[ $is_dll == yes ]] || fail "DLL flag: got none, expected the file to be a DLL" ;;
          EXE) [[ $is_dll == no ]] || fail "DLL flag: got a DLL, expected a program" ;;
          *) echo "check_pe.sh: format needs DLL or EXE" >&2; exit 2 ;;
        esac
        [[ $failed == 0 ]] && echo "ok: $(basename "$file") $check $*"
        exit $failed
        ;;
      objdump:x86-64) ;;
      *) echo "check_pe.sh: $reader cannot check machine '$machine'" >&2; exit 2 ;;
    esac
    grep -q 'file format pei-x86-64' <<<"$dump" ||
      fail "format: got '$(grep -o 'file format .*' <<<"$dump")', expected 'file format pei-x86-64'"
    grep -Eq '^Magic[[:space:]]+020b[[:space:]]+\(PE32\+\)' <<<"$dump" ||
      fail "optional header: got '$(grep '^Magic' <<<"$dump")', expected Magic 020b (PE32+)"
    # The characteristics are listed one per line, tab-indented, up to the first blank line.
    characteristics=$(sed -n '/^Characteristics/,/^$/p' <<<"$dump")
    is_dll=no
    grep -Eq '^[[:space:]]+DLL$' <<<"$characteristics" && is_dll=yes
    case $want in
      DLL) [[ $is_dll == yes ]] || fail "DLL flag: got none, expected the file to be a DLL" ;;
      EXE) [[ $is_dll == no ]] || fail "DLL flag: got a DLL, expected a program" ;;
      *) echo "check_pe.sh: format needs DLL or EXE" >&2; exit 2 ;;
    esac
    ;;
  exports)
    def=${1-}
    [[ -f $def ]] || { echo "check_pe.sh: no .def file '$def'" >&2; exit 2; }
    # Names under EXPORTS, one per line, without ordinals or attributes.
    declared=$(awk '/^[[:space:]]*EXPORTS/{on=1; next} on && NF {print $1}' "$def" | sort)
    if [[ $reader == readobj ]]; then
      # One block per address table entry; an empty slot (RVA 0) exports nothing.
      entries=$(awk '/^Export \{$/ {on = 1; name = ""; rva = ""} on && /^  Name:/ {name = $2}
        on && /^  RVA:/ {rva = $2} on && /^\}$/ {on = 0; if (rva != "0x0") print (name == "" ? "-" : name)}' <<<"$dump")
      exported=$(grep -v '^-$' <<<"$entries" | sort)
      addresses=$(grep -c . <<<"$entries")
    else
    exported=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
      sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort)
    addresses=$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$dump" | grep -c 'Export RVA')
    fi
    [[ -n $declared ]] || fail "declared exports: got none in $def, expected some"
    if [[ $exported != "$declared" ]]; then
      fail "exports: got [$(tr '\n' ' ' <<<"$exported")], expected [$(tr '\n' ' ' <<<"$declared")]"
    fi
    # Every export by name: an entry reachable by ordinal alone would show
    # more addresses than names.
    names=$(grep -c . <<<"$exported")
    [[ $addresses == "$names" ]] ||
      fail "export addresses: got $addresses for $names names, expected one per name"
    ;;
  imports)
    [[ $# -gt 0 ]] || { echo "check_pe.sh: imports needs the allowed names" >&2; exit 2; }
    while read -r name; do
      [[ -z $name ]] && continue
      allowed=no
      for ok in "$@"; do
        [[ ${name,,} == "${ok,,}" ]] && allowed=yes
      done
      [[ $allowed == yes ]] || fail "import: got $name, expected only: $*"
    done < <(imports)
    [[ -n $(imports) ]] || fail "imports: got none, expected some of: $*"
    ;;
  no-import)
    [[ $# -eq 1 ]] || { echo "check_pe.sh: no-import needs one library name" >&2; exit 2; }
    while read -r name; do
      [[ ${name,,} == "${1,,}" ]] && fail "import: got $name, expected none from it"
    done < <(imports)
    [[ -n $(imports) ]] || fail "imports: got none, expected an import table"
    ;;
  runtime)
    while read -r name; do
      case ${name,,} in
        libgcc*|libstdc++*|libwinpthread*|libssp*|libgomp*)
          fail "import: got $name, expected the mingw runtime linked in statically" ;;
      esac
    done < <(imports)
    ;;
  resource)
    type=${1-}
    [[ $type =~ ^[0-9]+$ ]] || { echo "check_pe.sh: resource needs a numeric type" >&2; exit 2; }
    id=$(printf '0x%06x' "$type")
    if [[ $reader == readobj ]]; then
      # Top level of the resource tree: one "Type:" block per resource type.
      grep -Eq "^  Type: .*\(ID $type\) \[$" <<<"$dump" ||
        fail "resource: got no entry of type $type at the top of .rsrc, expected one"
    else
    # Top level of the resource tree: one entry per resource type.
    sed -n '/^The .rsrc Resource Directory section:/,/^$/p' <<<"$dump" |
      grep -Eq "^[0-9a-f]{3}   Entry: ID: $id," ||
      fail "resource: got no entry of type $type at the top of .rsrc, expected one"
    fi
    ;;
  hardening)
    if [[ $reader == readobj ]]; then
      # llvm-readobj names each flag IMAGE_DLL_CHARACTERISTICS_FLAG (0xN).
      flags=$(grep -Eo 'IMAGE_DLL_CHARACTERISTICS_[A-Z_]+' <<<"$dump" | sed 's/^IMAGE_DLL_CHARACTERISTICS_/  /')
      relocations=$(awk '$1 == "BaseRelocationTableSize:" { sub(/^0x/, "", $2); print $2 }' <<<"$dump")
    else
      flags=$(sed -n '/^DllCharacteristics/,/^[A-Z]/p' <<<"$dump")
      relocations=$(awk '$1 == "Entry" && $2 == 5 { print $4 }' <<<"$dump")
    fi
    for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
      grep -Eq "^[[:space:]]+$flag\$" <<<"$flags" ||
        fail "DllCharacteristics: got [$(grep -Eo '[A-Z_]{4,}' <<<"$flags" | grep -v '^DllCharacteristics$' | tr '\n' ' ')], expected $flag"
    done
    # ASLR needs base relocations to move the image.
    [[ -n $relocations && $((16#$relocations)) -gt 0 ]] ||
      fail "base relocation directory: got size '${relocations:-none}', expected relocations for ASLR"
    if [[ ${1-} == cet ]]; then
      readobj=$(command -v llvm-readobj-14 || command -v llvm-readobj) || { echo "check_pe.sh: no llvm-readobj" >&2; exit 2; }
      "$readobj" --coff-debug-directory "$file" | grep -q 'IMAGE_DLL_CHARACTERISTICS_EX_CET_COMPAT' ||
        fail "extended DLL characteristics: got no CET_COMPAT in the debug directory, expected the image marked CET compatible"
    fi
    ;;
  *)
    echo "check_pe.sh: unknown check '$check'" >&2
    exit 2
    ;;
esac
[[ $failed == 0 ]] && echo "ok: $(basename "$file") $check $*"
exit $failed
