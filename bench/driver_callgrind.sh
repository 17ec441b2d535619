#!/bin/bash
# Instructions of the host's per-frame path: callgrind over `orv replay --quiet`, inclusive instructions of
# Driver::feed per frame, for the squat's real session twelve times and five of the platformer's sessions
# (cheer, fire, jump, lean, sway) twelve times, every frame retimed 33 ms after the one before.
#   bench/driver_callgrind.sh build/release
set -euo pipefail
build=${1:-build/release}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$here" "$work" <<'PY'
import json, sys
here, work = sys.argv[1], sys.argv[2]
def repeat(names, out):
    t, lines = 0, []
    for _ in range(12):
        for name in names:
            for line in open(f"{here}/examples/{name}.jsonl"):
                if not line.strip():
                    continue
                frame = json.loads(line)
                frame["t_ms"] = t
                t += 33
                lines.append(json.dumps(frame))
    open(f"{work}/{out}.jsonl", "w").write("\n".join(lines) + "\n")
repeat(["squat/squats"], "squat")
repeat([f"platformer/{n}" for n in ["cheer", "fire", "jump", "lean", "sway"]], "platformer")
PY
for name in squat platformer; do
  valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" "$build/orv" replay --quiet --keys none \
    "$here/examples/$name/$name.json" "$work/$name.jsonl" > /dev/null 2> "$work/$name.log"
  frames=$(wc -l < "$work/$name.jsonl")
  feed=$(callgrind_annotate --inclusive=yes --threshold=100 "$work/$name.out" | grep 'Driver::feed' | head -1 | awk '{print $1}' | tr -d ,)
  echo "$name: $frames frames, $((feed / frames)) instructions per frame in Driver::feed"
done
