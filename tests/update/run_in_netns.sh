#!/usr/bin/env bash
# Runs the update checker's end-to-end tests inside a private network and mount
# namespace: only the loopback device exists, a test CA is the only trusted root,
# /etc/hosts sends the update and download hosts to 127.0.0.1, any other name goes to
# a name server on 127.0.0.1 that never answers, and a Python HTTPS server plays the
# update server. Nothing leaves this machine.
#
#   run_in_netns.sh <work dir> <test program> <signing tool> [test arguments...]
#
# Exit 77 (skip) where a namespace cannot be made, except under CI=true, where that fails.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$1; shift
program=$1; shift
signer=$1; shift

if [ "${KIRVANE_IN_UPDATE_NETNS:-}" != 1 ]; then
  # The interpreter itself, not a launcher on PATH that depends on the folder it runs in
  # or on settings of its own (pyenv's shims do).
  python=$(python3 -c 'import ssl, sys; print(sys.executable)') || {
    echo "update e2e: python3 with its ssl module is needed for the test server" >&2
    exit 1
  }
  if ! unshare --net --mount true 2>/dev/null; then
    if [ "${CI:-}" = true ]; then
      echo "update e2e: cannot make a network namespace (needs root and unshare); failing under CI" >&2
      exit 1
    fi
    echo "update e2e: SKIPPED: cannot make a network namespace here (needs root and unshare)" >&2
    exit 77
  fi
  exec env KIRVANE_IN_UPDATE_NETNS=1 KIRVANE_UPDATE_PYTHON="$python" unshare --net --mount --fork --kill-child \
    bash "$0" "$work" "$program" "$signer" "$@"
fi

# ---- inside the namespace ----------------------------------------------------
mount --make-rprivate /
ip link set lo up

# Nothing but loopback may exist: the tests check this too.
devices=$(ip -o link show | awk -F': ' '{print $2}' | tr '\n' ' ' | sed 's/ $//')
if [ "$devices" != lo ]; then
  echo "update e2e: unexpected network devices in the namespace: $devices" >&2
  exit 1
fi

rm -rf "$work"; mkdir -p "$work/docroot" "$work/pki" "$work/tmp"
pki=$work/pki
hosts="updates.kel-samples.example downloads.kel-samples.example mirror.kel-samples.example"

# A test CA and one server certificate for every test host.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Kirvane update test CA" \
  -keyout "$pki/ca.key" -out "$pki/ca.pem" 2>/dev/null
san=$(for h in $hosts; do printf 'DNS:%s,' "$h"; done)
openssl req -newkey rsa:2048 -nodes -subj "/CN=updates.kel-samples.example" \
  -keyout "$pki/server.key" -out "$pki/server.csr" 2>/dev/null
printf 'subjectAltName=%sIP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" > "$pki/ext.cnf"
openssl x509 -req -in "$pki/server.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial \
  -days 2 -extfile "$pki/ext.cnf" -out "$pki/server.pem" 2>/dev/null

# The test CA is the only trusted root; the test hosts are this machine.
bundle=/etc/ssl/certs/ca-certificates.crt
mkdir -p "$(dirname "$bundle")"; [ -e "$bundle" ] || touch "$bundle"
mount --bind "$pki/ca.pem" "$bundle"
# Nothing listens on 127.0.0.4: a connection there is refused at once.
{ echo "127.0.0.1 localhost"; for h in $hosts; do echo "127.0.0.1 $h"; done
  echo "127.0.0.4 refused.kel-samples.example"; } > "$work/hosts"
mount --bind "$work/hosts" /etc/hosts
# Any other name is asked of the test server's name server, which never answers; the
# C library's own waiting times stay as they are.
echo "nameserver 127.0.0.1" > "$work/resolv.conf"
[ ! -e /etc/resolv.conf ] || mount --bind "$work/resolv.conf" "$(readlink -f /etc/resolv.conf)"
if [ -e /etc/nsswitch.conf ]; then
  { grep -v '^hosts:' /etc/nsswitch.conf || true; echo "hosts: files dns"; } > "$work/nsswitch.conf"
  mount --bind "$work/nsswitch.conf" /etc/nsswitch.conf
fi

# The publisher's key for this run.
"$signer" keygen --secret "$pki/update.key" > "$pki/update.pub"
export KIRVANE_TEST_UPDATE_KEY=$(cat "$pki/update.pub")
export KIRVANE_TEST_UPDATE_SECRET=$pki/update.key
export KIRVANE_TEST_UPDATE_SIGNER=$signer
export KIRVANE_TEST_UPDATE_DOCROOT=$work/docroot
# Downloads land in a temporary folder of this run. /tmp itself stays as it is: the
# checkout, the build and the tools may all live there.
export TMPDIR=$work/tmp

"$KIRVANE_UPDATE_PYTHON" "$here/update_server.py" --docroot "$work/docroot" --cert "$pki/server.pem" \
  --key "$pki/server.key" --ready "$work/server.ready" &
pids=$!
trap 'kill $pids 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "$work/server.ready" ] && break; sleep 0.1; done
[ -e "$work/server.ready" ] || { echo "update e2e: the test server did not start" >&2; exit 1; }

if [ -n "${KIRVANE_UPDATE_RUNNER:-}" ]; then
  $KIRVANE_UPDATE_RUNNER "$program" "$@"
else
  # An X server of its own; it picks a free display number itself (the lock files in
  # /tmp are shared with the other X servers on this machine).
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  pids="$pids $!"
  for _ in $(seq 300); do grep -q . "$work/display" && break; sleep 0.1; done
  grep -q . "$work/display" || { echo "update e2e: the X server did not start" >&2; exit 1; }
  DISPLAY=:$(head -n1 "$work/display") "$program" "$@"
fi
