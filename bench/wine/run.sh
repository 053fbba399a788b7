#!/usr/bin/env bash
# Benchmarks under Wine: a forwarded call through TRAMOLEW.dll against a host
# doing the same spooler and loader sequence itself, and loading TRAMOLEW.dll
# with its first text against loading a message-table DLL of the same texts
# with FormatMessage. Prints the times of each and their ratios.
#
#   bash bench/wine/run.sh [BUILD_DIR] [ROUNDS [CALLS]]   (ROUNDS and CALLS: the forwarding's)
#
# BUILD_DIR defaults to build/windows (configured with the windows preset
# when it is not yet). The benchmark builds what it needs there, boots a
# prefix of its own below it and stops its wineserver at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/windows}
shift || true

if [[ ! -f $build/CMakeCache.txt ]]; then
  (cd "$root" && cmake --preset windows -B "$build")
fi
cmake --build "$build" -j2 --target tramole_wine_bench tramole_wine_load_bench

# shellcheck source=/dev/null
source "$build/bench/wine/bench-files.env"
# shellcheck source=/dev/null
source "$build/bench/wine/load-bench-files.env"
wine_sh=(bash "$root/scripts/wine.sh" --wine "$wine64" "$prefix")
"${wine_sh[@]}" up
trap '"${wine_sh[@]}" down' EXIT
"${wine_sh[@]}" run "$bench" "$dll" "$companion" "$@" | tr -d '\r'
"${wine_sh[@]}" run "$load_bench" "$dll" "$message_table" | tr -d '\r'
