#!/usr/bin/env bash
# Every test: the native unit tests (plain, under ASan + UBSan and under
# ThreadSanitizer), short fixed-seed fuzz runs of every fuzz target, then the
# Windows build with its artifact checks and the tests under Wine, with
# mingw gcc and again with clang and lld, and the ARM64 build under the
# arm64 Wine in qemu. Each is a workflow preset:
# configure, build, test. Then the release: the package from the clang
# build, its SBOM (validated) and symbol store, signed copies of it, and a
# second build of it from a fresh clone that must give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

for preset in native native-asan native-tsan fuzz windows windows-clang windows-arm64; do
  echo "==== $preset"
  cmake --workflow --preset "$preset"
  if [ "$preset" = native ]; then
    # Once more under valgrind's memcheck: reads of unset memory and leaks.
    # Unoptimised, since gcc at -O2 may fold a read of an unset variable away.
    echo "==== native unit tests under valgrind's memcheck"
    cmake --preset native-memcheck >/dev/null && cmake --build --preset native-memcheck
    bash scripts/memcheck.sh build/native-memcheck
  fi
done

echo "==== release package"
release=build/release/dist
TRAMOLE_DIST_DIR=$release bash scripts/package.sh
python3 tests/release/kit_links_test.py
python3 tests/release/kit_links.py "$release"/tramolew-*-win-x64.zip
bash tests/release/package_refusals.sh
bash tests/release/sbom_check.sh "$release"
bash tests/release/symbols.sh "$release"
TRAMOLE_DIST_DIR=$release bash scripts/package.sh arm64
python3 tests/release/kit_links.py "$release"/tramolew-*-win-arm64.zip
bash tests/release/sbom_check.sh "$release" arm64
bash tests/release/symbols.sh "$release" arm64
bash tests/release/signing.sh "$release" build/windows-clang
bash tests/release/reproducible.sh "$release"
