#!/usr/bin/env bash
# Runs the program on a copy of examples/demo in a fresh scratch directory
# and shows what happened to the files.
set -euo pipefail
binary=$(realpath "${1:-build/grpsift}")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/demo/." "$work/"
cd "$work"
echo "Demo directory: a copy of examples/demo"
"$binary" -PL </dev/null || true
echo
echo "Files after the run:"
ls -l
