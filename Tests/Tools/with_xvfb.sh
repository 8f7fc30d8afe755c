#!/bin/sh
# Runs a command under a virtual X server of its own: usage with_xvfb.sh WxHxD command args...
# The server picks a free display number itself and names it on a descriptor, so tests that
# start servers at the same time never share or fight over one (xvfb-run -a guesses the
# number from lock files and two runs can take the same one). -noreset: a test that closes its
# last connection and opens a new one would otherwise race the server's reset.
set -u
screen="$1"
shift
work="$(mktemp -d)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset >"$work/server.txt" 2>&1 &
server=$!
exec 3>&-
i=0
while [ ! -s "$work/display" ] && [ $i -lt 200 ]; do
  sleep 0.05
  i=$((i + 1))
done
if [ ! -s "$work/display" ]; then
  cat "$work/server.txt" >&2
  echo "with_xvfb: the X server did not start" >&2
  exit 1
fi
DISPLAY=":$(head -1 "$work/display")"
export DISPLAY
"$@"
status=$?
exit $status
