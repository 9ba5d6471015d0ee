#!/usr/bin/env bash
# Builds talvo and plays a local session in this terminal, in the folder play/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target talvo
mkdir -p play
cp -n art/TALVO.CFG play/ 2>/dev/null || true
cp art/VELMPULL.ANS art/VELM3.ANS play/ 2>/dev/null || true
cd play
exec ../build/release/talvo LOCAL TALVO.CFG
