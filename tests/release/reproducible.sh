#!/usr/bin/env bash
# Builds the release package a second time, from a fresh clone of the same
# commit in a temporary directory (nothing of the first build shared), and
# compares both zips with the first build's by SHA-256. Then, in that clone,
# it commits a version one patch level up and rebuilds the binaries: every
# symbol-store key (a binary's TimeDateStamp and SizeOfImage, a PDB's GUID
# and age) must differ from the first version's, so that one store can hold
# both versions.
#
#   reproducible.sh DIST     (the package scripts/package.sh built from this checkout)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(cd "$1" && pwd)

if [[ -n $(git -C "$root" status --porcelain --untracked-files=no) ]]; then
  echo "FAIL [checkout] state: got uncommitted changes, expected the commit that the clone builds"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone --quiet --no-hardlinks "$root" "$work/clone"
git -C "$work/clone" checkout --quiet "$(git -C "$root" rev-parse HEAD)"
echo "second build in $work/clone"
# The ARM64 package too, when the first build made one (the clone shares
# the unpacked arm64 Wine rather than download it again).
arm64=()
compgen -G "$dist/tramolew-*-win-arm64.zip" >/dev/null && arm64=(arm64)
(unset SOURCE_DATE_EPOCH; export TRAMOLE_DIST_DIR=$work/dist TRAMOLE_WINE_ARM64_DIR=$root/build/wine-arm64
  bash "$work/clone/scripts/package.sh" >"$work/build.log" 2>&1 &&
  for arch in "${arm64[@]}"; do bash "$work/clone/scripts/package.sh" "$arch" >>"$work/build.log" 2>&1; done) ||
  { tail -n 30 "$work/build.log"; echo "FAIL [second build] got a failure, expected a package"; exit 1; }

failed=0
for first in "$dist"/tramolew-*-win-x64.zip "$dist"/tramolew-*-win-x64-symbols.zip \
             $(compgen -G "$dist/tramolew-*-win-arm64*.zip" || true); do
  file=$(basename "$first")
  a=$(sha256sum <"$first" | cut -d' ' -f1)
  b=$(sha256sum <"$work/dist/$file" 2>/dev/null | cut -d' ' -f1 || true)
  if [[ $a == "$b" ]]; then
    echo "ok: $file is the same in both builds: $a"
  else
    echo "FAIL [$file] second build: got SHA-256 ${b:-no file}, expected $a"
    failed=1
  fi
done

# One version's keys, the same in both builds, then another version's.
keys() { python3 "$root/tests/release/symbol_path.py" keys "$@"; }
unzip -q "$dist"/tramolew-*-win-x64.zip 'bin/*' -d "$work/first"
clone_build=$work/clone/build/windows-clang
source "$clone_build/dist-files.env"
before=$(keys "$work/first/bin/TRAMOLEW.dll" "$work/first/bin/qdf.exe" "$work/first/bin/tramole-host.exe")
again=$(keys "$dll" "$qdf" "$host")
if [[ $before == "$again" ]]; then
  echo "ok: one version built twice has the same keys:" $before
else
  echo "FAIL [same version] keys: got $again, expected $before"
  failed=1
fi
version=$(sed -n 's/^project(tramole VERSION \([0-9.]*\).*/\1/p' "$work/clone/CMakeLists.txt")
bumped=${version%.*}.$((${version##*.} + 1))
(
  cd "$work/clone"
  # A release as the README says to make one: the version in project(), a
  # changelog section, then every other figure written from project().
  sed -i "s/^project(tramole VERSION $version/project(tramole VERSION $bumped/" CMakeLists.txt
  sed -i "0,/^## \[$version\]/s//## [$bumped] - Unreleased\n\n&/" CHANGELOG.md
  cmake -DTRAMOLE_VERSION_FIX=ON -P cmake/TramoleVersion.cmake
  git -c user.name=test -c user.email=test@invalid commit --quiet -am "version $bumped"
  cmake --preset windows-clang >/dev/null && cmake --build build/windows-clang -j2 --target TRAMOLEW qdf tramole-host
) >"$work/bump.log" 2>&1 || { tail -n 30 "$work/bump.log"; echo "FAIL [version $bumped] build: got a failure, expected binaries"; exit 1; }
after=$(keys "$dll" "$qdf" "$host")
while read -r old_image old_pdb && read -r new_image new_pdb <&3; do
  for pair in "$old_image $new_image" "$old_pdb $new_pdb"; do
    set -- $pair
    if [[ $1 == "$2" ]]; then
      echo "FAIL [${1%%/*}] key of $version and $bumped: got the same $1, expected two"
      failed=1
    fi
  done
done <<<"$before" 3<<<"$after"
[[ $failed == 1 ]] || echo "ok: $version and $bumped share no key:" $after
exit $failed
