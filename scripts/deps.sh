#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and is not
# there yet. Does nothing when everything is installed.
#
#   scripts/deps.sh             what the main job and the test command need
#   scripts/deps.sh coverage    that, and gcovr for scripts/coverage.sh
#   scripts/deps.sh plot        that, and gnuplot for bench/table.sh --plot
#   scripts/deps.sh sbom        that, and the CycloneDX validator of the release
#                               checks (npm, into build/node, from the lock file
#                               tests/release/sbom/package-lock.json)
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine64 locales
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  llvm-14 lld-14
  gettext
  osslsigncode openssl python3 git unzip
  time  # bench/qdf_build.sh measures peak memory with GNU time
  graphviz  # the tests parse qdf check --dot output with dot
  softhsm2 opensc libengine-pkcs11-openssl  # signing with a key on a PKCS#11 token, and its test token
  valgrind  # scripts/memcheck.sh: the native unit tests under memcheck
)
for extra in "$@"; do
  case "$extra" in
    coverage) packages+=(gcovr) ;;
    plot) packages+=(gnuplot-nox) ;;
    sbom) command -v npm >/dev/null || packages+=(nodejs npm) ;;
    *) echo "deps.sh: unknown extra '$extra'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

for extra in "$@"; do
  if [ "$extra" = sbom ]; then
    # The validator lives in the build tree, installed as the lock file pins it.
    root=$(cd "$(dirname "$0")/.." && pwd)
    lock=$root/tests/release/sbom/package-lock.json
    node_dir=$root/build/node
    if ! cmp -s "$lock" "$node_dir/package-lock.json" || [ ! -d "$node_dir/node_modules/@cyclonedx" ]; then
      echo "installing the CycloneDX validator into $node_dir (npm ci)"
      mkdir -p "$node_dir"
      cp "$root/tests/release/sbom/package.json" "$lock" "$node_dir/"
      (cd "$node_dir" && npm ci --no-audit --no-fund --legacy-peer-deps --omit=optional --ignore-scripts >/dev/null)
    fi
  fi
done
# The windows-arm64 preset's tests run Debian's own arm64 Wine under qemu's
# user-mode emulation: the arm64 C runtime beside the system's (multiarch),
# qemu with a binfmt_misc handler for aarch64 programs, and Wine's arm64
# files unpacked into the build tree (the arm64 wine64 cannot be installed
# beside the x64 one). qemu is not given a library prefix (QEMU_LD_PREFIX):
# it would then map / to it, and Wine's Z: drive would no longer reach the
# real root. Not libfreetype6:arm64: with it, wineboot under qemu waits
# forever here; Wine only warns that it has no TrueType fonts.
arm64_packages=(libc6:arm64 libgcc-s1:arm64 libunwind8:arm64 liblzma5:arm64)
arm64_wine_dir=${TRAMOLE_WINE_ARM64_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build/wine-arm64}
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "adding the arm64 architecture (multiarch)"
  "${sudo_cmd[@]}" dpkg --add-architecture arm64
  "${sudo_cmd[@]}" apt-get update -qq
fi
missing=()
for p in qemu-user-static "${arm64_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
  "${sudo_cmd[@]}" mount -t binfmt_misc binfmt_misc "$binfmt"
fi
if [ ! -e "$binfmt/qemu-aarch64" ]; then
  echo "registering qemu for aarch64 programs (binfmt_misc)"
  grep -v '^#' /usr/lib/binfmt.d/qemu-aarch64.conf | "${sudo_cmd[@]}" tee "$binfmt/register" >/dev/null
fi
# Wine 8 for arm64, the version of the x64 one, unpacked once; the server is
# found by the name wineserver beside wine64.
x64_wine_version=$(dpkg-query -W -f='${Version}' wine64)
if [ "$(cat "$arm64_wine_dir/.version" 2>/dev/null)" != "$x64_wine_version" ]; then
  echo "unpacking Wine $x64_wine_version for arm64 into $arm64_wine_dir"
  rm -rf "$arm64_wine_dir"
  mkdir -p "$arm64_wine_dir/debs"
  # apt-get download writes into the current directory.
  (cd "$arm64_wine_dir/debs" &&
    apt-get download -qq "wine64:arm64=$x64_wine_version" "libwine:arm64=$x64_wine_version")
  for deb in "$arm64_wine_dir"/debs/*.deb; do
    dpkg -x "$deb" "$arm64_wine_dir"
  done
  rm -rf "$arm64_wine_dir/debs"
  ln -sf wineserver64 "$arm64_wine_dir/usr/lib/wine/wineserver"
  echo "$x64_wine_version" >"$arm64_wine_dir/.version"
fi
