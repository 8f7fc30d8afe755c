#!/usr/bin/env bash
# Two players of the sample game on loopback (scripts/sample-two.sh): both end by themselves
# with status 0, the client joins the server, and the client's log shows the wrecking ball,
# moved by the server's physics, arriving at one place after another until it has rolled
# from its start (x 1) past the middle of the arena towards the stack.
#   sample_two_test.sh <sample bundle>
set -uo pipefail
bundle="$1"
root="$(cd "$(dirname "$0")/../../.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorva-twotest-XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect() { grep -qF -- "$1" "$work/out.txt" || fail "missing: $1"; }

timeout 600 "$root/scripts/sample-two.sh" "$bundle" >"$work/out.txt" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "sample-two.sh exited with $status"
expect "server exited with 0, client with 0"
expect "server: NetLink: server listening"
expect "server: NetLink: player 1 joined"
expect "server: Knocker: launched"
expect "client: NetLink: connected"
expect "client: NetLink: leaving"
expect "server: NetLink: player 1 left"
if grep -qF "NetLink: gave up waiting" "$work/out.txt"; then fail "a player gave up waiting"; fi
# Without a card to play on, each player says so in one line and nothing more of the sound.
if ! compgen -G "/dev/snd/pcmC*p" >/dev/null && [ -z "${ALSOFT_DRIVERS:-}${ALSOFT_CONF:-}" ]; then
  for who in server client; do
    [ "$(grep -c "^$who: Failed OpenAL device initialization" "$work/out.txt")" -eq 1 ] ||
      fail "the $who did not report the missing sound device exactly once"
  done
  if grep -qE "ALSA|AL lib" "$work/out.txt"; then fail "the sound library spoke of the missing device"; fi
fi
python3 - "$work/out.txt" <<'PY' || fail "the client did not see the ball roll"
import re, sys
seen = [tuple(map(float, m)) for m in
        re.findall(r"^client: NetLink: Wrecking Ball at \((\S+), (\S+), (\S+)\)$", open(sys.argv[1]).read(), re.M)]
print("the client saw the ball at %d places, from %s to %s" % (len(seen), seen[:1], seen[-1:]))
assert len(seen) >= 3, "fewer than three positions"
assert min(x for x, _, _ in seen) < -0.5, "the ball never got past the middle"
PY
if [ "$failures" -ne 0 ]; then
  tail -60 "$work/out.txt"
  exit 1
fi
echo "sample two players: all checks passed"
