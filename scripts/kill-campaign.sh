#!/usr/bin/env bash
# Kills the real soravel with SIGKILL at random points of an evening (100 times by default) and
# checks that every row it had written survives, intact, and that the next start goes on normally.
# Usage: scripts/kill-campaign.sh [KILLS] [SEED]   (build first: scripts/test.sh or cmake --build build)
set -euo pipefail
cd "$(dirname "$0")/.."
kills="${1:-100}"
seed="${2:-20261215}"
for f in build/src/app/soravel build/data/recordings.db; do
    [ -e "$f" ] || { echo "missing $f: build first (cmake --build build)" >&2; exit 1; }
done
exec xvfb-run -a -s "-screen 0 1920x1080x24" python3 tests/app/kill_campaign.py \
    build/src/app/soravel build/data/recordings.db --kills "$kills" --seed "$seed"
