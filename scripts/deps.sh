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
