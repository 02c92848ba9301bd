#!/usr/bin/env bash
# The benchmark: bash bench/run.sh build/grpsift
#
# Sorts generated mail files of 100 MiB and 1 GiB and compares the program's
# wall time with two floors measured in the same repetition, interleaved
# with it: two plain copies of the same file (the program reads and writes
# the mail twice, once per pass), and the durable floor, the same copies
# forced to the disk (`cat mail.dlu > a; cat a > b; sync -d a b`), as the
# program forces what it wrote before it replaces "mail.dlu". The program
# runs twice per repetition: with the 20 groups of bench/grpsift.cfg, and
# with 251 groups, the same 20 behind 231 patterns that match nothing. In
# the same repetition the preview (grpsift-preview, its list written to a
# file) looks at the same input: its time against the program's with 20
# groups (target: no longer) and its peak memory (under 8 MiB); its list
# must count every generated message.
#
# Each figure is the median of BENCH_REPS repetitions (5). The inputs are
# generated once into <build>/bench-cache and reused; every run works on a
# fresh copy in <build>/bench-scratch, with the mail in the page cache.
#
# Printed: a table of wall, user and system time, the ratios to both floors,
# the peak memory and the system calls per message (counted with strace -c
# on the 100 MiB file, where strace is installed); then the targets: at most
# 1.6 times the durable floor, 251 groups at most 1.10 times 20, under 8 MiB
# of peak memory; then, on the 100 MiB file, the status panel drawn into a
# real terminal (tmux at 80x25) against output to /dev/null (at most 1.05),
# and a file that is one line of 100 MiB followed by one message, for the
# memory a single long line costs.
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
reps=${BENCH_REPS:-5}
seed=20240501
cache=$build/bench-cache
scratch=$build/bench-scratch
export LC_ALL=C
shopt -s nullglob

cmake --build "$build" --target mailgen peakrss grpsift-preview >/dev/null
mailgen=$build/mailgen
peakrss=$build/peakrss
mkdir -p "$cache" "$scratch"
rm -rf "${scratch:?}"/*
failed=0

# The rows measured on every input, in this order within each repetition.
# A row is a floor (a shell command over mail.dlu in the run directory) or a
# program sorting the run directory; a further program is one more entry
# here and one more branch in run_row.
rows=(copies durable preview grpsift20 grpsift251)
declare -A label=(
  [copies]="two copies"
  [durable]="durable floor"
  [preview]="grpsift-preview"
  [grpsift20]="grpsift 20 groups"
  [grpsift251]="grpsift 251 groups"
)

# The 20 groups of the benchmark behind 231 that match nothing: patterns as
# users write them (list ids, addresses, subject tags, header names), so
# their first bytes differ. Lines end in CR LF, as in every such file.
config251=$scratch/grpsift-251.cfg
{
  printf '251\r\n'
  for ((i = 1; i <= 231; i++)); do
    n=$(printf '%03d' "$i")
    case $((i % 4)) in
      0) printf '<quiet%s.lists.example.net>\r\n' "$n" ;;
      1) printf 'newsletter%s@mailer.example.com\r\n' "$n" ;;
      2) printf '[topic-%s]\r\n' "$n" ;;
      3) printf 'X-Tracker-%s:\r\n' "$n" ;;
    esac
    printf 'quiet%s.grp\r\n' "$n"
  done
  tail -n +2 "$here/grpsift.cfg"
} >"$config251"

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

# prepare INPUT [CONFIG]: a fresh run directory holding the mail and the
# group file, with the mail in the page cache and nothing left to write
# back. Not timed.
prepare() {
  local dir=$scratch/run
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$1" "$dir/mail.dlu"
  cp "${2:-$here/grpsift.cfg}" "$dir/grpsift.cfg"
  sync
  cat "$dir/mail.dlu" >/dev/null
  echo "$dir"
}

# measure DIR COMMAND...: runs COMMAND in DIR with its output thrown away;
# sets rss_kib, wall, code, user and sys.
measure() {
  local dir=$1
  shift
  (cd "$dir" && "$peakrss" "$scratch/report" "$@" </dev/null >/dev/null) || true
  read -r rss_kib wall code user sys <"$scratch/report"
}

# run_row ROW INPUT: one measurement of ROW on a fresh copy of INPUT; sets
# what measure sets, and outcome (the check of the sorted files, or "-").
run_row() {
  local row=$1 input=$2 dir
  outcome=-
  case $row in
    copies)
      dir=$(prepare "$input")
      measure "$dir" sh -c 'cat mail.dlu >a; cat a >b'
      ;;
    durable)
      dir=$(prepare "$input")
      measure "$dir" sh -c 'cat mail.dlu >a; cat a >b; sync -d a b'
      ;;
    preview)
      dir=$(prepare "$input")
      (cd "$dir" && "$peakrss" "$scratch/report" "$preview" </dev/null \
        >"$scratch/list") || true
      read -r rss_kib wall code user sys <"$scratch/report"
      local listed expected
      listed=$(sed -n 's/^Summary of \([0-9]*\) messages*:$/\1/p' "$scratch/list")
      expected=$(awk '$1 == "messages" { print $2 }' "$input.counts")
      outcome=ok
      [ "$code" = 0 ] && [ "$listed" = "$expected" ] ||
        outcome="listed:${listed:-failed}/$expected"
      rm -f "$scratch/list"
      ;;
    grpsift20)
      dir=$(prepare "$input")
      measure "$dir" "$binary" -PL TERSE
      outcome=$(check "$dir" "$input.counts")
      ;;
    grpsift251)
      dir=$(prepare "$input" "$config251")
      measure "$dir" "$binary" -PL TERSE
      outcome=$(check "$dir" "$input.counts")
      ;;
  esac
  rm -rf "$dir"
  sync
}

# syscalls ROW INPUT: the system calls of one run of ROW, or "-".
syscalls() {
  local row=$1 input=$2 dir config=
  command -v strace >/dev/null || {
    echo -
    return
  }
  [ "$row" = grpsift251 ] && config=$config251
  dir=$(prepare "$input" $config)
  (cd "$dir" && strace -f -c -o "$scratch/strace" "$binary" -PL TERSE \
    </dev/null >/dev/null) || true
  rm -rf "$dir"
  awk '$NF == "total" { print $4 }' "$scratch/strace"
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
  for name in "$dir"/quiet*.grp; do problems+=" ${name##*/}"; done
  [ ! -e "$dir/mail.\$\$\$" ] || problems+=" mail.\$\$\$-left"
  [ ! -e "$dir/grpsift.wrk" ] || problems+=" grpsift.wrk-left"
  [ "$code" = 0 ] || problems+=" exit:$code"
  problems=${problems# }
  echo "${problems:-ok}"
}

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "PASS" : "MISS" }'; }

# peak_target ROW: the target line for ROW's median peak memory on this
# size (uses size, label and peaks of the loop below).
peak_target() {
  local peak
  peak=$(tr ' ' '\n' <<<"${peaks[$1]}" | grep . | median)
  printf '%-6s %-20s %5s MiB peak        %s (< 8)' \
    "$size" "${label[$1]}" "$(mib "$peak")" \
    "$(awk -v k="$peak" 'BEGIN { print (k < 8 * 1024) ? "PASS" : "MISS" }')"
}

echo "grpsift: $binary"
echo "repetitions: $reps (medians; within each, the rows run interleaved)"
echo
printf '%-6s %-20s %8s %7s %7s %7s %9s %9s %11s  %s\n' \
  size row wall_s user_s sys_s ratio d_ratio peak_MiB syscall/msg check
targets=""
for size in $sizes; do
  input=$(generate "$size")
  messages=$(awk '$1 == "messages" { print $2 }' "$input.counts")
  declare -A walls=() users=() syss=() peaks=() results=()
  for ((rep = 1; rep <= reps; rep++)); do
    for row in "${rows[@]}"; do
      run_row "$row" "$input"
      walls[$row]+="$wall "
      users[$row]+="$user "
      syss[$row]+="$sys "
      peaks[$row]+="$rss_kib "
      [ "$outcome" = - ] || [ "$outcome" = ok ] || failed=1
      [ -n "${results[$row]:-}" ] && [ "${results[$row]}" != ok ] ||
        results[$row]=$outcome
    done
  done
  declare -A med=()
  for row in "${rows[@]}"; do
    med[$row]=$(tr ' ' '\n' <<<"${walls[$row]}" | grep . | median)
  done
  for row in "${rows[@]}"; do
    calls=-
    if [[ $row == grpsift* && $size == 100M ]]; then
      total=$(syscalls "$row" "$input")
      [ "$total" = - ] || calls=$(awk -v c="$total" -v m="$messages" \
        'BEGIN { printf "%.2f", c / m }')
    fi
    peak=$(tr ' ' '\n' <<<"${peaks[$row]}" | grep . | median)
    printf '%-6s %-20s %8.3f %7.3f %7.3f %7s %9s %9s %11s  %s\n' \
      "$size" "${label[$row]}" "${med[$row]}" \
      "$(tr ' ' '\n' <<<"${users[$row]}" | grep . | median)" \
      "$(tr ' ' '\n' <<<"${syss[$row]}" | grep . | median)" \
      "$(ratio "${med[$row]}" "${med[copies]}")" \
      "$(ratio "${med[$row]}" "${med[durable]}")" \
      "$(mib "$peak")" "$calls" "${results[$row]}"
  done
  for row in grpsift20 grpsift251; do
    r=$(ratio "${med[$row]}" "${med[durable]}")
    targets+=$(printf '%-6s %-20s %5s x durable floor  %s (<= 1.6)' \
      "$size" "${label[$row]}" "$r" "$(verdict "$r" 1.6)")$'\n'
    targets+=$(peak_target "$row")$'\n'
  done
  r=$(ratio "${med[preview]}" "${med[grpsift20]}")
  targets+=$(printf '%-6s %-20s %5s x 20 groups     %s (<= 1.0)' \
    "$size" "${label[preview]}" "$r" "$(verdict "$r" 1.0)")$'\n'
  targets+=$(peak_target preview)$'\n'
  r=$(ratio "${med[grpsift251]}" "${med[grpsift20]}")
  targets+=$(printf '%-6s %-20s %5s x 20 groups     %s (<= 1.10)' \
    "$size" "${label[grpsift251]}" "$r" "$(verdict "$r" 1.10)")$'\n'
  unset walls users syss peaks results med
done
echo
echo "targets:"
printf '%s' "$targets"
echo

# The status panel in a real terminal: the same 100 MiB job without TERSE,
# once with the screen output thrown away and once drawn into tmux at 80x25,
# interleaved.
input=$(generate 100M)
if command -v tmux >/dev/null; then
  socket=grpsift-bench-$$
  plain=() shown=()
  for ((rep = 1; rep <= reps; rep++)); do
    dir=$(prepare "$input")
    measure "$dir" "$binary" -PL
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
    read -r rss_kib wall code user sys <"$scratch/report"
    shown+=("$wall")
  done
  if [ ${#shown[@]} = "$reps" ]; then
    t_plain=$(printf '%s\n' "${plain[@]}" | median)
    t_shown=$(printf '%s\n' "${shown[@]}" | median)
    r=$(awk -v a="$t_shown" -v b="$t_plain" 'BEGIN { printf "%.3f", a / b }')
    printf 'status panel, 100M: /dev/null %.3f s, tmux 80x25 %.3f s, ratio %s  %s (<= 1.05)\n' \
      "$t_plain" "$t_shown" "$r" "$(verdict "$r" 1.05)"
  fi
else
  echo "status panel in tmux: skipped, tmux is not installed"
fi

# One line of 100 MiB, then one list message: memory grows with the longest
# line only, and the run still delivers the message.
input=$(generate 100M longline)
dir=$(prepare "$input")
measure "$dir" "$binary" -PL TERSE
outcome=$(check "$dir" "$input.counts")
kept=$(cat "$dir/mail.dlu" "$dir"/*.grp 2>/dev/null | wc -c)
[ "$kept" -ge $((100 << 20)) ] || outcome+=" bytes:$kept"
printf 'one 100 MiB line + 1 message: %.3f s, peak %s MiB, check %s\n' \
  "$wall" "$(mib "$rss_kib")" "$outcome"
[ "$outcome" = ok ] || failed=1
rm -rf "$scratch"
exit $failed
