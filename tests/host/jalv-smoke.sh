#!/usr/bin/env bash
# Runs the LV2 in jalv, an LV2 host independent of JUCE, on a dummy JACK server: a metronome's
# clicks go in, and the recording of the plug-in's output must hold sound.
set -euo pipefail
bundle=$1
work=$(mktemp -d)
# one fixed name: JACK keeps a small table of servers, and every name used takes a slot
server="halvane-smoke"
# so runs from several checkouts at once take turns on that one server instead of colliding
exec 9> "${TMPDIR:-/tmp}/halvane-smoke.lock"
flock -w 100 9 || { echo "another run held the JACK server too long"; exit 1; }
export JACK_DEFAULT_SERVER=$server
export LV2_PATH="$(dirname "$bundle")"
pids=()
stop() {
  # TERM, then KILL whatever has not gone within two seconds; never wait without a limit
  local p
  for p in "$@"; do kill "$p" 2>/dev/null || true; done
  for _ in $(seq 20); do
    local alive=0
    for p in "$@"; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ $alive -eq 0 ] && return 0
    sleep 0.1
  done
  for p in "$@"; do kill -9 "$p" 2>/dev/null || true; done
}
cleanup() {
  exec 3>&- 2>/dev/null || true
  # the clients first, so the server can close their slots, then the server
  [ ${#pids[@]} -gt 1 ] && stop "${pids[@]:1}"
  [ ${#pids[@]} -gt 0 ] && stop "${pids[0]}"
  rm -rf "$work"
}
trap cleanup EXIT

uri=$(lv2ls | grep -i halvane | head -n 1)
[ -n "$uri" ] || { echo "lv2ls does not list the plug-in under $LV2_PATH"; exit 1; }

jackd --no-realtime -n "$server" -d dummy -r 48000 -p 512 > "$work/jackd.log" 2>&1 & pids+=($!)
jack_wait -w -t 10 > /dev/null 2>&1 || { echo "the JACK server did not start"; cat "$work/jackd.log"; exit 1; }

# jalv quits when its console input ends: hold a pipe to it open until this script ends
mkfifo "$work/console"
jalv -n halvane "$uri" > "$work/jalv.log" 2>&1 < "$work/console" & pids+=($!)
exec 3> "$work/console"
jack_metro -n metro -b 120 > /dev/null 2>&1 & pids+=($!)

for _ in $(seq 50); do
  jack_lsp 2>/dev/null | grep -q '^halvane:' && jack_lsp 2>/dev/null | grep -q '^metro:' && break
  sleep 0.2
done
ins=$(jack_lsp -t 2>/dev/null | paste - - | grep '^halvane:' | grep 'audio' | grep -iv out | cut -f1 || true)
outs=$(jack_lsp 2>/dev/null | grep '^halvane:' | grep -i out | grep -iv -e midi -e notify -e control || true)
[ -n "$ins" ] && [ -n "$outs" ] || { echo "jalv ports not found"; jack_lsp; cat "$work/jalv.log"; exit 1; }

for port in $ins; do jack_connect metro:120_bpm "$port"; done
args=()
for port in $outs; do args+=("$port"); done
jack_rec -f "$work/out.wav" -d 3 "${args[@]}" > /dev/null 2>&1

python3 - "$work/out.wav" <<'PY'
import struct, sys, wave
w = wave.open(sys.argv[1])
frames = w.readframes(w.getnframes())
width = w.getsampwidth()
if width == 2:
    values = struct.unpack('<%dh' % (len(frames) // 2), frames)
    scale = 32768.0
elif width == 4:
    values = struct.unpack('<%di' % (len(frames) // 4), frames)
    scale = 2147483648.0
else:
    sys.exit('unexpected sample width %d' % width)
peak = max((abs(v) for v in values), default=0) / scale
print('recorded %d frames, peak %.4f' % (w.getnframes(), peak))
sys.exit(0 if peak > 0.01 else 'the plug-in gave no sound')
PY
