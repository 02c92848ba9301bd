#!/usr/bin/env bash
# Runs the program on a real file system that is full, at every fill level a
# run passes through: bash tests/full_disk_test.sh build/grpsift
#
# A small tmpfs holds the mail (sorted into the 20 groups of
# bench/grpsift.cfg, one group file holding earlier mail) and a filler file
# that leaves ROOM bytes free, for ROOM from 0 up, a page at a time, until
# runs fit. Each run either sorts or fails on a full disk; then the filler
# goes, the next download comes and a run with room sorts everything: every
# message must then be there exactly once, whole (tests/no_loss_check.cc),
# and nothing of the program's own left behind. Mounting needs root (or the
# right to mount); without it the test is skipped (77).
# ctest-label: slow
set -uo pipefail
binary=$(realpath "$1")
build=$(dirname "$binary")
here=$(cd "$(dirname "$0")" && pwd)
check=$build/no_loss_check
mailgen=$build/mailgen
for tool in "$check" "$mailgen"; do
  [ -x "$tool" ] || { echo "missing $tool: build all targets first"; exit 1; }
done

work=$(mktemp -d)
disk=$work/disk
mkdir "$disk"
cleanup() {
  mountpoint -q "$disk" && umount "$disk"
  rm -rf "$work"
}
trap cleanup EXIT
if ! mount -t tmpfs -o size=4m,mode=0700 tmpfs "$disk" 2>/dev/null; then
  echo "cannot mount a small file system here: skipped"
  exit 77
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir "$work/before"
cp "$here/../bench/grpsift.cfg" "$work/before/"
printf '+OK\r\nList-Id: <list01.lists.example.org>\r\nSubject: earlier\r\n\r\nkept\r\n.\r\n' \
  >"$work/before/list01.grp"
"$mailgen" "$work/before/mail.dlu" 192K 20240613 >/dev/null
for n in 1 2 3; do
  printf '+OK next %s\r\nList-Id: <list0%s.lists.example.org>\r\nSubject: the\r\n  next download\r\n\r\nbody %s\r\n.\r\n' \
    "$n" "$n" "$n"
done >"$work/next.dlu"
cp -r "$work/before" "$work/both"
cat "$work/next.dlu" >>"$work/both/mail.dlu"
mkdir "$work/both.unfolded"
cp "$work/both/mail.dlu" "$work/both.unfolded/"
printf '0\r\n' >"$work/both.unfolded/grpsift.cfg"
(cd "$work/both.unfolded" && "$binary" -PL TERSE </dev/null >/dev/null)

free() { df -B1 --output=avail "$disk" | tail -1 | tr -d ' '; }
page=4096
levels=0 failed=0 held=0 fitted=0
for ((room = 0; fitted < 3 && room < 4 * 1024 * 1024; room += page)); do
  rm -rf "$disk/run" "$disk/filler"
  cp -r "$work/before" "$disk/run"
  avail=$(free)
  if ((avail > room)); then
    head -c $((avail - room)) /dev/zero >"$disk/filler" 2>/dev/null
  fi
  (cd "$disk/run" && "$binary" -PL TERSE </dev/null >"$work/out" 2>&1)
  status=$?
  levels=$((levels + 1))
  if ((status == 0)); then
    fitted=$((fitted + 1))
  else
    fitted=0 failed=$((failed + 1))
  fi
  rm -f "$disk/filler"
  cat "$work/next.dlu" >>"$disk/run/mail.dlu"
  (cd "$disk/run" && "$binary" -PL TERSE </dev/null >/dev/null 2>&1) ||
    fail "room $room: the run with room failed"
  result=$("$check" "$work/both" "$disk/run" "$work/both.unfolded" | head -1)
  for own in 'mail.$$$' grpsift.wrk grpsift.jnl; do
    [ -e "$disk/run/$own" ] && result="$result, $own left"
  done
  if [ "$result" = held ]; then
    held=$((held + 1))
  else
    fail "room $room (status $status): $result"
  fi
done
echo "a full tmpfs: $levels fill levels a page apart, $failed runs failed on" \
  "the full disk; after room, the next download and a run: exactly once in $held"
((failed > 0)) || fail "no run met a full disk"
((fitted == 3)) || fail "the runs never fitted"
if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "a full disk: all held"
