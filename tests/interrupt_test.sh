#!/usr/bin/env bash
# Stops the program from outside at many moments of a run and proves that no
# mail is lost: bash tests/interrupt_test.sh build/grpsift
#
# A generated mail file is sorted into the 20 groups of bench/grpsift.cfg
# (one group file holding earlier mail). A clean run gives the run's length;
# then runs are stopped by SIGINT, SIGTERM and SIGHUP at moments spread over
# that length: each must end with status 128 + signal, every message once,
# whole (no_loss_check): what the run had appended is taken back. Runs
# killed by SIGKILL may leave messages, or part of one, in group files that
# are still in "mail.dlu", but lose none. After each stopped run comes the
# next download (new messages appended to "mail.dlu", or written as it) and
# a run without a signal, which takes back what a killed run left: every
# message of both downloads must then be in "mail.dlu" or a group file,
# exactly once, whole. The copies too many and the pieces of messages found
# are counted. A few runs in a real terminal (tmux) show that the terminal
# is put back as it was. GRPSIFT_SANITIZED (set for the
# sanitizer build) makes it try fewer moments; GRPSIFT_INTERRUPT_MB sets the
# size of the mail and GRPSIFT_INTERRUPT_KILLS the number of SIGKILLs, for a
# measurement on large mail.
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
if [ -n "${GRPSIFT_SANITIZED:-}" ]; then
  signal_runs=12 kill_runs=8 size_mb=8 target_ms=600
else
  signal_runs=30 kill_runs=20 size_mb=16 target_ms=600
fi
if [ -n "${GRPSIFT_INTERRUPT_MB:-}" ]; then
  size_mb=$GRPSIFT_INTERRUPT_MB target_ms=0
fi
kill_runs=${GRPSIFT_INTERRUPT_KILLS:-$kill_runs}

work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir "$work/before"
cp "$here/../bench/grpsift.cfg" "$work/before/"
printf '+OK\r\nList-Id: <list01.lists.example.org>\r\nSubject: earlier\r\n\r\nkept\r\n.\r\n' \
  >"$work/before/list01.grp"

# fresh DIR: a copy of the input to run in.
fresh() {
  rm -rf "$1"
  cp -r "$work/before" "$1"
}

# stop DELAY SIGNAL DIR [ARGS...]: runs the program in DIR, sends SIGNAL
# after DELAY seconds and prints "exit N" or "signal N" as the run ended.
stop() {
  local delay=$1 signal=$2 dir=$3
  shift 3
  (cd "$dir" && perl -MPOSIX=:sys_wait_h -MTime::HiRes=sleep -e '
    my ($delay, $signal, @command) = @ARGV;
    my $pid = fork // die "fork: $!";
    if ($pid == 0) {
      $SIG{$_} = "DEFAULT" for qw(INT TERM HUP);
      open STDIN, "<", "/dev/null";
      open STDOUT, ">", "/dev/null";
      exec @command or exit 127;
    }
    sleep $delay;
    kill $signal, $pid;
    waitpid $pid, 0;
    print WIFSIGNALED($?) ? "signal " . WTERMSIG($?) : "exit " . WEXITSTATUS($?), "\n";
  ' "$delay" "$signal" "$binary" "$@")
}

# The length of a clean run, in milliseconds: the shorter of two (the first
# may pay for a cold cache). The mail grows until a run takes a while, so
# that the moments below fall into every part of it.
measure() {
  length_ms=
  local attempt start took
  for attempt in 1 2; do
    fresh "$work/clean"
    start=${EPOCHREALTIME/./}
    (cd "$work/clean" && "$binary" -PL TERSE </dev/null >/dev/null)
    took=$(((${EPOCHREALTIME/./} - start) / 1000))
    if [ -z "$length_ms" ] || ((took < length_ms)); then length_ms=$took; fi
  done
}
for ((megabytes = size_mb; ; megabytes *= 2)); do
  "$mailgen" "$work/before/mail.dlu" "${megabytes}M" 20240611 >/dev/null
  measure
  ((length_ms >= target_ms || megabytes >= 256)) && break
done
# The unfolded mail, for the checker: a clean run with no groups keeps all.
rm -rf "$work/unfolded"
mkdir "$work/unfolded"
cp "$work/before/mail.dlu" "$work/unfolded/"
printf '0\r\n' >"$work/unfolded/grpsift.cfg"
(cd "$work/unfolded" && "$binary" -PL TERSE </dev/null >/dev/null)
# check [--killed | --stopped] BEFORE AFTER: prints "held" or what broke,
# then "duplicates D fragments F".
check() { "$check" "$@" "$work/unfolded"; }

# The next download, and what the checker needs to know of both together.
next_download=$work/next.dlu
for n in 1 2 3 4 5 6; do
  printf '+OK next %s\r\nList-Id: <list0%s.lists.example.org>\r\nSubject: the\r\n  next download\r\n\r\nbody %s\r\n.\r\n' \
    "$n" "$((n % 3))" "$n"
done >"$next_download"
cp -r "$work/before" "$work/both"
cat "$next_download" >>"$work/both/mail.dlu"
rm -rf "$work/both.unfolded"
mkdir "$work/both.unfolded"
cp "$work/both/mail.dlu" "$work/both.unfolded/"
printf '0\r\n' >"$work/both.unfolded/grpsift.cfg"
(cd "$work/both.unfolded" && "$binary" -PL TERSE </dev/null >/dev/null)
# then_next DIR: the next download and a run; prints "held" or what broke,
# then "duplicates D fragments F".
then_next() {
  cat "$next_download" >>"$1/mail.dlu"
  (cd "$1" && "$binary" -PL TERSE </dev/null >/dev/null 2>&1) ||
    { echo "the run after the next download failed"; return; }
  [ -e "$1/mail.\$\$\$" ] && { echo "mail.\$\$\$ was left"; return; }
  "$check" "$work/both" "$1" "$work/both.unfolded"
}

result=$(check "$work/before" "$work/clean" | head -1)
[ "$result" = held ] || fail "clean run: $result"
echo "clean run: ${length_ms} ms on ${megabytes} MiB of mail"

declare -A number=([INT]=2 [TERM]=15 [HUP]=1 [KILL]=9)
# delay I COUNT: seconds into the run for the I-th of COUNT moments: at a
# random place in the I-th of COUNT equal slices of the clean run's length
# (GRPSIFT_INTERRUPT_SEED, or a seed told here, picks them).
seed=${GRPSIFT_INTERRUPT_SEED:-$RANDOM}
echo "moments picked with GRPSIFT_INTERRUPT_SEED=$seed"
delay() { awk -v i="$1" -v n="$2" -v ms="$length_ms" -v seed="$seed" \
  'BEGIN { srand(seed * 1000 + i * 7 + n); r = rand();
           printf "%.3f", 0.85 * ms * (i + r) / n / 1000 }'; }

# retimed AT DIR: AT scaled by the length of a clean run timed now in DIR
# to that of the first.
retimed() {
  local start took
  fresh "$2"
  start=${EPOCHREALTIME/./}
  (cd "$2" && "$binary" -PL TERSE </dev/null >/dev/null)
  took=$(((${EPOCHREALTIME/./} - start) / 1000))
  awk -v at="$1" -v took="$took" -v ms="$length_ms" \
    'BEGIN { printf "%.3f", at * took / ms }'
}

# over DIR ENDED: whether the run in DIR, which ended as ENDED, was over
# before its signal could stop it: it ended with 0, or the signal came as it
# was ending, its work done and its handlers put back (its files are those
# of the clean run).
over() {
  [ "$2" = "exit 0" ] ||
    { [ "${2% *}" = signal ] && diff -rq "$work/clean" "$1" >/dev/null; }
}

# attempt N SIGNAL AT: one run stopped by SIGNAL after AT seconds, in a
# directory of its own; prints "finished" when the run was done before the
# signal came, "held" when nothing was lost, and a "FAIL: ..." line for
# whatever went wrong, then "counts D F" (the copies too many and the pieces
# of messages it left); then the next download ("next held", "next counts D
# F").
attempt() {
  local n=$1 signal=$2 at=$3 dir=$work/run.$1 ended result
  fresh "$dir"
  ended=$(stop "$at" "$signal" "$dir" -PL TERSE)
  # A run over before its signal came shows nothing: the machine was busier
  # when the clean run was timed. Up to twice more, at the same share of a
  # clean run timed now, beside the other attempts.
  local retry
  for retry in 1 2; do
    over "$dir" "$ended" || break
    at=$(retimed "$3" "$dir")
    fresh "$dir"
    ended=$(stop "$at" "$signal" "$dir" -PL TERSE)
  done
  if [ "$signal" = KILL ]; then
    case $ended in
      "signal 9" | "exit 0") ;;
      *) echo "FAIL: SIGKILL at ${at}s: the run ended with $ended" ;;
    esac
    result=$(check --killed "$work/before" "$dir")
  else
    if over "$dir" "$ended"; then
      echo finished
    elif [ "$ended" = "signal ${number[$signal]}" ]; then
      # Before the program set its handlers up: it may not have touched a
      # file.
      diff -r "$work/before" "$dir" >/dev/null ||
        echo "FAIL: SIG$signal at ${at}s: ended by the signal after changing files"
    elif [ "$ended" != "exit $((128 + number[$signal]))" ]; then
      echo "FAIL: SIG$signal at ${at}s: the run ended with $ended"
    fi
    result=$(check "$work/before" "$dir")
  fi
  if [ "$(head -1 <<<"$result")" = held ]; then
    echo held
  else
    echo "FAIL: SIG$signal at ${at}s: $(head -1 <<<"$result")"
  fi
  echo "counts $(tail -1 <<<"$result" | awk '{ print $2, $4 }')"
  result=$(then_next "$dir")
  if [ "$(head -1 <<<"$result")" = held ]; then
    echo "next held"
  else
    echo "FAIL: SIG$signal at ${at}s, then the next download: $(head -1 <<<"$result")"
  fi
  echo "next counts $(tail -1 <<<"$result" | awk '{ print $2, $4 }')"
  rm -rf "$dir"
}

# Runs a few attempts at a time; the moments are spread anyway, and the
# checks take as long as the runs.
parallel=$(($(nproc 2>/dev/null || echo 2) / 2))
((parallel < 1)) && parallel=1
((parallel > 4)) && parallel=4
mkdir "$work/out"
signals=(INT TERM HUP)
total=$((signal_runs + kill_runs))
for ((i = 0; i < total; i++)); do
  if ((i < signal_runs)); then
    signal=${signals[i % 3]} at=$(delay "$i" "$signal_runs")
  else
    signal=KILL at=$(delay "$((i - signal_runs))" "$kill_runs")
  fi
  attempt "$i" "$signal" "$at" >"$work/out/$i.$signal" &
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n; done
done
wait

tally() { cat "$work"/out/*."$1" 2>/dev/null | grep -cx "$2"; }
held=$(($(tally INT held) + $(tally TERM held) + $(tally HUP held)))
finished=$(($(tally INT finished) + $(tally TERM finished) +
  $(tally HUP finished)))
kill_held=$(tally KILL held)
next_tried=$(cat "$work"/out/* | grep -c '^next held$\|then the next download')
next_held=$(cat "$work"/out/* | grep -cx 'next held')
while read -r line; do
  fail "${line#FAIL: }"
done < <(cat "$work"/out/* | grep '^FAIL: ')
# counts PATTERN: the copies too many and the pieces of messages on the
# "counts" lines of the files that match PATTERN.
counts() {
  cat $work/out/$1 2>/dev/null | awk -v what="${2:-counts}" '
    $0 ~ "^" what " " { d += $(NF - 1); f += $NF }
    END { printf "%d duplicates, %d fragments", d, f }'
}
echo "signals: $signal_runs runs, $finished finished first, no loss in $held;" \
  "$(counts '*.[ITH]*')"
((finished * 2 < signal_runs)) || fail "most runs ended before their signal"
echo "SIGKILL: $kill_runs runs, no loss in $kill_held; $(counts '*.KILL')"
echo "the next download after $next_tried of them: no loss in $next_held;" \
  "$(counts '*' 'next counts')"

# --- In a real terminal: the status panel is drawn, the signal comes, and
# the terminal is as it was before, the cursor shown.
source "$here/lib/tmux.sh"
# Its exit trap takes the place of ours: the scratch files go with it.
tmux_on_exit cleanup
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: terminal runs skipped"
else
  for signal in INT TERM HUP; do
    # A run over before the signal came (the machine was busier when the
    # runs were timed) ends with 0: the runs are timed anew and it is started
    # again, up to three times.
    for ((try = 1; try <= 3; try++)); do
      fresh "$work/run"
      rm -f "$work/pid"
      tmux_start "$(cat <<EOF
cd "$work/run"
stty -g > "$work/stty-before"
bash -c 'echo \$\$ > "$work/pid"; exec "\$@"' grpsift "$binary" -PL
echo "EXIT=\$?"
stty -g > "$work/stty-after"
stty -a > "$work/stty-all"
echo RUN-END
EOF
      )"
      for ((w = 0; w < 600; w++)); do
        [ -s "$work/pid" ] && break
        sleep 0.05
      done
      sleep "$(delay 1 3)"
      kill -s "$signal" "$(cat "$work/pid")" 2>/dev/null
      tmux_wait_for RUN-END 20 >/dev/null || break
      tmux_screen | grep -q '^EXIT=0\b' || break
      measure
    done
    if ! tmux_wait_for RUN-END 20 >/dev/null; then
      fail "SIG$signal in a terminal: the run did not end"
      continue
    fi
    tmux_screen | grep -q "^EXIT=$((128 + number[$signal]))\b" ||
      fail "SIG$signal in a terminal: $(tmux_screen | grep EXIT=)"
    cmp -s "$work/stty-before" "$work/stty-after" ||
      fail "SIG$signal in a terminal: settings differ afterwards"
    grep -qE '(^|[ ;])icanon( |;|$)' "$work/stty-all" &&
      grep -qE '(^|[ ;])echo( |;|$)' "$work/stty-all" ||
      fail "SIG$signal in a terminal: icanon echo are not back"
    flags=$(_tmux display-message -p -t main '#{cursor_flag} #{alternate_on}')
    [ "$flags" = "1 0" ] ||
      fail "SIG$signal in a terminal: cursor shown, alternate screen: $flags"
    result=$(check "$work/before" "$work/run" | head -1)
    [ "$result" = held ] || fail "SIG$signal in a terminal: $result"
  done
  echo "terminal: restored after SIGINT, SIGTERM and SIGHUP"
fi

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "interruptions: all held"
