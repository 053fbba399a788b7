#!/usr/bin/env bash
# The version figures of the header and the documents against project():
# each named case changes one figure in a copy of the files, and the check
# must fail naming that file and both figures. Then a bump: project() alone
# is changed, FIX writes every figure, and only the changelog still needs
# its own section.
#
#   drift.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
work=$2
script=$source_dir/cmake/TramoleVersion.cmake
files=(CMakeLists.txt include/tramolew.h docs/host-api.md kit/README.md README.md CHANGELOG.md
  cmake/TRAMOLEWConfig.cmake.in tests/consumer/cmake/CMakeLists.txt)
failed=0
fail() {
  echo "FAIL [$1] $2"
  failed=1
}
fresh() {
  local file
  rm -rf "$work"
  for file in "${files[@]}"; do
    mkdir -p "$work/$(dirname "$file")"
    cp "$source_dir/$file" "$work/$file"
  done
}
check() { cmake "-DTRAMOLE_VERSION_ROOT=$work" "$@" -P "$script" 2>&1; }

version=$(sed -n 's/^project(tramole VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
IFS=. read -r major minor patch <<<"$version"
number=$((10000 * major + 100 * minor + patch))

fresh
out=$(check) || fail "as committed" "got '$out', expected every figure to agree with $version"

# name | file | sed expression | text the check must print
cases=(
  "header major|include/tramolew.h|s/^#define TRAMOLEW_VERSION_MAJOR .*/#define TRAMOLEW_VERSION_MAJOR 9/|include/tramolew.h: got '#define TRAMOLEW_VERSION_MAJOR 9', expected '#define TRAMOLEW_VERSION_MAJOR $major'"
  "header string|include/tramolew.h|s/^#define TRAMOLEW_VERSION \".*/#define TRAMOLEW_VERSION \"$major.$minor.99\"/|include/tramolew.h: got '#define TRAMOLEW_VERSION \"$major.$minor.99', expected '#define TRAMOLEW_VERSION \"$version'"
  "header number|include/tramolew.h|s/^#define TRAMOLEW_VERSION_NUMBER .*/#define TRAMOLEW_VERSION_NUMBER 1/|include/tramolew.h: got '#define TRAMOLEW_VERSION_NUMBER 1', expected '#define TRAMOLEW_VERSION_NUMBER $number'"
  "host-api version|docs/host-api.md|s/\`TRAMOLEW_VERSION\` (\`\"[0-9.]*\"\`)/\`TRAMOLEW_VERSION\` (\`\"0.9.0\"\`)/|docs/host-api.md: got '\`TRAMOLEW_VERSION\` (\`\"0.9.0', expected '\`TRAMOLEW_VERSION\` (\`\"$version'"
  "host-api number|docs/host-api.md|s/\`TRAMOLEW_VERSION_NUMBER\` ([0-9]*)/\`TRAMOLEW_VERSION_NUMBER\` (900)/|docs/host-api.md: got '\`TRAMOLEW_VERSION_NUMBER\` (900', expected '\`TRAMOLEW_VERSION_NUMBER\` ($number'"
  "host-api find_package|docs/host-api.md|s/find_package(TRAMOLEW [0-9.]* /find_package(TRAMOLEW 0.9 /|docs/host-api.md: got 'find_package(TRAMOLEW 0.9', expected 'find_package(TRAMOLEW $major.$minor'"
  "kit README find_package|kit/README.md|s/find_package(TRAMOLEW [0-9.]* /find_package(TRAMOLEW 7.0 /|kit/README.md: got 'find_package(TRAMOLEW 7.0', expected 'find_package(TRAMOLEW $major.$minor'"
  "changelog newest section|CHANGELOG.md|0,/^## \\[[0-9]/s/^## \\[[0-9.]*\\]/## [0.0.1]/|CHANGELOG.md: got '## [0.0.1', expected '## [$version'"
  "header line gone|include/tramolew.h|/^#define TRAMOLEW_VERSION_PATCH /d|include/tramolew.h: got no '#define TRAMOLEW_VERSION_PATCH ...'"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name file expression expected <<<"$row"
  fresh
  sed -i "$expression" "$work/$file"
  cmp -s "$work/$file" "$source_dir/$file" && { fail "$name" "the case's sed changed nothing in $file"; continue; }
  if out=$(check); then
    fail "$name" "got a passing check, expected it to fail on $file"
  elif ! grep -qF "$expected" <<<"$out"; then
    fail "$name" "got '$(grep -m2 ': got' <<<"$out" | tr '\n' ' ')', expected '$expected'"
  fi
done

# A bump: project() alone, then FIX writes the figures; the changelog's new
# section is a human's to write.
fresh
sed -i 's/^project(tramole VERSION [0-9.]*/project(tramole VERSION 2.3.4/' "$work/CMakeLists.txt"
out=$(check -DTRAMOLE_VERSION_FIX=ON)
grep -qF "CHANGELOG.md: got '## [$version', expected '## [2.3.4'" <<<"$out" ||
  fail "bump" "got '$(grep -m3 ': got' <<<"$out" | tr '\n' ' ')', expected only the changelog to want a 2.3.4 section"
[[ $(grep -c ': got' <<<"$out") == 1 ]] || fail "bump" "got $(grep -c ': got' <<<"$out") figures wrong after FIX, expected 1 (the changelog)"
grep -q '^#define TRAMOLEW_VERSION_NUMBER 20304$' "$work/include/tramolew.h" ||
  fail "bump" "got '$(grep 'VERSION_NUMBER' "$work/include/tramolew.h")' after FIX, expected 20304"
sed -i '0,/^## \[[0-9]/s/^\(## \[[0-9]\)/## [2.3.4] - Unreleased\n\n\1/' "$work/CHANGELOG.md"
out=$(check) || fail "bump" "got '$(grep -m3 ': got' <<<"$out" | tr '\n' ' ')' after the changelog section, expected a pass"

[[ $failed == 0 ]] && echo "ok: ${#cases[@]} drifted figures named, and a bump in project() alone carries to every file"
exit $failed
