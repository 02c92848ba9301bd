#!/usr/bin/env bash
# Runs of the program that meet other programs in the mail directory, on a
# few thousand messages: bash tests/concurrency_test.sh build/grpsift
#
# - two and three runs started together in one directory: none loses a
#   message; each ends with 0, or with 1 and the lock's report;
# - two runs started together in one current directory, each with its own
#   mail directory (two accounts, one grpsift.cfg): none loses a message;
#   each ends with 0, or with 1 and the current directory's lock report;
# - a run while another program holds the directory's lock (flock, as a
#   downloader script would): the run waits, then reports it, exits 1 and
#   touches no file;
# - a run while a downloader appends a message every millisecond without
#   taking the lock (opens "mail.dlu", appends, closes): no appended message
#   is lost, and a later run sorts them;
# - a run beside a writer that holds "mail.dlu" open from before the run
#   and writes a message at 0.5, 1, 3 and 6 seconds: the run waits for it at
#   its replace, then reports it (70), replaces nothing and exits 1; once the
#   writer is done, the next run sorts everything, each message once.
# After each, the directory is checked with tests/no_loss_check.cc.
# GRPSIFT_SANITIZED (the sanitizer build) makes it try fewer times.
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
command -v perl >/dev/null 2>&1 || { echo "perl is not installed"; exit 77; }
if [ -n "${GRPSIFT_SANITIZED:-}" ]; then
  tries=2 size=8M
else
  tries=4 size=24M
fi

work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

locked='Code  70 Permission denied mail directory locked by another program'

mkdir "$work/before"
cp "$here/../bench/grpsift.cfg" "$work/before/"
printf '+OK\r\nList-Id: <list01.lists.example.org>\r\nSubject: earlier\r\n\r\nkept\r\n.\r\n' \
  >"$work/before/list01.grp"
"$mailgen" "$work/before/mail.dlu" "$size" 20240612 | head -1 >"$work/count"
messages=$(awk '{ print $2 }' "$work/count")

# unfolded DIR: the directory's mail.dlu as a clean run with no groups
# leaves it, for the checker.
unfolded() {
  rm -rf "$1.unfolded"
  mkdir "$1.unfolded"
  cp "$1/mail.dlu" "$1.unfolded/"
  printf '0\r\n' >"$1.unfolded/grpsift.cfg"
  (cd "$1.unfolded" && "$binary" -PL TERSE </dev/null >/dev/null)
}
unfolded "$work/before"
# check BEFORE AFTER: prints "held" or what broke every message exactly once.
check() { "$check" "$1" "$2" "$1.unfolded" | head -1; }
fresh() {
  rm -rf "$1"
  cp -r "$work/before" "$1"
}
# ended DIR: nothing of a run left behind.
ended() {
  for leftover in 'mail.$$$' grpsift.wrk; do
    [ -e "$1/$leftover" ] && echo "$leftover left"
  done
}

# --- Runs started together.
concurrent_tries=0 concurrent_held=0 refused=0
for runs in 2 3; do
  for ((try = 0; try < tries; try++)); do
    dir=$work/together
    fresh "$dir"
    pids=()
    for ((r = 0; r < runs; r++)); do
      (cd "$dir" && exec "$binary" -PL TERSE </dev/null >"$work/out.$r" 2>&1) &
      pids+=($!)
    done
    for ((r = 0; r < runs; r++)); do
      wait "${pids[r]}"
      status=$?
      if [ "$status" -eq 1 ] && grep -qx "$locked" "$work/out.$r"; then
        refused=$((refused + 1))
      elif [ "$status" -ne 0 ]; then
        fail "$runs runs together: one ended with $status: $(grep -a '^Code' "$work/out.$r")"
      elif grep -qa '^Code' "$work/out.$r"; then
        fail "$runs runs together: a report: $(grep -a '^Code' "$work/out.$r")"
      fi
    done
    concurrent_tries=$((concurrent_tries + 1))
    result=$(check "$work/before" "$dir")
    left=$(ended "$dir")
    if [ "$result" = held ] && [ -z "$left" ]; then
      concurrent_held=$((concurrent_held + 1))
    else
      fail "$runs runs together: $result $left"
    fi
  done
done
echo "runs together: $concurrent_tries tries of 2 and 3 runs on $messages messages," \
  "no loss in $concurrent_held, $refused runs gave up waiting"

# --- Two accounts sorted from one current directory at once, each with its
# own mail directory: grpsift.jnl, grpsift.wrk and the group files there are
# shared, so one run waits for the other (or gives up, saying so).
accounts=$work/accounts
rm -rf "$accounts" "$work/both" "$work/both.view"
mkdir -p "$accounts/ann" "$accounts/bob" "$work/both" "$work/both.view"
cp "$work/before/grpsift.cfg" "$work/before/list01.grp" "$accounts/"
cp "$work/before/mail.dlu" "$accounts/ann/"
"$mailgen" "$accounts/bob/mail.dlu" 4M 20240613 >/dev/null
cat "$accounts/ann/mail.dlu" "$accounts/bob/mail.dlu" >"$work/both/mail.dlu"
cp "$work/before/list01.grp" "$work/both/"
unfolded "$work/both"
declare -A started
for who in ann bob; do
  (cd "$accounts" && exec "$binary" -PL TERSE "dir[$who]" </dev/null >"$work/out.$who" 2>&1) &
  started[$who]=$!
done
for who in ann bob; do
  wait "${started[$who]}"
  status=$?
  if [ "$status" -eq 1 ] &&
    grep -qx 'Code  70 Permission denied current directory locked by another program' "$work/out.$who"; then
    (cd "$accounts" && "$binary" -PL TERSE "dir[$who]" </dev/null >/dev/null 2>&1) ||
      fail "two accounts: the run of $who after its refusal failed"
  elif [ "$status" -ne 0 ] || grep -qa '^Code' "$work/out.$who"; then
    fail "two accounts: $who ended with $status: $(grep -a '^Code' "$work/out.$who")"
  fi
done
cat "$accounts/ann/mail.dlu" "$accounts/bob/mail.dlu" >"$work/both.view/mail.dlu"
cp "$accounts"/*.grp "$work/both.view/"
result=$(check "$work/both" "$work/both.view")
left=$(ended "$accounts/ann")$(ended "$accounts/bob")$(ended "$accounts")
[ -e "$accounts/grpsift.jnl" ] && left="$left grpsift.jnl left"
if [ "$result" = held ] && [ -z "$left" ]; then
  echo "two accounts in one current directory: no loss, nothing left behind"
else
  fail "two accounts in one current directory: $result $left"
fi

# --- A downloader script holding the lock: `flock DIR command`.
if command -v flock >/dev/null 2>&1; then
  dir=$work/held
  fresh "$dir"
  rm -f "$work/ready" "$work/done"
  flock "$dir" sh -c "touch '$work/ready'; while [ ! -e '$work/done' ]; do sleep 0.05; done" &
  holder=$!
  for ((w = 0; w < 200; w++)); do
    [ -e "$work/ready" ] && break
    sleep 0.05
  done
  start=${EPOCHREALTIME/./}
  (cd "$dir" && "$binary" -PL TERSE </dev/null >"$work/out.held" 2>&1)
  status=$?
  waited=$(((${EPOCHREALTIME/./} - start) / 1000))
  touch "$work/done"
  wait "$holder"
  [ "$status" -eq 1 ] || fail "a held lock: exit status $status"
  [ "$(grep -a '^Code' "$work/out.held")" = "$locked" ] ||
    fail "a held lock: reports $(grep -a '^Code' "$work/out.held")"
  diff -r "$work/before" "$dir" >/dev/null || fail "a held lock: files changed"
  ((waited >= 2900)) || fail "a held lock: gave up after $waited ms"
  echo "a held lock: waited $waited ms, reported it, exit status $status, files untouched"
else
  echo "flock is not installed: the held lock is not tried"
fi

# --- A downloader appending a message every millisecond during a run. Each
# appended message is written to the log as well, so that the checker knows
# every message there is.
append_tries=0 appended_total=0 append_held=0
for ((try = 0; try < tries; try++)); do
  dir=$work/appending
  fresh "$dir"
  rm -f "$work/stop" "$work/appended"
  perl -MTime::HiRes=sleep -e '
    my ($dir, $stop, $log, $try) = @ARGV;
    open my $all, ">", $log or die "$log: $!";
    binmode $all;
    for (my $n = 1; !-e $stop; $n++) {
      my $list = sprintf "list%02d", 1 + $n % 25;
      my $message = "+OK appended $try.$n\r\nList-Id: <$list.lists.example.org>\r\n"
        . "Subject: appended\r\n  while a run sorts\r\n\r\nbody $try.$n\r\n.\r\n";
      open my $mail, ">>", "$dir/mail.dlu" or die "mail.dlu: $!";
      binmode $mail;
      print $mail $message;
      close $mail or die "close: $!";
      print $all $message;
      sleep 0.001;
    }
    close $all;
  ' "$dir" "$work/stop" "$work/appended" "$try" &
  appender=$!
  sleep 0.05
  (cd "$dir" && "$binary" -PL TERSE </dev/null >"$work/out.append" 2>&1)
  status=$?
  sleep 0.05
  touch "$work/stop"
  wait "$appender" || fail "the appender failed"
  [ "$status" -eq 0 ] || fail "a run while appending: exit status $status"
  grep -qa '^Code' "$work/out.append" &&
    fail "a run while appending: $(grep -a '^Code' "$work/out.append")"
  # The next run sorts what was appended.
  (cd "$dir" && "$binary" -PL TERSE </dev/null >/dev/null 2>&1) ||
    fail "the run after the appends failed"
  appended=$(grep -c '^+OK appended' "$work/appended")
  appended_total=$((appended_total + appended))
  rm -rf "$work/all"
  cp -r "$work/before" "$work/all"
  cat "$work/appended" >>"$work/all/mail.dlu"
  unfolded "$work/all"
  append_tries=$((append_tries + 1))
  result=$(check "$work/all" "$dir")
  left=$(ended "$dir")
  if [ "$result" = held ] && [ -z "$left" ]; then
    append_held=$((append_held + 1))
  else
    fail "a run while appending ($appended appended): $result $left"
  fi
done
echo "appending: $append_tries runs, $appended_total messages appended during them," \
  "no loss in $append_held"

# --- A writer that holds mail.dlu open across the run.
held='Code  70 Permission denied mail.dlu open for writing by another program'
dir=$work/holding
fresh "$dir"
rm -f "$work/written" "$work/opened"
perl -MTime::HiRes=sleep,time -e '
  my ($dir, $log, $opened) = @ARGV;
  open my $mail, ">>", "$dir/mail.dlu" or die "mail.dlu: $!";
  binmode $mail;
  $mail->autoflush(1);
  open my $all, ">", $log or die "$log: $!";
  binmode $all;
  open my $ready, ">", $opened or die; close $ready;
  my $start = time;
  for my $at (0.5, 1, 3, 6) {
    sleep $at - (time - $start) if $at > time - $start;
    my $message = "+OK held $at\r\nList-Id: <list07.lists.example.org>\r\n"
      . "Subject: written while held open\r\n\r\nat $at s\r\n.\r\n";
    print $mail $message;
    print $all $message;
  }
  close $mail or die "close: $!";
  close $all;
' "$dir" "$work/written" "$work/opened" &
holder=$!
for ((w = 0; w < 200; w++)); do
  [ -e "$work/opened" ] && break
  sleep 0.01
done
(cd "$dir" && "$binary" -PL TERSE </dev/null >"$work/out.holding" 2>&1)
status=$?
wait "$holder" || fail "the writer failed"
[ "$status" -eq 1 ] || fail "a writer holding mail.dlu: exit status $status"
[ "$(grep -a '^Code' "$work/out.holding")" = "$held" ] ||
  fail "a writer holding mail.dlu: reports $(grep -a '^Code' "$work/out.holding")"
for group in "$dir"/*.grp; do
  cmp -s "$group" "$work/before/${group##*/}" ||
    fail "a writer holding mail.dlu: ${group##*/} changed"
done
[ -e "$dir/grpsift.jnl" ] && fail "a writer holding mail.dlu: grpsift.jnl left"
(cd "$dir" && "$binary" -PL TERSE </dev/null >/dev/null 2>&1) ||
  fail "the run after the writer failed"
rm -rf "$work/all"
cp -r "$work/before" "$work/all"
cat "$work/written" >>"$work/all/mail.dlu"
unfolded "$work/all"
result=$(check "$work/all" "$dir")
left=$(ended "$dir")
written=$(grep -c '^+OK held' "$work/written")
if [ "$result" = held ] && [ -z "$left" ] && [ "$written" -eq 4 ]; then
  echo "a writer holding mail.dlu: $written messages written at 0.5, 1, 3, 6 s," \
    "the run reported it and replaced nothing; after it, each message once"
else
  fail "a writer holding mail.dlu ($written written): $result $left"
fi

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "concurrency: all held"
