#!/usr/bin/env bash
# Two player processes on loopback, built into a bundle at test time from the sample game's
# runtime files, the network game's description and its scripts: the server's scripts hear
# the client arrive and leave, the client's hear the connection and the disconnection, an
# object the server moves as the client arrives comes with the first state the client gets
# and its scripts see it in the next frame, and the state a server's script writes reaches
# the client's script. The client tries to connect once more when its first attempt fails.
# Nothing here is timed: the steps are counted in messages and frames, so a loaded machine
# only makes the test slower.
#   network_players_test.sh <sample bundle> <sample tool> <game description> <game assembly>
set -uo pipefail
sample="$1"
tool="$2"
description="$3"
assembly="$4"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorva-net-XXXXXX")"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY
export XDG_CONFIG_HOME="$work/config"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect() { grep -qF -- "$2" "$1" || fail "missing from $(basename "$1"): $2"; }

bundle="$work/NetGame.app"
"$(dirname "$0")/../Tools/test_game_bundle.sh" "$sample" "$tool" "$description" "$assembly" "$bundle" ||
  { echo "FAIL: the game's bundle could not be made"; exit 1; }
player="$bundle/Contents/MacOS/SampleGame"

port="$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("", 0)); print(s.getsockname()[1])')"
export ZORVA_NET_PORT="$port"

ZORVA_NET_ROLE=server timeout 540 "$player" -batchmode </dev/null >"$work/server.txt" 2>&1 &
server_pid=$!
for _ in $(seq 1 5400); do
  grep -qF "NetPeer OnServerInitialized" "$work/server.txt" && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
ZORVA_NET_ROLE=client timeout 540 "$player" -batchmode </dev/null >"$work/client.txt" 2>&1
client_status=$?
wait "$server_pid"
server_status=$?
server_pid=""
[ "$client_status" -eq 0 ] || fail "the client exited with $client_status"
[ "$server_status" -eq 0 ] || fail "the server exited with $server_status"

expect "$work/server.txt" "NetPeer server started: NoError"
expect "$work/server.txt" "NetPeer OnServerInitialized, server True"
expect "$work/server.txt" "NetPeer OnPlayerConnected 1, connections 1"
expect "$work/server.txt" "NetPeer OnPlayerDisconnected 1"
expect "$work/client.txt" "NetPeer client connecting: NoError"
expect "$work/client.txt" "NetPeer OnConnectedToServer, client True"
# Remote procedure calls: buffered for the late joiner, the sender in the message
# information, a null argument refused by the sender.
expect "$work/server.txt" "NetPeer Greet buffered hello 7 from -1"
expect "$work/client.txt" "NetPeer Greet buffered hello 7 from 0"
expect "$work/server.txt" "NetPeer Report 42 from 1 with a time stamp"
expect "$work/client.txt" "Sending RPC failed because 'Named' parameter 0 was null"
if grep -qF "NetPeer Named" "$work/server.txt"; then fail "a call with a null argument was sent"; fi
# A view observing a script: the server's OnSerializeNetworkView writes a value of every kind,
# the client's reads them back into its own fields.
expect "$work/server.txt" "NetSync wrote, reading False, sender -1, time -1"
expect "$work/client.txt" "NetSync read True Z -1234 123456789 2.5 1/-2/3.5 0.6/0.8 grüße 0, writing False, sender 0, view True"
expect "$work/client.txt" "NetPeer OnDisconnectedFromServer 18"
for log in server client; do
  if grep -qF "NetPeer gave up waiting" "$work/$log.txt"; then fail "the $log gave up waiting"; fi
done

# The server moved the object when the client arrived, before the first state pass that
# included the client: the move came with that pass (the mover's state goes out ahead of the
# script's on the same ordered channel), and the client's scripts saw it in the frame after
# the one whose network update read it (or before, when the mover's message was read a frame
# ahead of the script's).
grep -hE "NetSync first state|NetPeer seen" "$work/client.txt"
expect "$work/client.txt" "NetSync first state with the mover moved"
if ! grep -qE "NetPeer seen (before the first state|1 frames after the first state) at 5 6 7$" "$work/client.txt"; then
  fail "the client's scripts did not see the move in the frame after it arrived: $(grep -F "NetPeer seen" "$work/client.txt")"
fi

if [ "$failures" -ne 0 ]; then
  echo "--- server"; tail -30 "$work/server.txt"
  echo "--- client"; tail -30 "$work/client.txt"
else
  echo "network players: all checks passed"
fi
exit $((failures > 0))
