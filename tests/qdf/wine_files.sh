#!/usr/bin/env bash
# qdf.exe's own files under Wine: a directory named outside the ANSI code
# page, an output that is an input in another case, a write failure, and
# sources saved in Shift_JIS and in UTF-16 read like their UTF-8 twin.
#
#   wine_files.sh QDF_EXE SOURCE WORK_DIR -- WINE_RUN...
#
# WINE_RUN runs a Windows program in the booted prefix (scripts/wine.sh ... run).
set -uo pipefail

qdf=$1 source=$2 work=$3
shift 3
[[ ${1-} == -- ]] || { echo "wine_files.sh: no '--' before the Wine command" >&2; exit 2; }
shift
run=("$@")
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

win() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }

# Runs qdf.exe; sets status and output.
qdf_exe() {
  output=$("${run[@]}" "$qdf" "$@" 2>&1 | tr -d '\r')
  status=${PIPESTATUS[0]}
}

rm -rf "$work"
mkdir -p "$work/数据"
cp "$source" "$work/数据/en.po"
dir=$(win "$work/数据")

# 1. Reading a source and writing the output in a directory named 数据.
qdf_exe build "$dir\\en.po" -o "$dir\\TRAMOLED.QDF" --werror
[[ $status == 0 ]] || fail "build in 数据: got exit $status, expected 0: $output"
[[ -s $work/数据/TRAMOLED.QDF ]] || fail "build in 数据: got no TRAMOLED.QDF"
qdf_exe check "$dir\\TRAMOLED.QDF"
[[ $status == 0 ]] || fail "check in 数据: got exit $status, expected 0: $output"
qdf_exe dump "$dir\\TRAMOLED.QDF" --po -o "$dir\\dump.po"
[[ $status == 0 ]] || fail "dump in 数据: got exit $status, expected 0: $output"
grep -q 'msgctxt "ERMSG_XX"' "$work/数据/dump.po" || fail "dump in 数据: got no ERMSG_XX in dump.po"

# 2. The output names the input in another case: refused, the source whole.
cp "$work/数据/en.po" "$work/before.po"
qdf_exe build "$dir\\en.po" -o "$dir\\EN.PO"
[[ $status == 2 ]] || fail "output EN.PO for en.po: got exit $status, expected 2: $output"
[[ $output == *output-is-input* ]] || fail "output EN.PO for en.po: got \"$output\", expected output-is-input"
cmp -s "$work/数据/en.po" "$work/before.po" || fail "output EN.PO for en.po: got the source changed"

# 3. A write failure (a file-size limit of one block): exit 2, the old file stays.
# SIGXFSZ is ignored (the disposition carries into Wine), so that the write
# fails with EFBIG as on a full disk instead of killing the process.
cp "$work/数据/TRAMOLED.QDF" "$work/old.qdf"
big="$work/数据/big.txt"
for i in $(seq 0 15); do printf 'ERMSG_%02d = %0280d\n' "$i" 0; done >"$big"
echo "ERMSG_XX = other" >>"$big"
output=$( (trap '' XFSZ; ulimit -f 1; "${run[@]}" "$qdf" build "$dir\\big.txt" -o "$dir\\TRAMOLED.QDF") 2>&1 | tr -d '\r')
status=${PIPESTATUS[0]}
[[ $status == 2 ]] || fail "write past the file-size limit: got exit $status, expected 2: $output"
[[ $output == *"TRAMOLED.QDF: error: cannot write"* ]] ||
  fail "write past the file-size limit: got \"$output\", expected it to name the file"
cmp -s "$work/数据/TRAMOLED.QDF" "$work/old.qdf" || fail "write past the file-size limit: got the old file changed"
leftover=$(find "$work/数据" -name '*.qdf-*' | head -1)
[[ -z $leftover ]] || fail "write past the file-size limit: got the temporary file $leftover left"

# 4. A Shift_JIS source whose characters have 0x5C trail bytes (予 ソ 表 能)
# and a UTF-16LE one with a byte-order mark (Notepad's "Unicode") build the
# same file as the UTF-8 twin: the Windows conversion calls decode them.
printf '%s\n' 'msgid ""' 'msgstr ""' '"Content-Type: text/plain; charset=UTF-8\n"' '' \
  'msgctxt "ERMSG_00"' 'msgid "x"' 'msgstr "予定表のソフト機能 \\ \x41"' '' \
  'msgctxt "ERMSG_XX"' 'msgid "y"' 'msgstr "表示できません"' >"$work/数据/utf8.po"
sed 's/charset=UTF-8/charset=Shift_JIS/' "$work/数据/utf8.po" | iconv -f UTF-8 -t CP932 >"$work/数据/sjis.po"
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$work/数据/utf8.po"; } >"$work/数据/utf16.po"
qdf_exe build "$dir\\utf8.po" -o "$dir\\utf8.qdf" --codepage 932 --werror
[[ $status == 0 ]] || fail "build of the UTF-8 twin: got exit $status, expected 0: $output"
for twin in sjis utf16; do
  qdf_exe build "$dir\\$twin.po" -o "$dir\\$twin.qdf" --codepage 932 --werror
  [[ $status == 0 ]] || fail "build of $twin.po: got exit $status, expected 0: $output"
  # All but the file's last 32 bytes, the SHA-256 of the sources, which differ in their encoding.
  cmp -s <(head -c -32 "$work/数据/$twin.qdf") <(head -c -32 "$work/数据/utf8.qdf") ||
    fail "build of $twin.po: got other bytes than from utf8.po, expected the same but the sources' SHA-256"
done

# 6. A read-only target is replaced and stays read-only (Wine keeps the
# attribute as a file without write permission); 7. long output names fit.
cp "$work/数据/utf8.qdf" "$work/数据/ro.qdf"
chmod 0444 "$work/数据/ro.qdf"
qdf_exe build "$dir\\utf8.po" -o "$dir\\ro.qdf" --codepage 932
[[ $status == 0 ]] || fail "build over a read-only target: got exit $status, expected 0: $output"
[[ -w $work/数据/ro.qdf && $(id -u) != 0 ]] && fail "build over a read-only target: got it writable, expected read-only"
[[ $(stat -c %a "$work/数据/ro.qdf") == 444 ]] ||
  fail "build over a read-only target: got mode $(stat -c %a "$work/数据/ro.qdf"), expected 444 (read-only)"
long=$(printf 'n%.0s' $(seq 1 240)).qdf
qdf_exe build "$dir\\utf8.po" -o "$dir\\$long" --codepage 932
[[ $status == 0 && -s $work/数据/$long ]] || fail "an output name of 244 characters: got exit $status: $output"

if [[ $failures -gt 0 ]]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all qdf.exe file checks passed"
