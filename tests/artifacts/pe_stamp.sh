#!/usr/bin/env bash
# scripts/pe_file.py stamp on a copy of a real binary: the TimeDateStamp it
# writes is not 0 and a second stamp changes nothing; a CheckSum that was
# set is computed again, as osslsigncode computes it (a signed copy carries
# one; its signature breaks with the new stamp, its checksum must not).
#
#   pe_stamp.sh FILE
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL [$1] $2"
  failed=1
}
stamp_of() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); p=struct.unpack_from("<I",d,0x3C)[0]; print("%08X" % struct.unpack_from("<I",d,p+8)[0])' "$1"; }

cp "$1" "$work/plain"
python3 "$root/scripts/pe_file.py" stamp "$work/plain" >/dev/null
[[ $(stamp_of "$work/plain") != 00000000 ]] || fail "plain" "TimeDateStamp: got 0, expected a hash of the content"
cp "$work/plain" "$work/again"
python3 "$root/scripts/pe_file.py" stamp "$work/again" >/dev/null
cmp -s "$work/plain" "$work/again" || fail "stamped twice" "bytes: got a change, expected the same file"

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=TRAMOLE throwaway stamp test" 2>/dev/null
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -in "$1" -out "$work/signed" >/dev/null
python3 "$root/scripts/pe_file.py" stamp "$work/signed" >/dev/null
report=$(osslsigncode verify -in "$work/signed" 2>&1 || true)
if grep -q "invalid PE checksum" <<<"$report"; then
  fail "signed copy" "CheckSum: got $(grep -i 'checksum' <<<"$report" | tr '\n' ' '), expected the computed one"
fi
grep -q "PE checksum" <<<"$report" || fail "signed copy" "osslsigncode: got no PE checksum line, expected one"
[[ $failed == 1 ]] || echo "ok: $(basename "$1"): stamp $(stamp_of "$work/plain"), stable, CheckSum computed as osslsigncode does"
exit $failed
