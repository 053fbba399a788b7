#!/usr/bin/env bash
# The native unit-test programs, once each, under valgrind's memcheck: a read
# of uninitialised memory, an invalid access or a leak fails the run, even
# where every test passes (a value read from an unset variable can happen to
# be one the code refuses). The test command runs it on the native build.
#
#   scripts/memcheck.sh [BUILD_DIR] [PROGRAM...]
#
# BUILD_DIR defaults to build/native-memcheck (the preset of that name: no
# optimisation, since gcc at -O2 may fold a read of an unset variable into
# whatever a register held, which memcheck then cannot see) and must be built. PROGRAMs (paths below
# BUILD_DIR) default to every native GoogleTest program. Suppressions, each
# with why, are in tests/memcheck/valgrind.supp.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/native-memcheck}" && pwd)
[ $# -gt 0 ] && shift
programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  programs=(tests/tramole_tests tests/faults/tramole_fault_tests tests/concurrency/tramole_concurrency_tests
            tests/qdf/qdf_tests)
fi
command -v valgrind >/dev/null || { echo "memcheck.sh: valgrind is missing (bash scripts/deps.sh)" >&2; exit 2; }

failed=()
for program in "${programs[@]}"; do
  exe=$build/$program
  [ -x "$exe" ] || { echo "memcheck.sh: $exe is not built" >&2; exit 2; }
  log=$(mktemp "${TMPDIR:-/tmp}/memcheck.XXXXXX")
  start=$(date +%s)
  status=0
  # As ctest runs them: from the program's own directory. 99 is memcheck's
  # own verdict; any other failure is a test's.
  (cd "$(dirname "$exe")" &&
    valgrind --tool=memcheck --quiet --error-exitcode=99 --exit-on-first-error=no \
      --leak-check=full --show-leak-kinds=definite,indirect,possible \
      --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes \
      --suppressions="$root/tests/memcheck/valgrind.supp" --log-file="$log" \
      "$exe" --gtest_brief=1 >"$log.out" 2>&1) || status=$?
  seconds=$(( $(date +%s) - start ))
  if [ "$status" -eq 0 ]; then
    echo "memcheck: $program: clean (${seconds} s)"
  else
    [ "$status" -eq 99 ] && what="memcheck errors" || what="tests failed (exit $status)"
    echo "memcheck: $program: $what (${seconds} s)"
    sed 's/^/  /' "$log"
    [ "$status" -eq 99 ] || tail -40 "$log.out" | sed 's/^/  /'
    failed+=("$program")
  fi
  rm -f "$log" "$log.out"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "memcheck: FAILED: ${failed[*]}" >&2
  exit 1
fi
