#!/usr/bin/env bash
# A review sheet of 5,000 cards (or $1) opened, filtered and searched in
# headless Chromium: bench_review_sheet writes it, bench_sheet_browser.js
# times it. Pin it as the other benchmarks: taskset -c 0,1 bench/...
#   bench/bench_sheet_browser.sh [cards = 5000] [build dir = build]
set -euo pipefail
cd "$(dirname "$0")/.."
cards="${1:-5000}"
build="${2:-build}"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
QT_QPA_PLATFORM=offscreen "$build/bench/bench_review_sheet" --sheet "$folder" "$cards"
node bench/bench_sheet_browser.js "$folder/index.html" 3
