#!/usr/bin/env bash
# Runs a version-resource probe with the strings the build id must give,
# worked out here from git, on its own: BuildId (the commit's 12-digit
# abbreviated hash, "-dirty" with uncommitted or untracked files, "unknown"
# outside a checkout), PrivateBuild (set only when dirty) and FileFlags:
# FLAGS (VS_FF_SPECIALBUILD or 0), with VS_FF_PRIVATEBUILD (0x08) when dirty.
#
#   with_build_id.sh SOURCE_DIR PRIVATE_BUILD_TEXT FLAGS COMMAND [ARG]...
set -euo pipefail
source_dir=$1
private_text=$2
flags=$3
shift 3
id=unknown
private=
if top=$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null) &&
   [[ $(cd "$top" && pwd -P) == $(cd "$source_dir" && pwd -P) ]]; then
  id=$(git -C "$source_dir" rev-parse --short=12 HEAD)
  if [[ -n $(git -C "$source_dir" --no-optional-locks status --porcelain) ]]; then
    id+=-dirty
    private=$private_text
    flags=$((flags | 0x08))
  fi
fi
exec "$@" "BuildId=$id" "PrivateBuild=$private" "FileFlags=$flags"
