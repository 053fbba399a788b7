#!/usr/bin/env bash
# What scripts/package.sh refuses before it builds anything, each case in a
# fresh clone of this commit: a tree with an untracked or an uncommitted
# file (unless --allow-dirty), an unknown option, and a vendor identity
# given only in part.
#
#   package_refusals.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# name, set-up in the clone, arguments, text the refusal must hold
cases=(
  "untracked file" "echo 'msgid \"\"' >data/zz.po" "" "data/zz.po"
  "uncommitted edit" "echo edit >>README.md" "" "README.md"
  "unknown option" ":" "--sign-it" "unknown argument '--sign-it'"
  "vendor identity in part" "export TRAMOLE_COMPANY='Sample Vendor'" "--allow-dirty"
  "TRAMOLE_COPYRIGHT, TRAMOLE_LICENSE_FILE"
)
for ((i = 0; i < ${#cases[@]}; i += 4)); do
  row=${cases[i]} setup=${cases[i + 1]} args=${cases[i + 2]} expected=${cases[i + 3]}
  clone=$work/clone$i
  git clone --quiet --no-hardlinks "$root" "$clone"
  git -C "$clone" checkout --quiet "$(git -C "$root" rev-parse HEAD)"
  set +e
  output=$(cd "$clone" && env -u TRAMOLE_COMPANY -u TRAMOLE_COPYRIGHT -u TRAMOLE_LICENSE_FILE -u TRAMOLE_VENDOR_FILE \
    bash -c "$setup; TRAMOLE_BUILD_DIR=$work/build$i TRAMOLE_DIST_DIR=$work/dist$i bash scripts/package.sh $args" 2>&1)
  code=$?
  set -e
  if [[ $code == 0 ]]; then
    echo "FAIL [$row] exit code: got 0, expected a refusal"
    failed=1
  elif [[ $output != *"$expected"* ]]; then
    echo "FAIL [$row] message: got '$(tail -n 3 <<<"$output")', expected one holding '$expected'"
    failed=1
  elif compgen -G "$work/dist$i/*.zip" >/dev/null; then
    echo "FAIL [$row] dist: got a zip, expected none"
    failed=1
  else
    echo "ok: $row: refused ($expected)"
  fi
  rm -rf "$clone" "$work/build$i"
done
exit $failed
