#!/usr/bin/env bash
# Peak memory and time of every qdf command on inputs made to hurt it: a
# source of nothing but empty lines, a large CP1252 source whose one bad byte
# is its last (and the same source with a good last byte), a plain source of millions of tiny lines, and a crafted data
# file of a million records (also with a text no code page 1252 shows, for
# a warning a record), and one whose million records overlap, four bytes
# apart, so that the file is smallest for its records. Each case runs
# at half and at full size, so the time ratio shows whether it grows
# linearly (about 2) and the peak ratio is held to 4x the input.
#   bench/qdf_limits.sh [QDF] [MEGABYTES]     (QDF_LIMITS_ONLY=NAME runs one case)
# QDF defaults to build/native/tools/qdf/qdf; MEGABYTES (default 64) sizes
# the sources (the crafted data file is about a quarter of it). Prints a
# line per case and "#tsv" lines for bench/table.sh. Needs GNU time and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
qdf=${1:-$here/../build/native/tools/qdf/qdf}
megabytes=${2:-64}
[[ -x $qdf ]] || { echo "qdf_limits.sh: no qdf at $qdf (build the native preset)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "qdf_limits.sh: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qdf-limits.XXXXXX")
trap 'rm -rf "$work"' EXIT

# make KIND BYTES FILE: the inputs.
make_input() {
  python3 - "$1" "$2" "$3" <<'PY'
import struct, sys
kind, size, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(path, "wb") as f:
    if kind == "empty-lines.txt" or kind == "empty-lines.po":
        f.write(b"\n" * size)
    elif kind in ("bad-last-byte.po", "cp1252.po"):
        head = b'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=CP1252\\n"\n"X-Codepage: 1252\\n"\n\n'
        entry = b'msgctxt "APP_%07d"\nmsgid "text"\nmsgstr "Gr\xfc\xdfe, a text of some length in code page 1252."\n\n'
        f.write(head)
        n, i = len(head), 0
        while n < size - 64:
            e = entry % i
            f.write(e)
            n += len(e)
            i += 1
        # 0x81 has no place in code page 1252: the one error, on the last line.
        f.write(b'msgctxt "ERMSG_XX"\nmsgid "x"\nmsgstr "%s"\n' % (b"bad \x81" if kind == "bad-last-byte.po" else b"good"))
    elif kind == "tiny-lines.txt":
        # Millions of keys, nearly all filling nothing: a warning a line.
        last = b"ERMSG_XX = y\n"
        n, i = 0, 0
        while True:
            line = b"K_%d = x\n" % i
            if n + len(line) + len(last) > size:
                break
            f.write(line)
            n += len(line)
            i += 1
        f.write(last)
    elif kind == "records-overlapping.qdf":
        # Record i at base + 4i: its key, text, spare and next words are
        # words i to i + 3, and word j names base + 4(j - 2), so that each
        # record's next is the following one and its key reads a few bytes
        # of the chain (a key that fills nothing: a warning each).
        base = 72
        count = max(1, (size - base) // 4 - 3)
        words = count + 3
        out = bytearray(base + 4 * words)
        struct.pack_into("<I", out, 4, base)
        out[8:8 + 12] = b"NALBI_ErrMsg"
        struct.pack_into("<I", out, 8 + 32, base)
        struct.pack_into("<I", out, 8 + 48, base)
        struct.pack_into("<I", out, 8 + 52, count)
        for j in range(words):
            struct.pack_into("<I", out, base + 4 * j, base + 4 * (j - 2) if j >= 3 else base + 4 * (j + 1))
        struct.pack_into("<I", out, base + 4 * (count + 2), 0)
        f.write(out)
    elif kind == "records.qdf" or kind == "records-undecodable.qdf":
        # A million records (for 17 MB) that all name one key and one long
        # text: the walk, the report and the JSON see each of them.
        count = max(1, (size - 400) // 16)
        limit = 8 + 52 + 12
        strings = limit + count * 16
        out = bytearray(strings)
        struct.pack_into("<I", out, 4, limit)
        out[8:8 + 12] = b"NALBI_ErrMsg"
        struct.pack_into("<I", out, 8 + 32, limit)
        struct.pack_into("<I", out, 8 + 48, limit)
        struct.pack_into("<I", out, 8 + 52, count)
        key, text = strings, strings + 9
        for i in range(count):
            at = limit + i * 16
            nxt = at + 16 if i + 1 < count else 0
            struct.pack_into("<IIII", out, at, key, text, 0, nxt)
        # 0x81 has no character in code page 1252.
        last = b"\x81" if kind == "records-undecodable.qdf" else b"t"
        out += b"ERMSG_00\0" + b"t" * 287 + last + b"\0"
        f.write(out)
PY
}

# run NAME KIND BYTES COMMAND...: one measurement; INPUT in COMMAND is the file.
run_case() {
  local name=$1 kind=$2 bytes=$3
  shift 3
  local input=$work/$kind
  make_input "$kind" "$bytes" "$input"

  size=$(stat -c %s "$input")
  local args=()
  for a in "$@"; do args+=("${a//INPUT/$input}"); done
  status=0
  /usr/bin/time -v "$qdf" "${args[@]}" >"$work/out" 2>"$work/time" || status=$?
  peak_kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")
  seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$work/time" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; print s }')
  ratio=$(awk -v p="$peak_kib" -v s="$size" 'BEGIN { printf "%.2f", p * 1024 / s }')
  out_bytes=$({ cat "$work/out" "$work"/o.* 2>/dev/null || true; } | wc -c)  # standard output and the file written
  rm -f "$input" "$work/out" "$work/o.qdf" "$work/o.dot" "$work/o.txt"
}

full=$((megabytes * 1048576))
cases=(
  "build-empty-lines|empty-lines.txt|$full|build INPUT -o $work/o.qdf"
  "build-empty-lines-po|empty-lines.po|$full|build INPUT -o $work/o.qdf"
  "template-empty-lines|empty-lines.po|$full|template INPUT"
  "build-bad-last-byte|bad-last-byte.po|$((full - 4096))|build INPUT -o $work/o.qdf"
  "build-cp1252|cp1252.po|$((full - 4096))|build INPUT -o $work/o.qdf"
  "check-json-records|records.qdf|$((full / 4))|check --json INPUT"
  "check-records|records.qdf|$((full / 4))|check INPUT"
  "show-records|records.qdf|$((full / 4))|show INPUT"
  "dump-records|records.qdf|$((full / 4))|dump --po INPUT"
  "build-tiny-lines|tiny-lines.txt|$full|build INPUT -o $work/o.qdf"
  "check-quiet-records|records.qdf|$((full / 4))|check -q INPUT"
  "check-dot-records|records.qdf|$((full / 4))|check --dot $work/o.dot INPUT"
  "check-codepage-records|records-undecodable.qdf|$((full / 4))|check --codepage 1252 INPUT"
  "dump-plain-records|records.qdf|$((full / 4))|dump INPUT"
  "dump-file-records|records.qdf|$((full / 4))|dump --po INPUT -o $work/o.txt"
  "dump-codepage-records|records-undecodable.qdf|$((full / 4))|dump --codepage 1252 INPUT"
  "check-overlapping|records-overlapping.qdf|$((full / 16))|check INPUT"
  "check-json-overlapping|records-overlapping.qdf|$((full / 16))|check --json INPUT"
  "check-dot-overlapping|records-overlapping.qdf|$((full / 16))|check --dot $work/o.dot INPUT"
  "dump-overlapping|records-overlapping.qdf|$((full / 16))|dump --po INPUT"
)
for c in "${cases[@]}"; do
  [[ -z ${QDF_LIMITS_ONLY-} || $c == "$QDF_LIMITS_ONLY|"* ]] || continue
  IFS='|' read -r name kind bytes command <<<"$c"
  # shellcheck disable=SC2086
  run_case "$name" "$kind" $((bytes / 2)) $command
  half_seconds=$seconds
  # shellcheck disable=SC2086
  run_case "$name" "$kind" "$bytes" $command
  growth=$(awk -v a="$half_seconds" -v b="$seconds" 'BEGIN { printf "%.2f", (a > 0.05 ? b / a : 0) }')
  echo "$name: ${size}-byte input, ${seconds} s (${half_seconds} s at half size: x${growth}), peak $((peak_kib / 1024)) MiB = ${ratio}x the input, exit $status, $out_bytes bytes out"
  printf '#tsv qdf_%s_peak_over_input\t%s\tx\t<= 4x\t%s\n' "${name//-/_}" "$ratio" \
    "$(awk -v r="$ratio" 'BEGIN { print (r <= 4 ? "met" : "missed") }')"
  printf '#tsv qdf_%s_seconds\t%s\ts\t-\tx%s from half size\n' "${name//-/_}" "$seconds" "$growth"
done
