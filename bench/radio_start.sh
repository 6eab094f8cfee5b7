#!/usr/bin/env bash
# Time from Play to the first sound on an internet radio stream over loopback: a real Icecast 2
# server started here on a free 127.0.0.1 port (as nobody when run as root), fed by ffmpeg with a
# 128 kbit/s Layer III programme at its real-time rate (the server's usual 64 KiB burst on
# connect), and `plumo-play --device wav:FILE ADDRESS` started anew for each run. The time runs
# from the start of plumo-play (the listener's Play: connecting, the read-ahead, opening the
# stream and the device) until the WAV-file device has received the first sound (the file grows
# past its 44-byte header), polled every 2 ms.
#
# Usage: bench/radio_start.sh [--runs N] [--build DIR]
# Needs: icecast2, ffmpeg, curl, sox, lame (scripts/install-deps.sh).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=10
build="$root/build"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=${2:?}; shift 2 ;;
    --build) build=${2:?}; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

for program in icecast2 ffmpeg curl sox lame python3; do
  command -v "$program" >/dev/null || { echo "missing $program (scripts/install-deps.sh)" >&2; exit 1; }
done
if [[ ! -x "$build/tools/plumo-play" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
  cmake --build "$build" --target plumo-play -j 2 >&2
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/plumo-radio-start.XXXXXX")
chmod 711 "$tmp"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# The programme: a minute of gliding tones, 44.1 kHz stereo, 128 kbit/s, no LAME tag.
sox -n -r 44100 -c 2 -b 16 "$tmp/programme.wav" synth 60 sine 200-4000 sine 300-6000 vol 0.5
lame --quiet -t -b 128 "$tmp/programme.wav" "$tmp/programme.mp3"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -m 777 "$tmp/icecast"
cat >"$tmp/icecast/icecast.xml" <<EOF
<icecast>
  <location>bench</location><admin>plumo@localhost</admin>
  <limits><clients>8</clients><sources>2</sources><burst-on-connect>1</burst-on-connect><burst-size>65535</burst-size></limits>
  <authentication><source-password>bench-source</source-password><admin-user>admin</admin-user><admin-password>bench-admin</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$port</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <fileserve>0</fileserve>
  <paths><basedir>$tmp/icecast</basedir><logdir>$tmp/icecast</logdir><webroot>$tmp/icecast</webroot><adminroot>$tmp/icecast</adminroot></paths>
  <logging><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot></security>
</icecast>
EOF
chmod 644 "$tmp/icecast/icecast.xml"
runas=()
if [[ $(id -u) -eq 0 ]]; then runas=(setpriv --reuid=nobody --regid=nogroup --clear-groups); fi
"${runas[@]}" icecast2 -c "$tmp/icecast/icecast.xml" >"$tmp/icecast.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  curl -sf -u admin:bench-admin "http://127.0.0.1:$port/admin/stats" >/dev/null && break
  sleep 0.1
done
ffmpeg -nostdin -loglevel error -re -stream_loop -1 -i "$tmp/programme.mp3" -c copy -content_type audio/mpeg \
  -ice_name "PLUMO Bench Radio" -id3v2_version 0 -write_xing 0 -f mp3 \
  "icecast://source:bench-source@127.0.0.1:$port/live.mp3" >"$tmp/source.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  curl -sf -u admin:bench-admin "http://127.0.0.1:$port/admin/stats" | grep -q '<source mount="/live.mp3">' && break
  sleep 0.1
done
# A few seconds on air, so that every run gets the full burst.
sleep 4

address="http://127.0.0.1:$port/live.mp3"
times=()
for ((run = 1; run <= runs; run++)); do
  wav="$tmp/played.wav"
  rm -f "$wav"
  start=$(date +%s%N)
  "$build/tools/plumo-play" --device "wav:$wav" "$address" >/dev/null 2>&1 &
  player=$!
  while [[ $(stat -c %s "$wav" 2>/dev/null || echo 0) -le 44 ]]; do
    kill -0 "$player" 2>/dev/null || { echo "plumo-play ended without sound" >&2; exit 1; }
    sleep 0.002
  done
  end=$(date +%s%N)
  kill -INT "$player"
  wait "$player" || true
  ms=$(((end - start) / 1000000))
  times+=("$ms")
  echo "run $run: ${ms} ms"
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(echo "$sorted" | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }')
echo "Play to first sound over loopback (plumo-play, Icecast burst on connect): median ${median} ms," \
  "min $(echo "$sorted" | head -1) ms, max $(echo "$sorted" | tail -1) ms, $runs runs"
