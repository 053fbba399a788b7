#!/usr/bin/env bash
# Checks of the message sources in data/: the template, the translations and
# what qdf makes of them.
#
#   lang.sh headers DATA                  msgfmt -c --check-header on every .po and the .pot
#   lang.sh template DATA WORK            the template equals its derivation from the English
#                                         source; msginit and msgmerge work against it
#   lang.sh translation DATA LANG WORK    LANG.po: complete, in step with the template, and
#                                         its header (language, plural forms, code page, review note)
#   lang.sh build QDF DATA LANG WORK      qdf build with the code page, qdf check clean, and
#                                         dump --po then build gives the same bytes
#   lang.sh expected DATA LANG OUT        writes "KEY HEX" for each text of LANG.po in its code
#                                         page, as iconv converts it (for the test under Wine)
#   lang.sh dist QDF DATA WORK            scripts/langs.sh builds every translation listed in
#                                         languages.txt, and data/ holds no other
#   lang.sh roundtrip QDF DATA WORK       the English changes: qdf template, msgmerge, a fuzzy entry
#                                         that ships English with a warning, msgfmt -c, review, build
#   lang.sh editors QDF DATA WORK         tr.po as Poedit, Weblate and Lokalise save it builds to
#                                         the same texts
#   lang.sh strip IN OUT                  OUT is IN without qdf build's record of the build (the
#                                         chain words it set put back), for the library to load both
#   lang.sh same NATIVE_QDF DATA LANG FILE  the native qdf builds LANG.po to exactly the bytes of FILE
#                                         (qdf.exe's build under Wine)
#   lang.sh sizes DATA                    the longest text of each translation, in bytes of its code page
#
# The languages and their code pages are listed in languages.txt beside this script.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
languages=$here/languages.txt

failures=0
fail() {
  echo "FAIL [$row] $*"
  failures=$((failures + 1))
}
finish() {
  if ((failures)); then
    echo "$failures failed"
    exit 1
  fi
  echo "passed"
  exit 0
}
die() {
  echo "lang.sh: $*" >&2
  exit 2
}

# The number of a code page named as X-Codepage may name it: 1254, cp1254,
# windows-1254, or one of the usual names of the double-byte ones.
codepage_number() {
  local name=${1,,}
  case $name in
    shift_jis | shift-jis | sjis | windows-31j) echo 932 ;;
    gbk | gb2312) echo 936 ;;
    big5) echo 950 ;;
    euc-kr | ks_c_5601-1987 | uhc) echo 949 ;;
    utf-8 | utf8) echo 65001 ;;
    windows-* | cp* | ibm*) name=${name#windows-} && name=${name#cp} && echo "$((10#${name#ibm}))" ;;
    *) echo "$((10#$name))" ;;
  esac
}

# The code page languages.txt gives LANG, or nothing.
table_codepage() { awk -v l="$1" '$1 == l { print $2 }' "$languages"; }

# A header field of a .po file ("" when absent).
header_field() {
  msgcat --no-wrap "$2" 2>/dev/null | sed -n '/^msgid ""$/,/^$/p' |
    sed -n "s/^\"$1: \\(.*\\)\\\\n\"\$/\\1/p" | head -n 1
}

# The entries of a .po file as "KEY<TAB>MSGID<TAB>MSGSTR", one a line, header left out.
entries() {
  # shellcheck disable=SC2016
  msgexec -i "$1" sh -c '[ -z "$MSGEXEC_MSGID" ] || { printf "%s\t%s\t" "$MSGEXEC_MSGCTXT" "$MSGEXEC_MSGID"; cat; echo; }'
}

command=${1-}
[[ -n $command ]] || die "no command (see the top of $0)"
shift

case $command in
  headers)
    [[ $# -eq 1 ]] || die "headers DATA"
    data=$1
    for file in "$data"/*.po "$data"/messages.pot; do
      row=$(basename "$file")
      output=$(msgfmt -c --check-header -o /dev/null "$file" 2>&1)
      status=$?
      if [[ $file == *.pot ]]; then
        # A template keeps the placeholders msginit replaces.
        output=$(grep -v -E "header field '(PO-Revision-Date|Last-Translator|Language-Team|Language)' still has the initial default value" <<<"$output")
      fi
      [[ $status == 0 ]] || fail "msgfmt exit code: got $status, expected 0"
      [[ -z $output ]] || fail "msgfmt output: got '$output', expected none"
    done
    finish
    ;;

  template)
    [[ $# -eq 2 ]] || die "template DATA WORK"
    data=$1
    work=$2
    mkdir -p "$work"
    row=derivation
    if bash "$data/make-template.sh" "$data/messages.en.po" >"$work/derived.pot"; then
      if ! diff -u "$data/messages.pot" "$work/derived.pot"; then
        fail "data/messages.pot differs from what data/make-template.sh derives (above); run it again"
      fi
    else
      fail "data/make-template.sh failed"
    fi
    row=entries
    got=$(entries "$data/messages.pot" | cut -f1,2)
    expected=$(entries "$data/messages.en.po" | cut -f1,2)
    [[ $got == "$expected" ]] ||
      fail "keys and msgids: got the template's lines <, expected messages.en.po's >: $(diff <(echo "$got") <(echo "$expected") | grep '^[<>]')"
    translated=$(entries "$data/messages.pot" | awk -F '\t' '$3 != ""' | wc -l)
    [[ $translated == 0 ]] || fail "msgstr filled in the template: got $translated, expected 0"
    count=$(wc -l <<<"$got")
    [[ $count == 17 ]] || fail "entries: got $count, expected 17"

    row=msginit
    rm -f "$work/new.po"
    if msginit --no-translator -i "$data/messages.pot" -l de_DE -o "$work/new.po" >/dev/null 2>&1; then
      stats=$(msgfmt --statistics -o /dev/null "$work/new.po" 2>&1)
      [[ $stats == "0 translated messages, 17 untranslated messages." ]] ||
        fail "new translation: got '$stats', expected 0 translated, 17 untranslated"
    else
      fail "msginit -i messages.pot failed"
    fi

    row=msgmerge
    # An old translation that lacks one entry and holds one the template no longer has.
    msgattrib --no-wrap -o "$work/old.po" "$data/de.po" &&
      sed -i -e '/^msgctxt "ERMSG_15"$/,/^$/d' -e 's/^msgctxt "ERMSG_XX"$/msgctxt "ERMSG_YY"/' "$work/old.po"
    if msgmerge -q --no-fuzzy-matching -o "$work/merged.po" "$work/old.po" "$data/messages.pot"; then
      stats=$(msgfmt --statistics -o /dev/null "$work/merged.po" 2>&1)
      [[ $stats == "15 translated messages, 2 untranslated messages." ]] ||
        fail "merged translation: got '$stats', expected 15 translated, 2 untranslated"
      obsolete=$(msgattrib --only-obsolete "$work/merged.po" | grep -c '^#~ msgctxt')
      [[ $obsolete == 1 ]] || fail "obsolete entries after the merge: got $obsolete, expected 1 (ERMSG_YY)"
    else
      fail "msgmerge against messages.pot failed"
    fi
    finish
    ;;

  translation)
    [[ $# -eq 3 ]] || die "translation DATA LANG WORK"
    data=$1
    lang=$2
    work=$3
    po=$data/$lang.po
    row=$lang
    mkdir -p "$work"
    [[ -f $po ]] || die "no $po"
    codepage=$(table_codepage "$lang")
    [[ -n $codepage ]] || die "$lang is not in $languages"

    got=$(header_field Language "$po")
    [[ $got == "$lang" ]] || fail "Language: got '$got', expected '$lang'"
    got=$(header_field X-Codepage "$po")
    [[ -n $got && $(codepage_number "$got") == "$codepage" ]] || fail "X-Codepage: got '$got', expected '$codepage'"
    got=$(header_field Content-Type "$po")
    [[ $got == "text/plain; charset=UTF-8" ]] || fail "Content-Type: got '$got', expected charset=UTF-8"
    # The plural forms gettext itself knows for the language.
    rm -f "$work/$lang.init.po"
    msginit --no-translator -i "$data/messages.pot" -l "$lang" -o "$work/$lang.init.po" >/dev/null 2>&1 ||
      fail "msginit -l $lang failed"
    expected=$(header_field Plural-Forms "$work/$lang.init.po")
    [[ -n $expected ]] || expected=$(awk -v l="$lang" '$1 == l { $1 = $2 = $3 = ""; sub(/^ +/, ""); print }' "$languages")
    got=$(header_field Plural-Forms "$po")
    [[ -n $expected && $got == "$expected" ]] || fail "Plural-Forms: got '$got', expected gettext's '$expected'"
    grep -q '^# .*review by a native speaker' "$po" ||
      fail "translator comment: got none saying the translation wants review by a native speaker, expected one"
    if ! iconv -f UTF-8 -t UTF-8 "$po" >/dev/null 2>&1; then fail "file encoding: got invalid UTF-8, expected UTF-8"; fi

    # Every entry of the template, translated, with the template's msgid.
    got=$(entries "$po" | cut -f1,2)
    expected=$(entries "$data/messages.pot" | cut -f1,2)
    [[ $got == "$expected" ]] ||
      fail "keys and msgids: got $lang.po's lines <, expected the template's >: $(diff <(echo "$got") <(echo "$expected") | grep '^[<>]')"
    stats=$(msgfmt --statistics -o /dev/null "$po" 2>&1)
    [[ $stats == "17 translated messages." ]] || fail "msgfmt --statistics: got '$stats', expected 17 translated messages."
    [[ -z $(msgattrib --only-obsolete "$po") ]] || fail "obsolete entries: got some, expected none"
    msgcmp "$po" "$data/messages.pot" 2>"$work/$lang.msgcmp" ||
      fail "msgcmp against the template: got '$(cat "$work/$lang.msgcmp")', expected agreement"

    # Each text fits the code page, under 290 bytes, and ends as the English does.
    while IFS=$'\t' read -r key msgid msgstr; do
      bytes=$(printf '%s' "$msgstr" | iconv -f UTF-8 -t "CP$codepage" 2>/dev/null | wc -c)
      if ! printf '%s' "$msgstr" | iconv -f UTF-8 -t "CP$codepage" >/dev/null 2>&1; then
        fail "$key in code page $codepage: got a character iconv cannot convert, expected none"
      elif ((bytes >= 290)); then
        fail "$key length in code page $codepage: got $bytes bytes, expected under 290"
      fi
      # Right-to-left texts are stored in logical order, the order they are
      # read in: the full stop comes last, as in the English, and the host's
      # own bidirectional layout puts it at the left.
      if [[ $lang == he || $lang == ar ]] && [[ $msgstr != *. || $msgstr == .* ]]; then
        fail "$key: got '$msgstr', expected logical order (first letter first, the full stop last)"
      fi
      [[ $msgstr == "${msgstr#[[:space:]]}" && $msgstr == "${msgstr%[[:space:]]}" ]] ||
        fail "$key: got spaces around '$msgstr', expected none"
      # The same placeholders as the English text (printf conversions; there are none today).
      got=$(grep -o '%[-+ #0-9.]*[a-zA-Z%]' <<<"$msgstr" | sort | tr '\n' ' ')
      expected=$(grep -o '%[-+ #0-9.]*[a-zA-Z%]' <<<"$msgid" | sort | tr '\n' ' ')
      [[ $got == "$expected" ]] || fail "$key placeholders: got '$got', expected '$expected'"
    done < <(entries "$po")
    finish
    ;;

  build)
    [[ $# -eq 4 ]] || die "build QDF DATA LANG WORK"
    qdf=$1
    data=$2
    lang=$3
    work=$4
    po=$data/$lang.po
    row=$lang
    mkdir -p "$work"
    codepage=$(header_field X-Codepage "$po")
    [[ -n $codepage ]] || die "no X-Codepage in $po"
    codepage=$(codepage_number "$codepage")
    qdf_file=$work/$lang.QDF
    rm -f "$qdf_file" "$work/$lang.dump.po" "$work/$lang.again.QDF"

    "$qdf" build "$po" --codepage "$codepage" -o "$qdf_file" >"$work/$lang.build.log" 2>&1
    status=$?
    [[ $status == 0 ]] || fail "qdf build --codepage $codepage exit code: got $status, expected 0: $(cat "$work/$lang.build.log")"
    [[ -s $qdf_file ]] || { fail "qdf build wrote no $qdf_file"; finish; }
    for options in "" "--codepage $codepage"; do
      # shellcheck disable=SC2086
      "$qdf" check "$qdf_file" $options >"$work/$lang.check.log" 2>&1
      status=$?
      [[ $status == 0 ]] || fail "qdf check $options exit code: got $status, expected 0: $(cat "$work/$lang.check.log")"
    done

    # Back to a source and built again: the same bytes. The template gives the
    # dump its msgids where qdf knows how.
    template=()
    if "$qdf" --help 2>&1 | grep -q -- '--template'; then
      template=(--template "$data/messages.pot")
    fi
    "$qdf" dump "$qdf_file" --po --codepage "$codepage" "${template[@]}" -o "$work/$lang.dump.po" \
      >"$work/$lang.dump.log" 2>&1
    status=$?
    [[ $status == 0 ]] || fail "qdf dump --po --codepage $codepage exit code: got $status, expected 0: $(cat "$work/$lang.dump.log")"
    "$qdf" build "$work/$lang.dump.po" --codepage "$codepage" -o "$work/$lang.again.QDF" \
      >"$work/$lang.again.log" 2>&1
    status=$?
    [[ $status == 0 ]] || fail "qdf build of the dump exit code: got $status, expected 0: $(cat "$work/$lang.again.log")"
    # All but the sources' SHA-256, the file's last 32 bytes: the dump is another source.
    cmp -s <(head -c -32 "$qdf_file") <(head -c -32 "$work/$lang.again.QDF") ||
      fail "dump then build: got bytes differing from the first build ($(cmp "$qdf_file" "$work/$lang.again.QDF" 2>&1)), expected the same but the sources' SHA-256"
    # The dump holds the texts themselves, decoded, not escaped bytes.
    got=$(entries "$work/$lang.dump.po" | cut -f1,3)
    expected=$(entries "$po" | cut -f1,3)
    [[ $got == "$expected" ]] ||
      fail "dumped texts: got the dump's lines <, expected $lang.po's >: $(diff <(echo "$got") <(echo "$expected") | grep '^[<>]')"
    if ((${#template[@]})); then
      # With the template, each msgid is the English again, so msgmerge keeps every entry.
      got=$(entries "$work/$lang.dump.po" | cut -f1,2)
      expected=$(entries "$data/messages.pot" | cut -f1,2)
      [[ $got == "$expected" ]] ||
        fail "msgids of the dump with --template: got the dump's lines <, expected the template's >: $(diff <(echo "$got") <(echo "$expected") | grep '^[<>]')"
    fi
    finish
    ;;

  expected)
    [[ $# -eq 3 ]] || die "expected DATA LANG OUT"
    data=$1
    lang=$2
    out=$3
    po=$data/$lang.po
    row=$lang
    codepage=$(header_field X-Codepage "$po")
    [[ -n $codepage ]] || die "no X-Codepage in $po"
    codepage=$(codepage_number "$codepage")
    : >"$out"
    while IFS=$'\t' read -r key _ msgstr; do
      hex=$(printf '%s' "$msgstr" | iconv -f UTF-8 -t "CP$codepage" | od -An -v -tx1 | tr -d ' \n')
      [[ -n $hex ]] || fail "$key: got no bytes from iconv -t CP$codepage, expected the text"
      printf '%s %s\n' "$key" "$hex" >>"$out"
    done < <(entries "$po")
    lines=$(wc -l <"$out")
    [[ $lines == 17 ]] || fail "texts written to $out: got $lines, expected 17"
    finish
    ;;

  dist)
    [[ $# -eq 3 ]] || die "dist QDF DATA WORK"
    qdf=$1
    data=$2
    work=$3
    row=langs.sh
    rm -rf "$work/dist"
    mkdir -p "$work"
    bash "$here/../../scripts/langs.sh" --werror "$work/dist" "$qdf" >"$work/langs.out" 2>&1 ||
      fail "exit code: got $?, expected 0: $(cat "$work/langs.out")"
    for lang in $(awk '!/^#/ && NF { print $1 }' "$languages"); do
      grep -q "^$lang .*(17 translated messages, 0 fuzzy translations, 0 untranslated messages)$" "$work/langs.out" ||
        fail "statistics of $lang: got '$(grep "^$lang " "$work/langs.out")', expected 17 translated, 0 fuzzy, 0 untranslated"
    done

    # A copy of the tree whose one translation has a fuzzy and an untranslated
    # entry: the English text ships with a warning, and --werror refuses it.
    row=langs.sh-fuzzy
    rm -rf "$work/tree"
    mkdir -p "$work/tree/scripts" "$work/tree/data"
    cp "$here/../../scripts/langs.sh" "$work/tree/scripts/"
    sed -e '0,/^msgctxt "ERMSG_03"$/s//#, fuzzy\n&/' -e '/^msgctxt "ERMSG_04"$/,/^$/s/^msgstr ".*"$/msgstr ""/' \
      "$data/de.po" >"$work/tree/data/de.po"
    bash "$work/tree/scripts/langs.sh" "$work/tree/dist" "$qdf" >"$work/fuzzy.out" 2>&1 ||
      fail "without --werror: got exit code $?, expected 0: $(cat "$work/fuzzy.out")"
    grep -q '(15 translated messages, 1 fuzzy translations, 1 untranslated messages)' "$work/fuzzy.out" ||
      fail "statistics: got '$(cat "$work/fuzzy.out")', expected 15 translated, 1 fuzzy, 1 untranslated"
    grep -q 'entry "ERMSG_03" is fuzzy: its msgid, the English text, stands in' "$work/fuzzy.out" ||
      fail "fuzzy warning: got '$(cat "$work/fuzzy.out")', expected one naming ERMSG_03"
    if bash "$work/tree/scripts/langs.sh" --werror "$work/tree/dist2" "$qdf" >"$work/fuzzy-werror.out" 2>&1; then
      fail "with --werror: got exit code 0, expected a failure for the fuzzy and untranslated entries"
    fi
    row=langs.sh
    listed=$(awk '!/^#/ && NF { print $1 }' "$languages" | sort)
    shipped=$(find "$data" -maxdepth 1 -name '*.po' ! -name messages.en.po -printf '%f\n' | sed 's/\.po$//' | sort)
    built=$(find "$work/dist/lang" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' 2>/dev/null | sort)
    [[ $shipped == "$listed" ]] ||
      fail "translations in data/: got '$(tr '\n' ' ' <<<"$shipped")', expected those of languages.txt '$(tr '\n' ' ' <<<"$listed")'"
    [[ $built == "$listed" ]] ||
      fail "directories under lang/: got '$(tr '\n' ' ' <<<"$built")', expected '$(tr '\n' ' ' <<<"$listed")'"
    for lang in $listed; do
      "$qdf" check "$work/dist/lang/$lang/TRAMOLED.QDF" --quiet >/dev/null 2>&1 ||
        fail "qdf check of lang/$lang/TRAMOLED.QDF: got exit code $?, expected 0"
    done
    finish
    ;;

  roundtrip)
    [[ $# -eq 3 ]] || die "roundtrip QDF DATA WORK"
    qdf=$1
    data=$2
    work=$3
    rm -rf "$work"
    mkdir -p "$work"
    row=msginit
    msginit --no-translator -i "$data/messages.pot" -l tr_TR -o "$work/tr.po" >/dev/null 2>&1 ||
      fail "msginit --no-translator: got a failure, expected a new translation"
    # The translator's work: the shipped texts, by key, into the new file.
    msgmerge -q --no-fuzzy-matching -o "$work/tr.po" "$data/tr.po" "$work/tr.po" 2>/dev/null ||
      fail "filling the new translation failed"
    row=english-changes
    sed 's/^msgstr "The settings file could not be opened."$/msgstr "The settings file could not be opened for reading."/' \
      "$data/messages.en.po" >"$work/messages.en.po"
    "$qdf" template "$work/messages.en.po" -o "$work/messages.pot" >"$work/template.log" 2>&1 ||
      fail "qdf template: got exit code $?, expected 0: $(cat "$work/template.log")"
    row=msgmerge
    msgmerge -q -U --backup=off "$work/tr.po" "$work/messages.pot" || fail "msgmerge -U failed"
    stats=$(msgfmt -c --check-header --statistics -o /dev/null "$work/tr.po" 2>&1)
    [[ $stats == "16 translated messages, 1 fuzzy translation." ]] ||
      fail "msgfmt -c after the merge: got '$stats', expected 16 translated, 1 fuzzy"
    row=build-fuzzy
    "$qdf" build "$work/tr.po" -o "$work/tr.qdf" --statistics >"$work/build.log" 2>&1 ||
      fail "qdf build with a fuzzy entry: got exit code $?, expected 0: $(cat "$work/build.log")"
    grep -q 'entry "ERMSG_05" is fuzzy: its msgid, the English text, stands in' "$work/build.log" ||
      fail "fuzzy warning: got '$(cat "$work/build.log")', expected one naming ERMSG_05"
    grep -q '16 translated messages, 1 fuzzy translations, 0 untranslated messages.' "$work/build.log" ||
      fail "statistics: got '$(cat "$work/build.log")', expected 16 translated, 1 fuzzy"
    got=$("$qdf" show "$work/tr.qdf" 5 2>/dev/null)
    [[ $got == '5: "The settings file could not be opened for reading."  (its own text, ERMSG_05)' ]] ||
      fail "code 5 with the entry fuzzy: got '$got', expected the new English text"
    if "$qdf" build "$work/tr.po" -o "$work/tr-werror.qdf" --werror >/dev/null 2>&1; then
      fail "qdf build --werror with a fuzzy entry: got exit code 0, expected a failure"
    fi
    row=reviewed
    msgattrib --clear-fuzzy -o "$work/tr.po" "$work/tr.po" || fail "msgattrib --clear-fuzzy failed"
    "$qdf" build "$work/tr.po" -o "$work/tr.qdf" --werror >"$work/build.log" 2>&1 ||
      fail "qdf build --werror after the review: got exit code $?, expected 0: $(cat "$work/build.log")"
    got=$("$qdf" show "$work/tr.qdf" 5 2>/dev/null)
    [[ $got == '5: "Ayarlar dosyası açılamadı."  (its own text, ERMSG_05)' ]] ||
      fail "code 5 after the review: got '$got', expected the translation"
    finish
    ;;

  editors)
    [[ $# -eq 3 ]] || die "editors QDF DATA WORK"
    qdf=$1
    data=$2
    work=$3
    rm -rf "$work"
    mkdir -p "$work"
    "$qdf" build "$data/tr.po" -o "$work/reference.qdf" >/dev/null 2>&1 || die "the reference build failed"
    "$qdf" show "$work/reference.qdf" >"$work/reference.txt" 2>/dev/null
    # Poedit: lines wrapped at 79 columns, source references, its own header fields.
    msgcat --width=79 "$data/tr.po" |
      sed -e 's/^"X-Codepage: 1254\\n"$/"X-Generator: Poedit 3.4.2\\n"\n"X-Poedit-SourceCharset: UTF-8\\n"\n"X-Codepage: 1254\\n"/' \
        -e 's/^msgctxt "\(ERMSG_..\)"$/#: src\/messages.c:12\nmsgctxt "\1"/' >"$work/poedit.po"
    # Weblate: wrapped at 77, a team URL, fields in its order, the code page by name.
    msgcat --width=77 "$data/tr.po" |
      sed -e 's/^"Language-Team: none\\n"$/"Language-Team: Turkish <https:\/\/hosted.weblate.org\/projects\/tramole\/messages\/tr\/>\\n"/' \
        -e 's/^"X-Codepage: 1254\\n"$/"X-Generator: Weblate 5.4\\n"\n"X-Codepage: windows-1254\\n"/' >"$work/weblate.po"
    # Lokalise: a byte-order mark, CRLF line ends, entries in reverse order, no newline at the end.
    python3 - "$data/tr.po" "$work/lokalise.po" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-8").read().strip("\n")
blocks = text.split("\n\n")
header, entries = blocks[0], blocks[1:]
header = header.replace('"X-Codepage: 1254\\n"', '"X-Generator: lokalise.com\\n"\n"X-Codepage: cp1254\\n"')
out = "\n\n".join([header] + entries[::-1]).replace("\n", "\r\n")
open(sys.argv[2], "wb").write(out.encode("utf-8"))
PY
    for editor in poedit weblate lokalise; do
      row=$editor
      msgfmt -c -o /dev/null "$work/$editor.po" 2>"$work/$editor.msgfmt" ||
        fail "msgfmt -c: got '$(cat "$work/$editor.msgfmt")', expected the file to pass"
      "$qdf" build "$work/$editor.po" -o "$work/$editor.qdf" --werror >"$work/$editor.log" 2>&1 ||
        fail "qdf build --werror: got exit code $?, expected 0: $(cat "$work/$editor.log")"
      "$qdf" show "$work/$editor.qdf" >"$work/$editor.txt" 2>/dev/null
      cmp -s "$work/$editor.txt" "$work/reference.txt" ||
        fail "texts: got $(diff "$work/$editor.txt" "$work/reference.txt" | head -3), expected data/tr.po's"
    done
    finish
    ;;

  strip)
    [[ $# -eq 2 ]] || die "strip IN OUT"
    row=strip
    python3 - "$1" "$2" <<'PY' || fail "$1 holds no record of the build to strip"
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
# The message section's entry at 8 leads to the record's entry; the file
# without it ends there, and its chain words are the plain layout's: 72.
entry = struct.unpack_from("<I", data, 8 + 48)[0]
if data[entry:entry + 13] != b"NALBI_QdfMeta":
    sys.exit(1)
plain = data[:entry]
struct.pack_into("<I", plain, 4, 72)
struct.pack_into("<I", plain, 8 + 48, 72)
open(sys.argv[2], "wb").write(plain)
PY
    finish
    ;;

  same)
    [[ $# -eq 4 ]] || die "same NATIVE_QDF DATA LANG FILE"
    native=$1
    data=$2
    lang=$3
    file=$4
    row=$lang
    if [[ ! -x $native ]]; then
      echo "no native qdf at $native: build the native preset first"
      exit 77
    fi
    "$native" build "$data/$lang.po" -o "$file.native" >"$file.native.log" 2>&1 ||
      fail "native qdf build: got exit code $?, expected 0: $(cat "$file.native.log")"
    cmp "$file.native" "$file" || fail "bytes: got the native build differing from qdf.exe's, expected the same"
    finish
    ;;

  sizes)
    [[ $# -eq 1 ]] || die "sizes DATA"
    data=$1
    while read -r lang codepage _; do
      [[ -z $lang || $lang == '#'* ]] && continue
      largest=0
      largest_key=
      while IFS=$'\t' read -r key _ msgstr; do
        bytes=$(printf '%s' "$msgstr" | iconv -f UTF-8 -t "CP$codepage" | wc -c)
        ((bytes > largest)) && { largest=$bytes; largest_key=$key; }
      done < <(entries "$data/$lang.po")
      printf '%-6s CP%-5s %3d bytes (%s)\n' "$lang" "$codepage" "$largest" "$largest_key"
    done <"$languages"
    ;;

  *)
    die "unknown command '$command'"
    ;;
esac
