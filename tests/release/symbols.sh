#!/usr/bin/env bash
# Checks the symbols zip of a release package as a debugger would use it:
# unpacked, it is a symbol store in which every file lies under its own key
# (a PDB under its GUID and age, a binary under its TimeDateStamp and
# SizeOfImage), and a symbol path pointed at it resolves each binary of the
# package and its PDB (tests/release/symbol_path.py, the lookup rules); then
# the same rules on stores and directories laid out other ways.
#
#   symbols.sh DIST [ARCH]     (the package of scripts/package.sh; ARCH x64 or arm64)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(cd "$1" && pwd)
arch=${2:-x64}
zips=("$dist"/tramolew-*-win-"$arch".zip)
[[ ${#zips[@]} == 1 && -f ${zips[0]} ]] || { echo "FAIL [package] zips: got ${zips[*]}, expected one"; exit 1; }
name=$(basename "${zips[0]}" .zip)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree" "$work/store"
(cd "$work/tree" && unzip -q "$dist/$name.zip")
(cd "$work/store" && unzip -q "$dist/$name-symbols.zip")
failed=0
python3 "$root/tests/release/symbol_path.py" check "$work/store" "$work/tree/bin" || failed=1
python3 "$root/tests/release/symbol_path.py" cases "$work/store" "$work/tree/bin" 2>/dev/null || failed=1
exit $failed
