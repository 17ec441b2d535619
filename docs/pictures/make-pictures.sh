#!/usr/bin/env bash
# Draws the pictures of docs/ from examples/: one configuration picture per example (orv draw), one
# timeline per example session (orv replay --timeline) and one of a profile's pointer. A test runs this into a scratch directory and
# fails when a committed picture differs.
#   docs/pictures/make-pictures.sh [ORV [OUTDIR]]   (defaults: build/release/orv, docs/pictures)
set -euo pipefail
cd "$(dirname "$0")/../.."
orv=${1:-build/release/orv}
out=${2:-docs/pictures}
mkdir -p "$out"
for config in examples/*/*.json; do
    name=$(basename "$config" .json)
    "$orv" draw "$config" -o "$out/$name.svg"
    for session in "$(dirname "$config")"/*.jsonl; do
        lead_in=0
        # Real footage starts moving at once; give it the standing time it needs to calibrate.
        [ "$(basename "$session")" = squats.jsonl ] && lead_in=2000
        "$orv" replay --quiet --lead-in "$lead_in" "$config" "$session" \
            --timeline "$out/$name-$(basename "$session" .jsonl).timeline.svg" >/dev/null
    done
done
# A profile's pointer on a timeline: the doc's first profile (docs/profiles.md) on the wave session.
"$orv" replay --quiet --pointer none docs/pictures/wave.profile.json examples/wave/wave.jsonl \
    --timeline "$out/wave-pointer.timeline.svg" >/dev/null
