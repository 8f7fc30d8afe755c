#!/usr/bin/env bash
# Plays the sample game as two players over the network on this machine: a server and a client
# in batch mode on a free loopback port. The server rolls the wrecking ball once the client
# has joined; the client logs where it sees the ball, leaves, and both quit by themselves.
# The two logs go to standard output, each line headed "server: " or "client: "; the exit
# status is that of the first process that failed.
#   scripts/sample-two.sh <sample bundle>
set -uo pipefail
bundle="$1"
game="$bundle/Contents/MacOS/SampleGame"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorva-two-XXXXXX")"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY

port="$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
# Each player keeps preferences of its own: its role, the port, and an arena that lasts until
# the network says otherwise.
for role in server client; do
  mkdir -p "$work/$role/zorva-player"
  printf 'ZorvaPreferences 1\ns Sample Network Role\t%s\ni Sample Network Port\t%s\ni Sample Arena Frames\t0\n' \
    "$role" "$port" >"$work/$role/zorva-player/SampleGame.prefs"
done

XDG_CONFIG_HOME="$work/server" timeout 300 "$game" -batchmode </dev/null >"$work/server.txt" 2>&1 &
server_pid=$!
for _ in $(seq 1 600); do
  grep -qF "NetLink: server listening" "$work/server.txt" && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
XDG_CONFIG_HOME="$work/client" timeout 300 "$game" -batchmode </dev/null >"$work/client.txt" 2>&1
client_status=$?
wait "$server_pid"
server_status=$?
server_pid=""
sed 's/^/server: /' "$work/server.txt"
sed 's/^/client: /' "$work/client.txt"
echo "server exited with $server_status, client with $client_status"
[ "$server_status" -eq 0 ] || exit "$server_status"
exit "$client_status"
