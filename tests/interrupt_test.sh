#!/usr/bin/env bash
# Stops the program from outside at many moments of a run and proves that no
# mail is lost: bash tests/interrupt_test.sh build/grpsift
#
# A generated mail file is sorted into the 20 groups of bench/grpsift.cfg
# (one group file holding earlier mail). A clean run gives the run's length;
# then runs are stopped by SIGINT, SIGTERM and SIGHUP at moments spread over
# that length: each must end with status 128 + signal (or, for a signal that
# came before the program could catch it, by the signal with nothing touched),
# with no message lost and no group file ending in part of a message
# (no_loss_check). Runs killed by SIGKILL may leave a message twice or a
# partly appended one, but lose none. A few runs in a real terminal (tmux)
# show that the terminal is put back as it was. GRPSIFT_SANITIZED (set for
# the sanitizer build) makes it try fewer moments.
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
  signal_runs=12 kill_runs=8 size=3M
else
  signal_runs=30 kill_runs=20 size=6M
fi

work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

mkdir "$work/before"
"$mailgen" "$work/before/mail.dlu" "$size" 20240611 >/dev/null
cp "$here/../bench/grpsift.cfg" "$work/before/"
printf '+OK\r\nList-Id: <list01.lists.example.org>\r\nSubject: earlier\r\n\r\nkept\r\n.\r\n' \
  >"$work/before/list01.grp"

# fresh DIR [FROM]: a copy of the input (or of FROM) to run in.
fresh() {
  rm -rf "$1"
  cp -r "${2:-$work/before}" "$1"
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
# may pay for a cold cache).
length_ms=
for attempt in 1 2; do
  fresh "$work/clean"
  start=${EPOCHREALTIME/./}
  (cd "$work/clean" && "$binary" -PL TERSE </dev/null >/dev/null)
  took=$(((${EPOCHREALTIME/./} - start) / 1000))
  if [ -z "$length_ms" ] || ((took < length_ms)); then length_ms=$took; fi
done
result=$("$check" "$work/before" "$work/clean")
[ "$result" = held ] || fail "clean run: $result"
echo "clean run: ${length_ms} ms"

declare -A number=([INT]=2 [TERM]=15 [HUP]=1 [KILL]=9)
# delay I COUNT: seconds into the run for the I-th of COUNT moments, spread
# over the clean run's length.
delay() { awk -v i="$1" -v n="$2" -v ms="$length_ms" \
  'BEGIN { printf "%.3f", 0.85 * ms * (i + 0.5) / n / 1000 }'; }

held=0 finished=0 early=0
signals=(INT TERM HUP)
for ((i = 0; i < signal_runs; i++)); do
  signal=${signals[i % 3]}
  at=$(delay "$i" "$signal_runs")
  fresh "$work/run"
  ended=$(stop "$at" "$signal" "$work/run" -PL TERSE)
  if [ "$ended" = "exit 0" ]; then
    finished=$((finished + 1))  # done before the signal came
  elif [ "$ended" = "signal ${number[$signal]}" ] && diff -r -q "$work/before" "$work/run" >/dev/null; then
    early=$((early + 1))  # came before the program could catch it: nothing done
  elif [ "$ended" != "exit $((128 + number[$signal]))" ]; then
    fail "SIG$signal at ${at}s: the run ended with $ended"
  fi
  result=$("$check" "$work/before" "$work/run")
  if [ "$result" = held ]; then
    held=$((held + 1))
  else
    fail "SIG$signal at ${at}s: $result"
  fi
done
echo "signals: $signal_runs runs, $finished finished first, $early stopped before the program started, no loss in $held"
(((finished + early) * 2 < signal_runs)) || fail "most runs ended before their signal or were stopped before they started"

kill_held=0
for ((i = 0; i < kill_runs; i++)); do
  at=$(delay "$i" "$kill_runs")
  fresh "$work/run"
  ended=$(stop "$at" KILL "$work/run" -PL TERSE)
  case $ended in
    "signal 9" | "exit 0") ;;
    *) fail "SIGKILL at ${at}s: the run ended with $ended" ;;
  esac
  result=$("$check" --killed "$work/before" "$work/run")
  if [ "$result" = held ]; then
    kill_held=$((kill_held + 1))
  else
    fail "SIGKILL at ${at}s: $result"
  fi
done
echo "SIGKILL: $kill_runs runs, no loss in $kill_held"

# --- In a real terminal: the status panel is drawn, the signal comes, and
# the terminal is as it was before, the cursor shown.
source "$here/lib/tmux.sh"
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: terminal runs skipped"
else
  # Eight times the mail, so that the run in a terminal is still going when
  # its signal comes, however fast the program is.
  cp -r "$work/before" "$work/terminal-before"
  "$mailgen" "$work/terminal-before/mail.dlu" "$((8 * ${size%M}))M" 20240611 >/dev/null
  for signal in INT TERM HUP; do
    fresh "$work/run" "$work/terminal-before"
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
    for ((w = 0; w < 100; w++)); do
      [ -s "$work/pid" ] && break
      sleep 0.05
    done
    sleep "$(delay 1 3)"
    kill -s "$signal" "$(cat "$work/pid")"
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
    result=$("$check" "$work/terminal-before" "$work/run")
    [ "$result" = held ] || fail "SIG$signal in a terminal: $result"
  done
  echo "terminal: restored after SIGINT, SIGTERM and SIGHUP"
fi

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "interruptions: all held"
