#!/usr/bin/env bash
# Signs every PE file of the release packages (x64 and ARM64) with Authenticode
# (osslsigncode, SHA-256), then rebuilds the package zip, the SHA256SUMS
# inside each, its .sha256 and dist/SHA256SUMS.
#
#   scripts/sign.sh [OPTION...] [DIST]        DIST defaults to dist/
#   scripts/sign.sh --help                    the options and their variables
#
# The key is one of: a PKCS#12 file; a certificate and a key file; or a key
# on a PKCS#11 token or HSM (the token's module and the key's URI or id; the
# certificate from the token or from a file). Each option has an environment
# variable that serves when the option is not given (see --help). Without a
# key the script changes nothing and says so.
#
# The password of a key file, or the token's PIN, is read from a file
# descriptor the caller opens (--password-fd N, e.g. from a pipe or a
# secret store's output), or taken from TRAMOLE_SIGN_PASSWORD. It is handed
# to osslsigncode through a pipe: it never reaches the disk or a command
# line, so a killed sign.sh leaves no secret behind.
#
# Time-stamp servers (RFC 3161) are tried in turn for each file until one
# answers; each one that fails is named in a warning, and the signing fails
# when none answers, rather than shipping a signature without a time stamp.
#
# Signing leaves each binary's debug directory as it was, so the symbols zip
# still matches. The rebuilt zip keeps the entry dates of the unsigned one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# option | variable | argument | what it is
options=(
  "--pkcs12|TRAMOLE_SIGN_PKCS12|FILE|PKCS#12 (.pfx) file with the certificate and the key"
  "--cert|TRAMOLE_SIGN_CERT|FILE|certificate file (PEM or DER, the chain may follow): with --key, or for a token's key"
  "--key|TRAMOLE_SIGN_KEY|FILE|private key file (PEM or DER)"
  "--pkcs11-module|TRAMOLE_SIGN_PKCS11_MODULE|LIB|the token's PKCS#11 library, e.g. /usr/lib/softhsm/libsofthsm2.so"
  "--pkcs11-key|TRAMOLE_SIGN_PKCS11_KEY|URI-OR-ID|the key on the token: a pkcs11: URI, or the key's id in hex (e.g. 01)"
  "--pkcs11-cert|TRAMOLE_SIGN_PKCS11_CERT|URI-OR-ID|the certificate on the token; default: the one with the key's id, unless --cert names a file"
  "--pkcs11-engine|TRAMOLE_SIGN_PKCS11_ENGINE|LIB|OpenSSL's PKCS#11 engine; default: OpenSSL's 'pkcs11' engine (libengine-pkcs11-openssl)"
  "--timestamp-url|TRAMOLE_SIGN_TIMESTAMP_URL|URL|RFC 3161 time-stamp server; repeat the option (or list several in the variable, separated by spaces) for servers tried in turn"
  "--password-fd|TRAMOLE_SIGN_PASSWORD_FD|N|read the key file's password or the token's PIN from file descriptor N (its first line)"
)

fail() {
  echo "sign.sh: $*" >&2
  exit 1
}
usage() {
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
  echo
  echo "options (each variable serves when its option is not given):"
  local row option variable argument what
  for row in "${options[@]}"; do
    IFS='|' read -r option variable argument what <<<"$row"
    printf '  %s %s\n      %s (%s)\n' "$option" "$argument" "$what" "$variable"
  done
  echo "  TRAMOLE_SIGN_PASSWORD"
  echo "      the password or PIN itself, when no descriptor is given"
}

# The command line, through the table: every option sets its variable; the
# time-stamp URLs add up.
dist=
declare -A given=()
while [[ $# -gt 0 ]]; do
  case $1 in
    -h|--help) usage; exit 0 ;;
    --*)
      name=${1%%=*}
      found=
      for row in "${options[@]}"; do
        IFS='|' read -r option variable argument what <<<"$row"
        [[ $option == "$name" ]] && found=$variable
      done
      [[ -n $found ]] || fail "unknown option '$1' (see --help)"
      if [[ $1 == *=* ]]; then
        value=${1#*=}
      else
        [[ $# -ge 2 ]] || fail "$name needs a value"
        value=$2
        shift
      fi
      if [[ $found == TRAMOLE_SIGN_TIMESTAMP_URL && -n ${given[$found]:-} ]]; then
        value="${!found} $value"
      fi
      printf -v "$found" '%s' "$value"
      given[$found]=1
      ;;
    *)
      [[ -z $dist ]] || fail "more than one DIST: '$dist' and '$1'"
      dist=$1
      ;;
  esac
  shift
done
dist=${dist:-$root/dist}

pkcs12=${TRAMOLE_SIGN_PKCS12:-}
cert=${TRAMOLE_SIGN_CERT:-}
key=${TRAMOLE_SIGN_KEY:-}
module=${TRAMOLE_SIGN_PKCS11_MODULE:-}
token_key=${TRAMOLE_SIGN_PKCS11_KEY:-}
token_cert=${TRAMOLE_SIGN_PKCS11_CERT:-}
engine=${TRAMOLE_SIGN_PKCS11_ENGINE:-}
read -r -a timestamp_urls <<<"${TRAMOLE_SIGN_TIMESTAMP_URL:-}"
password_fd=${TRAMOLE_SIGN_PASSWORD_FD:-}

# A pkcs11: URI as it is; a bare id (hex) as the URI of that id.
pkcs11_uri() {
  local what=$1 type=$2
  if [[ $what == pkcs11:* ]]; then
    printf '%s' "$what"
  elif [[ $what =~ ^([0-9a-fA-F]{2})+$ ]]; then
    printf 'pkcs11:id=%s;type=%s' "$(sed 's/../%&/g' <<<"$what")" "$type"
  else
    fail "'$what' is neither a pkcs11: URI nor a key id in hex"
  fi
}

# The certificate beside a key: the key's URI with the certificate's type.
certificate_uri() {
  local uri=${1#pkcs11:} query= attr attrs kept=()
  if [[ $uri == *\?* ]]; then
    query="?${uri#*\?}"
    uri=${uri%%\?*}
  fi
  IFS=';' read -r -a attrs <<<"$uri"
  for attr in "${attrs[@]}"; do
    [[ -z $attr || $attr == type=* ]] || kept+=("$attr")
  done
  kept+=(type=cert)
  local IFS=';'
  printf 'pkcs11:%s%s' "${kept[*]}" "$query"
}

kinds=0
[[ -n $pkcs12 ]] && kinds=$((kinds + 1))
[[ -n $key ]] && kinds=$((kinds + 1))
[[ -n $module || -n $token_key ]] && kinds=$((kinds + 1))
if [[ $kinds == 0 ]]; then
  [[ -z $cert ]] || fail "a certificate '$cert' but no key: give --key FILE or a token's --pkcs11-module and --pkcs11-key"
  echo "sign.sh: no certificate (give --pkcs12, --cert with --key, or --pkcs11-module with --pkcs11-key; see --help): nothing signed"
  exit 0
fi
[[ $kinds == 1 ]] || fail "more than one key given: choose a PKCS#12 file, a key file, or a token's key"

credentials=()
if [[ -n $pkcs12 ]]; then
  [[ -f $pkcs12 ]] || fail "no PKCS#12 file '$pkcs12'"
  credentials=(-pkcs12 "$pkcs12")
elif [[ -n $key ]]; then
  [[ -n $cert && -f $cert ]] || fail "no certificate file '${cert}' for the key file (--cert)"
  [[ -f $key ]] || fail "no key file '$key'"
  credentials=(-certs "$cert" -key "$key")
else
  [[ -n $module ]] || fail "a token's key '$token_key' but no PKCS#11 module (--pkcs11-module)"
  [[ -n $token_key ]] || fail "a PKCS#11 module but no key on the token (--pkcs11-key URI or id)"
  [[ -f $module ]] || fail "no PKCS#11 module '$module'"
  [[ -z $engine || -f $engine ]] || fail "no PKCS#11 engine '$engine'"
  [[ -n $engine ]] && credentials+=(-pkcs11engine "$engine")
  credentials+=(-pkcs11module "$module")
  key_uri=$(pkcs11_uri "$token_key" private)
  if [[ -n $cert && -z $token_cert ]]; then
    [[ -f $cert ]] || fail "no certificate file '$cert'"
    credentials+=(-certs "$cert")
  else
    if [[ -n $token_cert ]]; then
      cert_uri=$(pkcs11_uri "$token_cert" cert)
    else
      cert_uri=$(certificate_uri "$key_uri")
    fi
    credentials+=(-pkcs11cert "$cert_uri")
  fi
  credentials+=(-key "$key_uri")
fi

# The password lives in this process's memory only.
password=
have_password=no
if [[ -n $password_fd ]]; then
  [[ $password_fd =~ ^[0-9]+$ ]] || fail "--password-fd: got '$password_fd', expected a descriptor number"
  { true <&"$password_fd"; } 2>/dev/null || fail "--password-fd: descriptor $password_fd is not open"
  IFS= read -r password <&"$password_fd" || [[ -n $password ]] ||
    fail "--password-fd: got nothing on descriptor $password_fd, expected the password"
  exec {password_fd}<&-
  have_password=yes
elif [[ -n ${TRAMOLE_SIGN_PASSWORD+set} ]]; then
  password=$TRAMOLE_SIGN_PASSWORD
  have_password=yes
fi
unset TRAMOLE_SIGN_PASSWORD
command -v osslsigncode >/dev/null || bash "$root/scripts/deps.sh"

# Every package in DIST: the x64 one and the ARM64 one, when it is there.
shopt -s nullglob
zips=()
for arch in x64 arm64; do
  found=("$dist"/tramolew-*-win-"$arch".zip)
  [[ ${#found[@]} -le 1 ]] || fail "expected at most one $arch package in $dist, found ${#found[@]}: ${found[*]}"
  zips+=("${found[@]}")
done
shopt -u nullglob
[[ ${#zips[@]} -gt 0 ]] || fail "expected a package tramolew-VERSION-win-x64.zip or -win-arm64.zip in $dist, found none"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP

# osslsigncode with the password, if any, on its standard input. Debian 12's
# osslsigncode 2.5 takes "-readpass -" as a file named "-", so the pipe is
# named by its /dev/stdin path, which every version opens.
signcode() {
  if [[ $have_password == yes ]]; then
    printf '%s' "$password" | osslsigncode "$@" -readpass /dev/stdin
  else
    osslsigncode "$@" </dev/null
  fi
}

# Signs every PE file of one package in a tree of its own; the zip is
# rebuilt only once all of them are signed, so a failure leaves it as it was.
sign_package() {
  local zip=$1 name tree epoch signed=0 file rel stamped url tried rest
  name=$(basename "$zip" .zip)
  tree=$work/$name
  python3 - "$zip" "$tree" >"$work/epoch" <<'PY'
import calendar, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    z.extractall(sys.argv[2])
    print(calendar.timegm(z.infolist()[0].date_time + (0, 0, 0)))
PY
  epoch=$(cat "$work/epoch")
  while IFS= read -r -d '' file; do
    [[ $(head -c 2 "$file" | od -An -tx1 | tr -d ' \n') == 4d5a ]] || continue  # "MZ": a PE file
    rel=${file#"$tree"/}
    signcode sign "${credentials[@]}" -h sha256 -n "TRAMOLE printer driver" \
      -in "$file" -out "$file.signed" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "signing $rel failed"; }
    stamped=
    if [[ ${#timestamp_urls[@]} -gt 0 ]]; then
      tried=()
      for url in "${timestamp_urls[@]}"; do
        if osslsigncode add -ts "$url" -h sha256 -in "$file.signed" -out "$file.stamped" >"$work/log" 2>&1 </dev/null; then
          stamped=$url
          break
        fi
        rm -f "$file.stamped"
        tried+=("$url")
        echo "sign.sh: warning: time-stamp server $url failed for $rel ($(grep -v '^Connecting' "$work/log" | tr '\n' ' ' | cut -c1-200)); trying the next" >&2
      done
      [[ -n $stamped ]] || fail "no time-stamp server answered for $rel (tried ${tried[*]}): nothing published"
      # The next files ask the server that answered first, and those that failed last.
      rest=()
      for url in "${timestamp_urls[@]}"; do
        [[ $url == "$stamped" || " ${tried[*]} " == *" $url "* ]] || rest+=("$url")
      done
      timestamp_urls=("$stamped" "${rest[@]}" "${tried[@]}")
      mv "$file.stamped" "$file.signed"
    fi
    mv "$file.signed" "$file"
    chmod 0644 "$file"
    echo "signed $name: $rel${stamped:+ (time stamp: $stamped)}"
    signed=$((signed + 1))
  done < <(find "$tree" -type f -print0 | LC_ALL=C sort -z)
  [[ $signed -gt 0 ]] || fail "no PE file in $zip"

  (cd "$tree" && find . -type f ! -path ./SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum) \
    >"$work/SHA256SUMS"
  mv "$work/SHA256SUMS" "$tree/SHA256SUMS"
  chmod 0644 "$tree/SHA256SUMS"
  echo "$zip $tree $epoch $signed" >>"$work/signed"
}

# All packages are signed before any zip is replaced: a failure in the
# second leaves the first as it was too.
for zip in "${zips[@]}"; do
  sign_package "$zip"
done
while read -r zip tree epoch signed; do
  python3 "$root/scripts/zip_tree.py" "$tree" "$zip" "$epoch"
  bash "$root/scripts/checksums.sh" "$dist" "$(basename "$zip" .zip)"
  echo "sign.sh: $signed files signed; $zip rebuilt"
done <"$work/signed"
cat "$dist/SHA256SUMS"
