#!/usr/bin/env bash
# The Debian packages end to end on this machine: scripts/package builds
# them with debhelper; lintian (-EvIL +pedantic) finds no error and no
# warning that is not overridden with a reason; the packages carry what
# Debian asks (a -dbgsym package, no ldconfig trigger for the private
# library, the guide and examples in -dev, the unit of Type=notify);
# dpkg -i (then apt-get -f install) installs both; the installed server runs from its installed paths with its
# installed content, qvpipe and quorvane-open reach it; the example host
# builds against the installed libzkframework-dev and answers; both packages
# are purged cleanly. Needs root and apt; skipped (77) elsewhere, and where either
# package is installed already (a test must not replace someone's install).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root"
command -v dpkg >/dev/null && command -v apt-get >/dev/null || skip "no dpkg or apt-get"
for package in quorvane-server libzkframework-dev; do
  if grep -q "install ok installed" <<<"$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)"; then
    skip "$package is installed already"
  fi
done

work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  dpkg -P libzkframework-dev quorvane-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL $*"; exit 1; }
ok() { echo "ok   $*"; }

"$root/scripts/package" --out "$work/debs" >/dev/null
debs=("$work"/debs/quorvane-server_*.deb "$work"/debs/libzkframework-dev_*.deb)
ok "scripts/package built ${debs[*]##*/}"

if command -v lintian >/dev/null; then
  lintian -EvIL +pedantic --no-tag-display-limit "${debs[@]}" >"$work/lintian" 2>&1 || true
  cat "$work/lintian"
  grep -qE '^(E|W): ' "$work/lintian" && fail "lintian reports errors or warnings"
  ok "lintian -EvIL +pedantic: no error, no warning ($(grep -c '^N: .*override' "$work/lintian" || true) overridden)"
else
  fail "lintian is not installed (scripts/test-packages.txt)"
fi
ls "$work"/debs/quorvane-server-dbgsym_*.*deb >/dev/null || fail "no -dbgsym package"
dpkg-deb -I "${debs[0]}" triggers >/dev/null 2>&1 && fail "quorvane-server carries triggers (ldconfig for a private library)"
# Whole outputs first: grep -q leaving early would break the writer's pipe (pipefail).
grep -qw systemd <<<"$(dpkg-deb -f "${debs[0]}" Depends)" && fail "quorvane-server depends on systemd (it works without)"
dev_files=$(dpkg-deb -c "${debs[1]}")
grep -q './usr/share/doc/libzkframework-dev/HOST-GUIDE.md' <<<"$dev_files" || fail "no guide in -dev"
grep -q './usr/share/doc/libzkframework-dev/examples/hello-world/hello.cpp' <<<"$dev_files" \
  || fail "no examples in -dev"
grep -q '^Type=notify$' <<<"$(dpkg-deb --fsys-tarfile "${debs[0]}" | tar -xO ./usr/lib/systemd/user/quorvane.service)" \
  || fail "the unit is not of Type=notify"
ok "a -dbgsym package, no triggers, Recommends for what is optional, the guide and examples in -dev"

dpkg -i "${debs[@]}" >/dev/null 2>&1 || DEBIAN_FRONTEND=noninteractive apt-get -f install -y >/dev/null
for package in quorvane-server libzkframework-dev; do
  grep -q "install ok installed" <<<"$(dpkg-query -W -f='${Status}' "$package")" || fail "$package did not install"
done
ok "both packages installed"

# The installed server, its installed content and the IPC socket.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
/usr/bin/quorvane-server >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q "Client URL:" "$work/server.log" && break; sleep 0.1; done
url=$(sed -n 's/.*Client URL: \([^ ]*\).*/\1/p' "$work/server.log")
[ -n "$url" ] || { cat "$work/server.log"; fail "the installed server logged no client URL"; }
# Whole answers first: grep -q leaving early would fail curl's writes (pipefail).
grep -q '<html' <<<"$(curl -sf "$url")" || fail "the installed content is not served"
grep -q 'export class ZkClient' <<<"$(curl -sf "${url%%/content/*}/content/zkf/client.js")" || fail "no client module"
grep -q '"websocketId":1000,' <<<"$(qvpipe --method POST /websocket | tr -d ' \n\t')" || fail "qvpipe does not reach the server"
# The browser is handed a private page that forwards to the client URL, never the token.
opened=$(QUORVANE_OPEN_BROWSER=echo quorvane-open)
[ "$opened" = "file://$XDG_RUNTIME_DIR/quorvane/open.html" ] || fail "quorvane-open opened $opened"
[ "$(stat -c %a "$XDG_RUNTIME_DIR/quorvane/open.html")" = 600 ] || fail "the forwarding page is not private"
forward=$(echo "$url" | sed 's/&client_debug=true//; s/&path=[^#]*//; s/&/\&amp;/g')
grep -qF "url=$forward\"" "$XDG_RUNTIME_DIR/quorvane/open.html" || fail "the forwarding page does not lead to $url"
ok "the installed server runs from /usr with its content; qvpipe and quorvane-open reach it"
kill -TERM "$server_pid"; wait "$server_pid" || fail "the installed server did not end with status 0"
server_pid=""

# Without a session's runtime folder the server keeps its socket and state in
# the cache folder, and qvpipe and quorvane-open look there too.
(unset XDG_RUNTIME_DIR; exec /usr/bin/quorvane-server) >"$work/server-nosession.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q "Client URL:" "$work/server-nosession.log" && break; sleep 0.1; done
grep -q "XDG_RUNTIME_DIR is not set: the IPC socket and the client state are kept in $HOME/.cache/quorvane" \
  "$work/server-nosession.log" || { cat "$work/server-nosession.log"; fail "the server did not say where its socket went"; }
grep -q '"websocketId":1000,' <<<"$(unset XDG_RUNTIME_DIR; qvpipe --method POST /websocket | tr -d ' \n\t')" \
  || fail "qvpipe does not find the server in the cache folder"
port=$(sed -n 's/.*http_port=\([0-9]*\).*/\1/p' "$work/server-nosession.log" | head -1)
opened=$(unset XDG_RUNTIME_DIR; QUORVANE_OPEN_BROWSER=echo quorvane-open)
[ "$opened" = "file://$HOME/.cache/quorvane/open.html" ] || fail "quorvane-open without a session opened $opened"
grep -qF "url=http://localhost:$port/" "$HOME/.cache/quorvane/open.html" \
  || fail "the forwarding page without a session does not lead to port $port"
kill -TERM "$server_pid"; wait "$server_pid" || fail "the installed server did not end with status 0"
server_pid=""
ok "without a session the socket is in ~/.cache/quorvane, where qvpipe and quorvane-open find it"
unit=/usr/lib/systemd/user/quorvane.service
[ -f "$unit" ] || unit=/lib/systemd/user/quorvane.service
[ -f "$unit" ] || fail "no user unit"
# The installed unit is valid as a user unit (its command exists now) and
# keeps its confinement.
if command -v systemd-analyze >/dev/null; then
  mkdir -m 700 -p "$XDG_RUNTIME_DIR/analyze"
  XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR/analyze" systemd-analyze verify --user --man=no "$unit" >"$work/verify" 2>&1 \
    || { cat "$work/verify"; fail "systemd-analyze verify --user rejects the unit"; }
  exposure=$(XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR/analyze" systemd-analyze security --offline=true --user "$unit" 2>/dev/null \
    | sed -n 's/.*Overall exposure level for quorvane.service: \([0-9.]*\).*/\1/p')
  [ -n "$exposure" ] && awk "BEGIN { exit !($exposure <= 5.5) }" || fail "the unit's exposure is ${exposure:-unknown}, above 5.5"
  ok "the user unit verifies; its exposure is $exposure"
fi
ls /usr/share/man/man1/quorvane-server.1.gz /usr/share/man/man1/qvpipe.1.gz /usr/share/applications/quorvane-server.desktop >/dev/null

# The example as installed with -dev, against the installed SDK only, with
# the system's compiler.
cp -r /usr/share/doc/libzkframework-dev/examples/hello-host "$work/hello-source"
cmake -S "$work/hello-source" -B "$work/hello" -G Ninja >/dev/null
cmake --build "$work/hello" >/dev/null || fail "the example does not build against libzkframework-dev"
pkg-config --exists zkframework || fail "no zkframework.pc"
"$work/hello/hello-host" >"$work/hello.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q "Client URL:" "$work/hello.log" && break; sleep 0.1; done
port=$(sed -n 's/.*http_port=\([0-9]*\).*/\1/p' "$work/hello.log" | head -1)
token=$(sed -n 's/.*#token=\([0-9a-f]*\).*/\1/p' "$work/hello.log" | head -1)
[ "$(curl -s -o /dev/null -w '%{http_code}' "http://localhost:$port/squares?count=3")" = 401 ] \
  || fail "the example answers without the token"
# The header from a file descriptor: the token never stands in curl's argv.
answer=$(curl -sf -H @<(printf 'X-Zkf-Token: %s\n' "$token") "http://localhost:$port/squares?count=3" | tr -d ' \n\t')
[ "$answer" = '{"count":3,"sum":14}' ] || fail "the example answered $answer"
kill -TERM "$server_pid"; wait "$server_pid" || fail "the example did not end with status 0"
server_pid=""
ok "the example builds against the installed libzkframework-dev and answers"

dpkg -P libzkframework-dev quorvane-server >/dev/null
for path in /usr/bin/quorvane-server /usr/bin/qvpipe /usr/lib/quorvane /usr/share/quorvane /usr/include/ZKFramework; do
  [ ! -e "$path" ] || fail "$path is left after removal"
done
ok "both packages removed cleanly"
