#!/usr/bin/env bash
# Runs a version-resource probe with the strings the build id must give,
# worked out here from git, on its own: BuildId (the commit's 12-digit
# abbreviated hash, "-dirty" with uncommitted or untracked files, "unknown"
# outside a checkout) and PrivateBuild (set only when dirty).
#
#   with_build_id.sh SOURCE_DIR PRIVATE_BUILD_TEXT COMMAND [ARG]...
set -euo pipefail
source_dir=$1
private_text=$2
shift 2
id=unknown
private=
if top=$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null) &&
   [[ $(cd "$top" && pwd -P) == $(cd "$source_dir" && pwd -P) ]]; then
  id=$(git -C "$source_dir" rev-parse --short=12 HEAD)
  if [[ -n $(git -C "$source_dir" --no-optional-locks status --porcelain) ]]; then
    id+=-dirty
    private=$private_text
  fi
fi
exec "$@" "BuildId=$id" "PrivateBuild=$private"
