#!/usr/bin/env bash
# The benchmark: bash bench/run.sh build/grpsift
#
# Sorts generated mail files of 100 MiB and 1 GiB into the 20 groups of
# bench/grpsift.cfg and compares the program's wall time with the floor of two
# plain copies of the same file (the program reads and writes the mail twice,
# once per pass), and with the durable floor: the same copies flushed to the
# disk, as the program flushes what it wrote before it replaces "mail.dlu"
# (the page cache alone would not survive a power loss). Targets: at most
# twice the floor, and under 8 MiB of peak
# memory whatever the size of the mail. Each figure is the median of
# BENCH_REPS runs (3). The inputs are generated once into <build>/bench-cache
# and reused; every run works on a fresh copy in <build>/bench-scratch.
#
# Beside each run, the preview (grpsift-preview, its list written to a file)
# on the same input before the run: its wall time against the run's (target:
# no longer) and its peak memory (target: under 8 MiB, flat from size to
# size); the list must count every generated message.
#
# Then, on the 100 MiB file: the status panel drawn into a real terminal
# (tmux at 80x25) against output to /dev/null, and a file that is one line of
# 100 MiB followed by one message, for the memory a single long line costs.
#
# BENCH_SIZES (default "100M 1G") and BENCH_REPS change what is measured. The
# script fails when the sorted files do not hold exactly the generated
# messages; missed speed or memory targets are reported, not failed.
set -euo pipefail
binary=$(realpath "${1:-build/grpsift}")
build=$(dirname "$binary")
preview=$build/grpsift-preview
here=$(cd "$(dirname "$0")" && pwd)
sizes=${BENCH_SIZES:-100M 1G}
reps=${BENCH_REPS:-3}
seed=20240501
cache=$build/bench-cache
scratch=$build/bench-scratch
export LC_ALL=C
shopt -s nullglob

cmake --build "$build" --target mailgen peakrss grpsift-preview >/dev/null
mailgen=$build/mailgen
peakrss=$build/peakrss
mkdir -p "$cache"
rm -rf "$scratch"
mkdir -p "$scratch"
failed=0

# generate SIZE [longline]: prints the path of the cached input; its message
# counts are in the same path + ".counts".
generate() {
  local size=$1 kind=${2:-mail}
  local file=$cache/$kind-$size-$seed.dlu
  if [ ! -s "$file" ] || [ ! -s "$file.counts" ]; then
    echo "generating $kind $size ..." >&2
    if [ "$kind" = longline ]; then
      "$mailgen" "$file.tmp" "$size" "$seed" longline >"$file.counts.tmp"
    else
      "$mailgen" "$file.tmp" "$size" "$seed" >"$file.counts.tmp"
    fi
    mv "$file.tmp" "$file"
    mv "$file.counts.tmp" "$file.counts"
  fi
  echo "$file"
}

# prepare INPUT: a fresh run directory holding the mail and the group file,
# with the mail in the page cache. Not timed.
prepare() {
  local dir=$scratch/run
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$1" "$dir/mail.dlu"
  cp "$here/grpsift.cfg" "$dir/grpsift.cfg"
  sync
  cat "$dir/mail.dlu" >/dev/null
  echo "$dir"
}

# measure DIR OPTIONS...: runs the program in DIR with its output thrown
# away; sets rss_kib, wall and code.
measure() {
  local dir=$1
  shift
  (cd "$dir" && "$peakrss" "$scratch/report" "$binary" "$@" </dev/null >/dev/null) || true
  read -r rss_kib wall code <"$scratch/report"
}

# measure_preview DIR: the preview in DIR, its list into $scratch/list; sets
# preview_kib, preview_wall and preview_listed (the messages its summary
# counts, or "failed").
measure_preview() {
  local dir=$1 rss wall code
  (cd "$dir" && "$peakrss" "$scratch/report" "$preview" </dev/null >"$scratch/list") || true
  read -r rss wall code <"$scratch/report"
  preview_kib=$rss
  preview_wall=$wall
  preview_listed=$(sed -n 's/^Summary of \([0-9]*\) messages*:$/\1/p' "$scratch/list")
  [ "$code" = 0 ] && [ -n "$preview_listed" ] || preview_listed=failed
  rm -f "$scratch/list"
}

# floor DIR: two plain copies of the mail in DIR; sets floor_wall.
floor() {
  local dir=$1 start end
  start=$EPOCHREALTIME
  cat "$dir/mail.dlu" >"$dir/copy1"
  cat "$dir/copy1" >"$dir/copy2"
  end=$EPOCHREALTIME
  floor_wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }')
  rm -f "$dir/copy1" "$dir/copy2"
  sync
}

# durable_floor DIR: the same two copies, flushed to the disk as the program
# flushes what it wrote before it replaces "mail.dlu"; sets durable_wall.
durable_floor() {
  local dir=$1 start end
  start=$EPOCHREALTIME
  cat "$dir/mail.dlu" >"$dir/copy1"
  cat "$dir/copy1" >"$dir/copy2"
  sync "$dir/copy1" "$dir/copy2"
  end=$EPOCHREALTIME
  durable_wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }')
  rm -f "$dir/copy1" "$dir/copy2"
  sync
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
dots() { grep -c $'^\\.\r$' "$1" || true; }

# check DIR COUNTS: the files in DIR hold every generated message exactly
# once, each list's messages in its group file. Prints "ok" or what is wrong.
check() {
  local dir=$1 counts=$2 problems="" name expected got total=0 listed=0 wrong=0
  while read -r name expected; do
    got=0
    [ -f "$dir/$name.grp" ] && got=$(dots "$dir/$name.grp")
    [ "$got" = "$expected" ] || wrong=$((wrong + 1))
    total=$((total + got))
    listed=$((listed + expected))
  done < <(grep '^list' "$counts")
  [ $wrong = 0 ] || problems+=" group-files-wrong:$wrong moved:$total/$listed"
  expected=$(awk '$1 == "messages" { print $2 }' "$counts")
  got=$(dots "$dir/mail.dlu")
  [ "$got" = $((expected - listed)) ] || problems+=" mail.dlu:$got/$((expected - listed))"
  total=$((total + got))
  [ "$total" = "$expected" ] || problems+=" messages:$total/$expected"
  got=$(cat "$dir/mail.dlu" "$dir"/*.grp 2>/dev/null | grep -c '^+OK' || true)
  [ "$got" = "$expected" ] || problems+=" +OK:$got/$expected"
  [ ! -e "$dir/mail.\$\$\$" ] || problems+=" mail.\$\$\$-left"
  [ ! -e "$dir/grpsift.wrk" ] || problems+=" grpsift.wrk-left"
  [ "$code" = 0 ] || problems+=" exit:$code"
  problems=${problems# }
  echo "${problems:-ok}"
}

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "PASS" : "MISS" }'; }

echo "grpsift: $binary"
echo "runs per figure: $reps (median)"
echo
table=$(printf '%-6s %10s %9s %7s %10s %8s %9s %8s %8s  %s\n' \
  size grpsift_s floor_s ratio durable_s d_ratio peak_MiB ratio\<=2 peak\<8 check)
previews=$(printf '%-6s %10s %10s %7s %9s %8s %8s  %s\n' \
  size preview_s grpsift_s ratio peak_MiB ratio\<=1 peak\<8 check)
for size in $sizes; do
  input=$(generate "$size")
  times=() floors=() durables=() peaks=() result=""
  ptimes=() ppeaks=() presult=""
  for ((rep = 1; rep <= reps; rep++)); do
    dir=$(prepare "$input")
    floor "$dir"
    floors+=("$floor_wall")
    durable_floor "$dir"
    durables+=("$durable_wall")
    cat "$dir/mail.dlu" >/dev/null
    measure_preview "$dir"
    ptimes+=("$preview_wall")
    ppeaks+=("$preview_kib")
    expected=$(awk '$1 == "messages" { print $2 }' "$input.counts")
    poutcome=ok
    [ "$preview_listed" = "$expected" ] || poutcome="listed:$preview_listed/$expected"
    [ "$poutcome" = ok ] || failed=1
    [ -z "$presult" ] || [ "$presult" = ok ] && presult=$poutcome
    measure "$dir" -PL TERSE
    times+=("$wall")
    peaks+=("$rss_kib")
    outcome=$(check "$dir" "$input.counts")
    [ "$outcome" = ok ] || failed=1
    [ -z "$result" ] || [ "$result" = ok ] && result=$outcome
  done
  t=$(printf '%s\n' "${times[@]}" | median)
  f=$(printf '%s\n' "${floors[@]}" | median)
  p=$(printf '%s\n' "${peaks[@]}" | median)
  d=$(printf '%s\n' "${durables[@]}" | median)
  ratio=$(awk -v t="$t" -v f="$f" 'BEGIN { printf "%.2f", t / f }')
  dratio=$(awk -v t="$t" -v f="$d" 'BEGIN { printf "%.2f", t / f }')
  peak=$(mib "$p")
  peak_verdict=$(awk -v k="$p" 'BEGIN { print (k < 8 * 1024) ? "PASS" : "MISS" }')
  table+=$'\n'$(printf '%-6s %10.3f %9.3f %7s %10.3f %8s %9s %8s %8s  %s' \
    "$size" "$t" "$f" "$ratio" "$d" "$dratio" "$peak" \
    "$(verdict "$ratio" 2.0)" "$peak_verdict" "$result")
  pt=$(printf '%s\n' "${ptimes[@]}" | median)
  pp=$(printf '%s\n' "${ppeaks[@]}" | median)
  pratio=$(awk -v p="$pt" -v t="$t" 'BEGIN { printf "%.2f", p / t }')
  ppeak_verdict=$(awk -v k="$pp" 'BEGIN { print (k < 8 * 1024) ? "PASS" : "MISS" }')
  previews+=$'\n'$(printf '%-6s %10.3f %10.3f %7s %9s %8s %8s  %s' \
    "$size" "$pt" "$t" "$pratio" "$(mib "$pp")" "$(verdict "$pratio" 1.0)" \
    "$ppeak_verdict" "$presult")
  rm -rf "$scratch/run"
done
echo "$table"
echo
echo "grpsift-preview on the same input:"
echo "$previews"
echo

# The status panel in a real terminal: the same 100 MiB job without TERSE,
# once with the screen output thrown away and once drawn into tmux at 80x25.
input=$(generate 100M)
if command -v tmux >/dev/null; then
  socket=grpsift-bench-$$
  plain=() shown=()
  for ((rep = 1; rep <= reps; rep++)); do
    dir=$(prepare "$input")
    measure "$dir" -PL
    plain+=("$wall")
    dir=$(prepare "$input")
    rm -f "$scratch/marker"
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 \
      "cd '$dir' && '$peakrss' '$scratch/report' '$binary' -PL </dev/null; echo done >'$scratch/marker'"
    waited=0
    while [ ! -e "$scratch/marker" ] && [ $waited -lt 6000 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    tmux -L "$socket" kill-server 2>/dev/null || true
    if [ ! -e "$scratch/marker" ]; then
      echo "tmux run did not finish within 600 s"
      failed=1
      break
    fi
    read -r rss_kib wall code <"$scratch/report"
    shown+=("$wall")
  done
  if [ ${#shown[@]} = "$reps" ]; then
    t_plain=$(printf '%s\n' "${plain[@]}" | median)
    t_shown=$(printf '%s\n' "${shown[@]}" | median)
    ratio=$(awk -v a="$t_shown" -v b="$t_plain" 'BEGIN { printf "%.3f", a / b }')
    printf 'status panel, 100M: /dev/null %.3f s, tmux 80x25 %.3f s, ratio %s  %s (<= 1.05)\n' \
      "$t_plain" "$t_shown" "$ratio" "$(verdict "$ratio" 1.05)"
  fi
else
  echo "status panel in tmux: skipped, tmux is not installed"
fi

# One line of 100 MiB, then one list message: memory grows with the longest
# line only, and the run still delivers the message.
input=$(generate 100M longline)
dir=$(prepare "$input")
measure_preview "$dir"
measure "$dir" -PL TERSE
outcome=$(check "$dir" "$input.counts")
kept=$(cat "$dir/mail.dlu" "$dir"/*.grp 2>/dev/null | wc -c)
[ "$kept" -ge $((100 << 20)) ] || outcome+=" bytes:$kept"
printf 'one 100 MiB line + 1 message: %.3f s, peak %s MiB, check %s; preview %.3f s, peak %s MiB, listed %s\n' \
  "$wall" "$(mib "$rss_kib")" "$outcome" "$preview_wall" "$(mib "$preview_kib")" "$preview_listed"
[ "$outcome" = ok ] || failed=1
rm -rf "$scratch"
exit $failed
