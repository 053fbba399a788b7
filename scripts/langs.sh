#!/usr/bin/env bash
# Builds DIR/lang/LANGUAGE/TRAMOLED.QDF from each translation data/LANGUAGE.po,
# in the ANSI code page its X-Codepage header names (a number or a name:
# 1254, cp1254, windows-1254), and prints each language's statistics.
#
#   scripts/langs.sh [--windows-paths] [--werror] DIR QDF [ARGS...]
#
# QDF [ARGS...] runs qdf (for qdf.exe under Wine: "wine.sh PREFIX run qdf.exe");
# --windows-paths hands it files as the Z: paths Wine maps Unix paths to;
# --werror fails on any warning, a fuzzy or untranslated entry included
# (without it such an entry ships its English text, with a warning).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
windows_paths=0
werror=()
while [[ ${1-} == --* ]]; do
  case $1 in
    --windows-paths) windows_paths=1 ;;
    --werror) werror=(--werror) ;;
    *) echo "langs.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[[ $# -ge 2 ]] || { sed -n '2,11p' "$0" >&2; exit 2; }
dist=$1
shift
qdf=("$@")

path_for_qdf() {
  local path
  path=$(readlink -f "$1")
  if ((windows_paths)); then printf 'Z:%s' "${path//\//\\}"; else printf '%s' "$path"; fi
}

built=0
for po in "$root"/data/*.po; do
  lang=$(basename "$po" .po)
  [[ $lang == messages.en ]] && continue
  # The header's value as written; qdf reads the header itself and refuses one that is no code page.
  codepage=$(sed -n 's/^"X-Codepage: *\([^\\"]*[^\\" ]\) *\\n"$/\1/p' "$po" | head -n 1)
  [[ -n $codepage ]] || { echo "langs.sh: $po names no X-Codepage" >&2; exit 1; }
  mkdir -p "$dist/lang/$lang"
  # qdf.exe under Wine ends its lines with CR LF.
  if ! stats=$("${qdf[@]}" build "$(path_for_qdf "$po")" --statistics \
    -o "$(path_for_qdf "$dist/lang/$lang")/TRAMOLED.QDF" "${werror[@]}" --quiet 2>&1 | tr -d '\r'); then
    printf '%s\n' "$stats" >&2
    echo "langs.sh: $lang failed" >&2
    exit 1
  fi
  [[ -s $dist/lang/$lang/TRAMOLED.QDF ]] || { printf '%s\n' "$stats" >&2; echo "langs.sh: no $dist/lang/$lang/TRAMOLED.QDF" >&2; exit 1; }
  counts=$(sed -n 's/^.*: \([0-9]* translated messages, [0-9]* fuzzy translations, [0-9]* untranslated messages\)\.$/\1/p' <<<"$stats")
  printf '%-6s code page %-13s %s  (%s)\n' "$lang" "$codepage" "$dist/lang/$lang/TRAMOLED.QDF" "$counts"
  # Warnings (a fuzzy entry that ships its English text, ...) are shown, not swallowed.
  grep -v ' translated messages, ' <<<"$stats" >&2 || true
  built=$((built + 1))
done
((built > 0)) || { echo "langs.sh: no translation in $root/data" >&2; exit 1; }
