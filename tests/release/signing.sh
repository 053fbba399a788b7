#!/usr/bin/env bash
# Signs copies of the release packages (x64 and, when built, ARM64) and checks the result: with a
# throwaway self-signed certificate as PEM files and as a password-protected
# PKCS#12 file, and with a key made inside a SoftHSM2 token (PKCS#11), whose
# PIN reaches sign.sh through a pipe. For each: osslsigncode verify passes
# on every PE file, the checksums inside and beside the zip hold, the
# symbols still match the signed binaries, and the signed library and host
# still work under Wine. The token's signatures carry time stamps of a local
# time-stamp server, reached after two servers that fail.
# Then the failures: no certificate leaves the package untouched; a wrong
# PIN, or no time-stamp server answering, fails and leaves it untouched; a
# sign.sh killed with SIGKILL leaves the PIN in no file.
#
#   signing.sh DIST BUILD_DIR     (the package of scripts/package.sh and its build)
#
# The token lives in BUILD_DIR/signing-softhsm (its own SOFTHSM2_CONF); no
# test contacts a server outside this machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
failed=0
fail() {
  echo "FAIL [$1] $2"
  failed=1
}

zip=$(ls "$dist"/tramolew-*-win-x64.zip)
name=$(basename "$zip" .zip)
# The ARM64 package, when the release has one, is signed by the same run.
arm_name=
arm_zip=$(ls "$dist"/tramolew-*-win-arm64.zip 2>/dev/null || true)
[[ -n $arm_zip ]] && arm_name=$(basename "$arm_zip" .zip)
work=$(mktemp -d)
wine_sh=(bash "$root/scripts/wine.sh" "$build/signing-prefix")
tsa_pid=
cleanup() {
  [[ -n $tsa_pid ]] && kill "$tsa_pid" 2>/dev/null
  "${wine_sh[@]}" down >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
sign=(bash "$root/scripts/sign.sh")

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=TRAMOLE throwaway test signer" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/signer.p12" \
  -passout pass:throwaway 2>/dev/null

# The token: a fresh SoftHSM2 store, a key pair made inside it, and a
# self-signed code-signing certificate for that key stored beside it. The
# PIN is new each run, so that finding it in a file means a leak.
softhsm=$build/signing-softhsm
rm -rf "$softhsm"
mkdir -p "$softhsm/tokens"
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$softhsm" \
  >"$softhsm/softhsm2.conf"
export SOFTHSM2_CONF=$softhsm/softhsm2.conf
module=$(ls /usr/lib/softhsm/libsofthsm2.so /usr/lib/*/softhsm/libsofthsm2.so 2>/dev/null | head -n 1)
[[ -n $module ]] || { echo "FAIL [token] got no libsofthsm2.so, expected softhsm2 installed by scripts/deps.sh"; exit 1; }
pin=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
token=tramole-signing-test
softhsm2-util --init-token --free --label "$token" --so-pin "so-$pin" --pin "$pin" >/dev/null
p11=(pkcs11-tool --module "$module" --token-label "$token" --login --pin "$pin")
"${p11[@]}" --keypairgen --key-type rsa:2048 --id 01 --label signer >/dev/null 2>&1
openssl req -new -x509 -days 2 -subj "/CN=TRAMOLE token test signer" -addext "extendedKeyUsage=codeSigning" \
  -engine pkcs11 -keyform engine -key "pkcs11:token=$token;id=%01;type=private;pin-value=$pin" \
  -out "$work/token-cert.pem" 2>/dev/null
openssl x509 -in "$work/token-cert.pem" -outform DER -out "$work/token-cert.der"
"${p11[@]}" --write-object "$work/token-cert.der" --type cert --id 01 --label signer >/dev/null 2>&1
"${p11[@]}" --list-objects 2>/dev/null | grep -q 'Certificate Object' ||
  fail "token" "got no certificate on the token, expected the one just written"

# The local time-stamp server.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/tsa.key" -out "$work/tsa.pem" -days 2 \
  -subj "/CN=TRAMOLE test time-stamp authority" -addext "extendedKeyUsage=critical,timeStamping" 2>/dev/null
printf '%s\n' '[ tsa ]' 'default_tsa = tsa_config' '[ tsa_config ]' "serial = $work/tsa.serial" \
  'crypto_device = builtin' 'default_policy = 1.2.3.4.1' 'other_policies = 1.2.3.4.2' 'digests = sha256' \
  'signer_digest = sha256' 'accuracy = secs:1' 'ordering = yes' 'tsa_name = no' 'ess_cert_id_chain = no' \
  'ess_cert_id_alg = sha256' >"$work/tsa.cnf"
echo 01 >"$work/tsa.serial"
coproc tsa { exec python3 "$root/tests/release/tsa_server.py" "$work"; }
tsa_pid=$tsa_PID
read -r port <&"${tsa[0]}"
tsa_url=http://127.0.0.1:$port
closed_url=http://127.0.0.1:9/  # the discard port: nothing listens there
tsa_hits() { python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1]).read().decode(), end="")' \
  "$tsa_url/hits"; }

copy() {
  rm -rf "$work/$1"
  mkdir -p "$work/$1"
  cp "$dist/$name.zip" "$dist/$name-symbols.zip" "$work/$1/"
  [[ -z $arm_name ]] || cp "$dist/$arm_name.zip" "$dist/$arm_name-symbols.zip" "$work/$1/"
}
# Both packages' hashes, to tell that neither changed.
packages_hash() { cat "$1/$name.zip" ${arm_name:+"$1/$arm_name.zip"} | sha256sum; }

# No certificate: nothing changes.
copy unsigned
before=$(sha256sum <"$work/unsigned/$name.zip")
before_all=$(packages_hash "$work/unsigned")
out=$(env -u TRAMOLE_SIGN_PKCS12 -u TRAMOLE_SIGN_CERT -u TRAMOLE_SIGN_KEY -u TRAMOLE_SIGN_PKCS11_MODULE \
  -u TRAMOLE_SIGN_PKCS11_KEY "${sign[@]}" "$work/unsigned")
grep -q "nothing signed" <<<"$out" || fail "no certificate" "got '$out', expected it to say nothing was signed"
[[ $(packages_hash "$work/unsigned") == "$before_all" ]] ||
  fail "no certificate" "got a changed zip, expected the packages untouched"

copy pem
TRAMOLE_SIGN_CERT=$work/cert.pem TRAMOLE_SIGN_KEY=$work/key.pem "${sign[@]}" "$work/pem" >/dev/null
copy pkcs12
TRAMOLE_SIGN_PKCS12=$work/signer.p12 TRAMOLE_SIGN_PASSWORD=throwaway "${sign[@]}" "$work/pkcs12" >/dev/null
# The token's key by its id, the PIN on descriptor 3 from a pipe, and three
# time-stamp servers: one that refuses connections, one that answers 500,
# and one that works.
copy pkcs11
"${sign[@]}" --pkcs11-module "$module" --pkcs11-key 01 --password-fd 3 \
  --timestamp-url "$closed_url" --timestamp-url "$tsa_url/broken" --timestamp-url "$tsa_url/" \
  "$work/pkcs11" 3< <(printf '%s\n' "$pin") >"$work/pkcs11.log" 2>&1 ||
  fail "pkcs11" "sign.sh: got '$(tail -n 3 "$work/pkcs11.log" | tr '\n' ' ')', expected success"
warnings=$(grep -c 'warning: time-stamp server' "$work/pkcs11.log" || true)
[[ $warnings == 2 ]] ||
  fail "pkcs11 time stamps" "got $warnings warnings about failed servers, expected 2 (both failing servers once, for the first file)"
for url in "$closed_url" "$tsa_url/broken"; do
  grep -q "warning: time-stamp server $url failed for bin/" "$work/pkcs11.log" ||
    fail "pkcs11 time stamps" "got no warning naming $url, expected one"
done
hits=$(tsa_hits)
stamps=3
[[ -z $arm_name ]] || stamps=6  # three PE files in each package
[[ $hits == "/ $stamps"$'\n/broken 1' ]] ||
  fail "pkcs11 time stamps" "server hits: got '$(tr '\n' ',' <<<"$hits")', expected '/ $stamps,/broken 1' (the broken one tried once, then last)"

# One signed package: the checksums beside and inside it hold, every PE
# file verifies with the signer's certificate (and a time stamp from the
# token's run), and the symbols still match the signed binaries.
verify_package() {  # form dir package-name ca signer
  local form=$1 dir=$2 pkg=$3 ca=$4 signer=$5 tree=$2/$3 pe_files=0 file rel subject
  (cd "$dir" && sha256sum -c --quiet "$pkg.zip.sha256" && sha256sum -c --quiet SHA256SUMS) ||
    fail "$form $pkg" "checksums beside the signed zip: got a mismatch, expected all to hold"
  mkdir "$tree" "$tree-symbols"
  (cd "$tree" && unzip -q "../$pkg.zip" && sha256sum -c --quiet SHA256SUMS) ||
    fail "$form $pkg" "SHA256SUMS inside: got a mismatch, expected every file to match"
  (cd "$tree-symbols" && unzip -q "../$pkg-symbols.zip")
  while IFS= read -r -d '' file; do
    [[ $(head -c 2 "$file" | od -An -tx1 | tr -d ' \n') == 4d5a ]] || continue  # "MZ": a PE file
    pe_files=$((pe_files + 1))
    rel=${file#"$tree/"}
    osslsigncode verify -CAfile "$ca" -TSA-CAfile "$work/tsa.pem" -in "$file" >"$dir/verify.log" 2>&1 ||
      fail "$form $pkg $rel" "osslsigncode verify: got '$(grep -m1 -i -E 'fail|error' "$dir/verify.log")', expected success"
    subject=$(grep -m1 'Subject:' "$dir/verify.log" | sed 's/.*Subject: //')
    [[ $subject == "$signer" ]] || fail "$form $pkg $rel" "signer: got '$subject', expected '$signer'"
    if [[ $form == pkcs11 ]]; then
      grep -q 'Timestamp Server Signature verification: ok' "$dir/verify.log" ||
        fail "$form $pkg $rel" "time stamp: got '$(grep -m1 -i timestamp "$dir/verify.log")', expected a verified time stamp"
    fi
  done < <(find "$tree" -type f -print0)
  [[ $pe_files == 3 ]] || fail "$form $pkg" "PE files: got $pe_files, expected 3"
  python3 "$root/tests/release/symbol_path.py" check "$tree-symbols" "$tree/bin" >"$dir/match.log" ||
    fail "$form $pkg" "symbols of the signed binaries: got $(grep FAIL "$dir/match.log" | tr '\n' ' ')expected a match"
}

"${wine_sh[@]}" up >/dev/null
for form in pem pkcs12 pkcs11; do
  dir=$work/$form
  ca=$work/cert.pem
  signer="/CN=TRAMOLE throwaway test signer"
  if [[ $form == pkcs11 ]]; then
    ca=$work/token-cert.pem
    signer="/CN=TRAMOLE token test signer"
  fi
  [[ $(sha256sum <"$dir/$name.zip") != "$before" ]] || fail "$form" "zip: got the unsigned bytes, expected a new zip"
  verify_package "$form" "$dir" "$name" "$ca" "$signer"
  [[ -z $arm_name ]] || verify_package "$form" "$dir" "$arm_name" "$ca" "$signer"

  # The signed host and library, with the English messages beside them.
  cp "$dir/$name/share/tramolew/lang/en/TRAMOLED.QDF" "$dir/$name/bin/"
  host=$dir/$name/bin/tramole-host.exe
  listing=$("${wine_sh[@]}" run "$host" list | tr -d '\r') || fail "$form" "signed tramole-host.exe list: got a failure"
  grep -q '^          0  "The operation could not be completed."$' <<<"$listing" ||
    fail "$form" "signed host list: got '$(head -n 3 <<<"$listing" | tr '\n' '|')', expected code 0's English text"
  version=$("${wine_sh[@]}" run "$host" --version | tr -d '\r') || fail "$form" "signed tramole-host.exe --version"
  grep -q "^TRAMOLEW.dll [0-9.]* (.*TRAMOLEW.dll)$" <<<"$version" ||
    fail "$form" "signed host --version: got '$version', expected the signed library's version"
  [[ $failed == 0 ]] && echo "ok: $form-signed package${arm_name:+s (x64 and ARM64)}: every PE file verifies, checksums and symbols hold, the x64 one runs under Wine"
done

# Failures with the token: sign.sh fails, says why, and leaves the package as it was.
# name | PIN | time-stamp URLs | what sign.sh must say
cases=(
  "wrong PIN|wrong-$pin|$tsa_url/|signing bin/"
  "no time-stamp server answers|$pin|$closed_url $tsa_url/broken|no time-stamp server answered for bin/"
)
for row in "${cases[@]}"; do
  IFS='|' read -r case_name case_pin urls expected <<<"$row"
  copy failure
  if TRAMOLE_SIGN_PKCS11_MODULE=$module TRAMOLE_SIGN_PKCS11_KEY="pkcs11:token=$token;object=signer;type=private" \
    TRAMOLE_SIGN_TIMESTAMP_URL=$urls "${sign[@]}" --password-fd 3 "$work/failure" 3< <(printf '%s\n' "$case_pin") \
    >"$work/failure.log" 2>&1; then
    fail "$case_name" "sign.sh: got success, expected a failure"
  fi
  grep -q "$expected" "$work/failure.log" ||
    fail "$case_name" "got '$(grep -m1 'sign.sh:' "$work/failure.log")', expected a message with '$expected'"
  [[ $(packages_hash "$work/failure") == "$before_all" ]] ||
    fail "$case_name" "got a changed zip, expected the packages untouched"
done

# Arguments sign.sh refuses before it touches anything.
# name | arguments (split at spaces) | what sign.sh must say
cases=(
  "unknown option|--bogus|unknown option '--bogus'"
  "option without its value|--pkcs11-module|--pkcs11-module needs a value"
  "two keys|--pkcs12 $work/signer.p12 --pkcs11-module $module --pkcs11-key 01|more than one key given"
  "key id that is not hex|--pkcs11-module $module --pkcs11-key zz|'zz' is neither a pkcs11: URI nor a key id in hex"
  "module without a key|--pkcs11-module $module|no key on the token"
  "certificate without a key|--cert $work/cert.pem|a certificate '$work/cert.pem' but no key"
  "password descriptor not open|--pkcs12 $work/signer.p12 --password-fd 7|descriptor 7 is not open"
)
for row in "${cases[@]}"; do
  IFS='|' read -r case_name arguments expected <<<"$row"
  read -r -a arguments <<<"$arguments"
  copy refused
  if env -u TRAMOLE_SIGN_PKCS12 -u TRAMOLE_SIGN_CERT -u TRAMOLE_SIGN_KEY -u TRAMOLE_SIGN_PKCS11_MODULE \
    -u TRAMOLE_SIGN_PKCS11_KEY "${sign[@]}" "$work/refused" "${arguments[@]}" >"$work/refused.log" 2>&1; then
    fail "$case_name" "sign.sh: got success, expected a refusal"
  fi
  grep -qF -- "$expected" "$work/refused.log" ||
    fail "$case_name" "got '$(head -n 1 "$work/refused.log")', expected a message with '$expected'"
  [[ $(packages_hash "$work/refused") == "$before_all" ]] ||
    fail "$case_name" "got a changed zip, expected the packages untouched"
done

# SIGKILL while signing: the PIN is in no file afterwards, whether it came
# through a descriptor or the environment. The time-stamp server keeps
# sign.sh waiting after it has signed the first file; it is killed then.
# sign.sh runs in a session of its own, so that the whole group (osslsigncode
# with it) can be killed by its id.
slow=0
for source in descriptor environment; do
  copy killed
  tmp=$work/killed-tmp
  rm -rf "$tmp"
  mkdir -p "$tmp"
  if [[ $source == descriptor ]]; then
    TMPDIR=$tmp setsid "${sign[@]}" --pkcs11-module "$module" --pkcs11-key 01 --password-fd 3 \
      --timestamp-url "$tsa_url/slow" "$work/killed" 3< <(printf '%s\n' "$pin") >"$work/killed.log" 2>&1 &
  else
    TMPDIR=$tmp TRAMOLE_SIGN_PASSWORD=$pin setsid "${sign[@]}" --pkcs11-module "$module" --pkcs11-key 01 \
      --timestamp-url "$tsa_url/slow" "$work/killed" >"$work/killed.log" 2>&1 &
  fi
  victim=$!
  slow=$((slow + 1))
  for _ in $(seq 300); do
    grep -q "^/slow $slow$" <<<"$(tsa_hits)" && break
    sleep 0.1
  done
  grep -q "^/slow $slow$" <<<"$(tsa_hits)" ||
    fail "SIGKILL ($source)" "got no time-stamp request within 30 s, expected sign.sh waiting on one"
  kill -KILL -- "-$victim" 2>/dev/null || kill -KILL "$victim"
  wait "$victim" 2>/dev/null || true
  leaked=$(grep -rlF -- "$pin" "$tmp" "$work/killed" 2>/dev/null || true)
  [[ -z $leaked ]] || fail "SIGKILL ($source)" "got the PIN in [$(tr '\n' ' ' <<<"$leaked")], expected it in no file"
  left=$(find "$tmp" -type f | wc -l)
  [[ $failed == 0 ]] && echo "ok: sign.sh killed while signing ($source PIN): no file holds the PIN ($left unsigned-package files left in its TMPDIR)"
done

[[ $failed == 0 ]] && echo "ok: a wrong PIN, silent time-stamp servers and ${#cases[@]} bad arguments fail and leave the package untouched"
exit $failed
