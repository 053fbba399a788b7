#!/usr/bin/env bash
# Builds the release package from the clang build (windows-clang preset):
#
#   scripts/package.sh [--allow-dirty]
#
#   dist/tramolew-VERSION[-MARKS]-win-x64.zip          the package
#   dist/tramolew-VERSION[-MARKS]-win-x64.zip.sha256   its checksum
#   dist/tramolew-VERSION[-MARKS]-win-x64-symbols.zip  a symbol store of its binaries
#   dist/SHA256SUMS                                    checksums of both zips
#
# The package is the install of that build (bin/, include/, lib/,
# lib/cmake/TRAMOLEW/, share/doc/tramolew/ with the kit's README, host API,
# changelog and qdf README), plus share/tramolew/lang/LANG/TRAMOLED.QDF for English and every
# translation of data/ (compiled by the package's own qdf.exe under Wine),
# share/tramolew/data/ with their sources, LICENSE.txt,
# THIRD-PARTY-NOTICES.txt and the SBOM sbom.cdx.json (both from the
# binaries' own link records, scripts/third_party.py), and SHA256SUMS
# listing every file. The symbols zip is a symbol store
# (NAME.pdb/GUIDAGE/NAME.pdb, NAME.dll/TIMESTAMPSIZE/NAME.dll), usable as a
# debugger's symbol path once unpacked. VERSION is the CMake project version.
#
# The zips depend only on the commit: entries in a fixed order, dated
# SOURCE_DATE_EPOCH (default: the commit's date), fixed modes, and binaries
# that name no build path. So the tree must be clean: uncommitted or
# untracked files are refused, unless --allow-dirty, which marks the build
# ("-dirty" in the name, BuildId and PrivateBuild of every binary, README).
#
# With the argument arm64 (scripts/package.sh arm64, after the x64 package)
# it builds tramolew-VERSION-win-arm64.zip and its symbols zip the same way
# from the windows-arm64 preset: the ARM64 library and host, with qdf.exe
# (x64, which runs under emulation there) and every data file taken from the
# x64 package, so the data files are the same bytes in both.
#
# Environment: TRAMOLE_BUILD_DIR builds elsewhere than build/windows-clang;
# TRAMOLE_DIST_DIR writes elsewhere than dist/. The vendor's identity:
# TRAMOLE_COMPANY, TRAMOLE_COPYRIGHT and TRAMOLE_LICENSE_FILE, or
# TRAMOLE_VENDOR_FILE naming a vendor.cmake that sets them; without it the
# package is an unbranded development build ("-unbranded" in the name,
# SpecialBuild of every binary, README, LICENSE.txt).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=${TRAMOLE_DIST_DIR:-$root/dist}

step() { printf '\n== %s\n' "$*"; }
fail() {
  echo "package.sh: $*" >&2
  exit 1
}

# Options: name, what it does (the usage text comes from here).
options=(
  "--allow-dirty" "package a tree with uncommitted or untracked files, marked as such"
  "x64 | arm64" "the architecture (x64 by default; arm64 after the x64 package)"
)
usage() {
  echo "usage: scripts/package.sh [OPTION]... [x64|arm64]"
  for ((i = 0; i < ${#options[@]}; i += 2)); do printf '  %-14s %s\n' "${options[i]}" "${options[i + 1]}"; done
}
allow_dirty=no
arch=x64
for arg in "$@"; do
  case "$arg" in
    --allow-dirty) allow_dirty=yes ;;
    x64 | arm64) arch=$arg ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; fail "unknown argument '$arg'" ;;
  esac
done

# What the package would ship from a tree that is not its commit.
dirty=no
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  changes=$(git -C "$root" --no-optional-locks status --porcelain)
  if [[ -n $changes ]]; then
    if [[ $allow_dirty == no ]]; then
      printf '%s\n' "$changes" | head -n 20 >&2
      fail "the tree has uncommitted or untracked files (above): commit or remove them, or pass --allow-dirty"
    fi
    echo "package.sh: warning: packaging uncommitted or untracked files (--allow-dirty); the build is marked dirty" >&2
    dirty=yes
  fi
fi

case $arch in
  x64) preset=windows-clang targets=(TRAMOLEW qdf tramole-host tramole_host_kit) ;;
  arm64) preset=windows-arm64 targets=(TRAMOLEW tramole-host tramole_host_kit) ;;
esac
x64_build=${TRAMOLE_X64_BUILD_DIR:-${TRAMOLE_BUILD_DIR:-$root/build/windows-clang}}
build=${TRAMOLE_BUILD_DIR:-$root/build/$preset}
[[ $arch == arm64 ]] && build=${TRAMOLE_ARM64_BUILD_DIR:-$root/build/$preset}

bash "$root/scripts/deps.sh"

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
    fail "not a git checkout: set SOURCE_DATE_EPOCH"
fi
export SOURCE_DATE_EPOCH

step "build ($preset preset) in $build"
(cd "$root" && cmake --preset "$preset" -B "$build" "-DTRAMOLE_VENDOR_FILE=${TRAMOLE_VENDOR_FILE:-}" \
  "-DTRAMOLE_COMPANY=${TRAMOLE_COMPANY:-}" "-DTRAMOLE_COPYRIGHT=${TRAMOLE_COPYRIGHT:-}" \
  "-DTRAMOLE_LICENSE_FILE=${TRAMOLE_LICENSE_FILE:-}" >/dev/null)
cmake --build "$build" -j2 --target "${targets[@]}"
# shellcheck source=/dev/null
source "$build/dist-files.env"
# shellcheck source=/dev/null
source "$build/vendor.env"  # branded, company, copyright, license_file
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"
build_id=$(sed -n 's/^#define TRAMOLE_BUILD_ID "\(.*\)\\0"$/\1/p' "$build/build_id.h")
[[ -n $build_id ]] || fail "no build id in $build/build_id.h"
# The build id is read at build time; the tree must still be what was checked.
[[ $build_id == *-dirty ]] && [[ $dirty == no ]] && fail "build id $build_id: the tree changed during the build"
marks=
[[ $branded == TRUE ]] || marks+=-unbranded
[[ $dirty == no ]] || marks+=-dirty
name=tramolew-$version$marks-win-$arch
x64_tree=$x64_build/package/tramolew-$version$marks-win-x64

work=$build/package
tree=$work/$name
symbols=$work/$name-symbols
pdbs=$work/pdb
rm -rf "$work"
mkdir -p "$work" "$symbols" "$pdbs"

step "stage $tree (cmake --install)"
cmake --install "$build" --prefix "$tree" >/dev/null
for binary in "$dll" "$qdf" "$host"; do
  [[ -z $binary ]] || install -m 0644 "${binary%.*}.pdb" "$pdbs/"
done
if [[ $arch == arm64 ]]; then
  [[ -f $x64_tree/bin/qdf.exe ]] || fail "no x64 package at $x64_tree: run scripts/package.sh first"
  install -m 0644 "$x64_tree/bin/qdf.exe" "$x64_tree/bin/TRAMOLED.QDF" "$tree/bin/"
  install -m 0644 "$x64_build/package/pdb/qdf.pdb" "$pdbs/"
  mkdir -p "$tree/share"
  cp -R "$x64_tree/share/tramolew" "$tree/share/"
fi
mkdir -p "$tree/share/doc/tramolew" "$tree/share/tramolew/data" "$tree/share/tramolew/lang/en"
# share/doc/tramolew/ (the kit's README, host-api.md, CHANGELOG.md, qdf's
# manual) comes with cmake --install.
install -m 0644 "$root"/data/*.po "$root"/data/*.pot "$tree/share/tramolew/data/"
# English ships beside the library too; lang/ holds every language alike.
install -m 0644 "$tree/bin/TRAMOLED.QDF" "$tree/share/tramolew/lang/en/TRAMOLED.QDF"

if [[ $arch == x64 ]]; then
  step "translations (the package's qdf.exe under Wine)"
  wine_sh=(bash "$root/scripts/wine.sh" "$build/package-prefix")
  "${wine_sh[@]}" up >/dev/null
  trap '"${wine_sh[@]}" down' EXIT
  bash "$root/scripts/langs.sh" --windows-paths --werror "$tree/share/tramolew" "${wine_sh[@]}" run "$tree/bin/qdf.exe"
else
  step "data files: the same bytes as the x64 package's"
  (cd "$x64_tree" && find bin/TRAMOLED.QDF share/tramolew -type f | LC_ALL=C sort | xargs -d '\n' sha256sum) \
    >"$work/x64-data.sha256"
  (cd "$tree" && sha256sum -c --quiet "$work/x64-data.sha256") ||
    fail "data files: got files that differ from the x64 package's, expected the same bytes"
  echo "ok: $(wc -l <"$work/x64-data.sha256") data files match the x64 package"
fi
find "$tree" -type d -exec chmod 0755 {} +
find "$tree" -type f -exec chmod 0644 {} +

# What the zip's reader must know first about a build that is not a release.
banner=
[[ $branded == TRUE ]] ||
  banner+="> **Unbranded development build.** It carries no vendor's identity or licence and is not for distribution."$'\n'
[[ $dirty == no ]] ||
  banner+="> **Dirty build $build_id.** Built from a working tree with uncommitted or untracked files."$'\n'
readme=$tree/share/doc/tramolew/README.md
if [[ -n $banner ]]; then
  [[ -f $readme ]] || fail "no README at $readme to mark"
  { printf '%s\n' "$banner"; cat "$readme"; } >"$readme.new" && mv "$readme.new" "$readme"
fi

step "licence, notices and SBOM"
if [[ $branded == TRUE ]]; then
  install -m 0644 "$license_file" "$tree/LICENSE.txt"
  vendor=("$license_file" "$company" "$copyright")
else
  printf '%s\n' "TRAMOLEW $version, build $build_id: an unbranded development build." \
    "It carries no vendor's identity or licence and must not be distributed." >"$tree/LICENSE.txt"
  vendor=()
fi
link_trees=$build
[[ $arch == x64 ]] || link_trees+=":$x64_build"  # the x64 qdf.exe's objects
python3 "$root/scripts/third_party.py" "$tree" "$pdbs" "$link_trees" "$version" "$build_id" "${vendor[@]}"

step "checks and symbol store"
python3 "$root/tests/release/pdb_match.py" "$tree/bin" "$pdbs"
python3 "$root/scripts/pe_file.py" store "$tree/bin" "$pdbs" "$symbols"
(cd "$tree" && find . -type f ! -path ./SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum) \
  >"$work/SHA256SUMS"
mv "$work/SHA256SUMS" "$tree/SHA256SUMS"

step "zips in $dist"
mkdir -p "$dist"
rm -f "$dist/$name.zip" "$dist/$name.zip.sha256" "$dist/$name-symbols.zip"
python3 "$root/scripts/zip_tree.py" "$tree" "$dist/$name.zip" "$SOURCE_DATE_EPOCH"
python3 "$root/scripts/zip_tree.py" "$symbols" "$dist/$name-symbols.zip" "$SOURCE_DATE_EPOCH"
bash "$root/scripts/checksums.sh" "$dist" "$name"
ls -l "$dist/$name.zip" "$dist/$name-symbols.zip"
cat "$dist/SHA256SUMS"
