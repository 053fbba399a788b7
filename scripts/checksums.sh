#!/usr/bin/env bash
# Writes the published checksums of a package in DIST: NAME.zip.sha256 and
# SHA256SUMS (the package and its symbols zip).
#
#   checksums.sh DIST NAME      NAME e.g. tramolew-1.0.0-win-x64
set -euo pipefail
dist=$1
name=$2
cd "$dist"
sha256sum "$name.zip" >"$name.zip.sha256"
# SHA256SUMS covers every package in DIST (x64 and ARM64) and its symbols.
files=("$name.zip")
[[ -f $name-symbols.zip ]] && files+=("$name-symbols.zip")
for other in tramolew-*.zip; do
  [[ -f $other && $other != "$name.zip" && $other != "$name-symbols.zip" ]] && files+=("$other")
done
mapfile -t files < <(printf '%s\n' "${files[@]}" | LC_ALL=C sort)
sha256sum "${files[@]}" >SHA256SUMS
