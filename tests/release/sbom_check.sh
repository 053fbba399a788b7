#!/usr/bin/env bash
# Checks the SBOM of a release package with a real validator (the CycloneDX
# library's strict JSON-schema validation, installed by scripts/deps.sh
# sbom into build/node), then against the package's own files and the
# build machine's packages (sbom_check.py).
#
#   sbom_check.sh DIST [ARCH]     (the package of scripts/package.sh; ARCH x64 or arm64)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(cd "$1" && pwd)
bash "$root/scripts/deps.sh" sbom
arch=${2:-x64}
zips=("$dist"/tramolew-*-win-"$arch".zip)
[[ ${#zips[@]} == 1 && -f ${zips[0]} ]] || { echo "FAIL [package] zips: got ${zips[*]}, expected one"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && unzip -q "${zips[0]}")
failed=0
[[ -f $work/sbom.cdx.json ]] || { echo "FAIL [package] sbom.cdx.json: got none, expected one"; exit 1; }
node "$root/tests/release/sbom/validate.cjs" "$root/build/node" "$work/sbom.cdx.json" || failed=1
python3 "$root/tests/release/sbom_check.py" "$work" || failed=1
exit $failed
