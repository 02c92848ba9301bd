# The terse form under a real console screen reader. fenrir runs the
# program in a pseudo-terminal of its own (its pty screen driver, with its
# pty input driver, which needs no keyboard device) and speaks what appears
# on that screen through its generic speech driver, here a script that
# appends each utterance to a file. fenrir says a screen's new lines as one
# utterance with a pause (" , ") where a line ends, so the words it speaks,
# split at those pauses, are compared with the lines the run printed, which
# fenrir passes on to its own output:
# - TerseMode on the demo: exactly the printed lines, in order, nothing else;
# - TerseMode on more lines than the screen holds: a screen reader speaks
#   what stands on the screen when it looks, so lines that scroll past in
#   one burst go unspoken; what is spoken is still printed lines in order,
#   and the counts at the end are among them;
# - the panel on the demo: the counts spoken from the panel are TerseMode's.
#
# fenrir runs with a settings file of this test's own (no sound, no remote
# socket, its log in the scratch directory); the system's are not touched.
# Nobody types here, so its echoes of typing and of cursor moves are off:
# they take a move of the cursor alone (such as the program's last one,
# below the panel, when it reaches fenrir apart from the last frame) for the
# user's, say the line it lands on, and cut short whatever was still queued
# to be said, the panel included. Nor does input cut its speech short:
# fenrir sees input on its terminal as it starts, though the test types
# nothing, and its greeting was lost when that came before it was said.
#
#   bash tests/screen_reader_test.sh path/to/grpsift
#
# Skipped (77) without fenrir (Debian: apt-get install fenrir) or script.
# ctest-label: slow
set -u
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
cd "$(dirname "$0")/.." || exit 1
fenrir=$(command -v fenrir || true)
if [ -z "$fenrir" ] || [ ! -d /etc/fenrirscreenreader ]; then
  echo "fenrir is not installed (Debian: apt-get install fenrir): skipped"
  exit 77
fi
if ! command -v script >/dev/null 2>&1; then
  echo "script (util-linux) is not installed: skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Printed after the run, so that the runner knows when fenrir has spoken
# everything before it: fenrir stops when the terminal closes, and its
# farewell cuts off what it has not said yet.
marker="screen reader test done"

cat >"$work/speak" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$work/spoken"
EOF
cat >"$work/runner" <<EOF
#!/bin/bash
cd "$work/run" || exit 1
"$program" \$GRPSIFT_OPTIONS
echo \$? >"$work/status"
echo "$marker"
for ((i = 0; i < 300; i++)); do
  grep -qsF "$marker" "$work/spoken" && break
  sleep 0.1
done
EOF
chmod +x "$work/speak" "$work/runner"
cat >"$work/settings.conf" <<EOF
[sound]
enabled=False
[speech]
enabled=True
driver=genericDriver
genericSpeechCommand=$work/speak fenrirText
autoReadIncoming=True
[braille]
enabled=False
driver=dummyDriver
[screen]
driver=ptyDriver
[keyboard]
driver=ptyDriver
keyboardLayout=pty
wordEcho=False
charDeleteEcho=False
interruptOnKeyPress=False
[focus]
cursor=False
[general]
debugLevel=0
debugFile=$work/fenrir.log
newLinePause=True
autoSpellCheck=False
shell=$work/runner
[remote]
driver=dummyDriver
[promote]
enabled=False
[time]
enabled=False
EOF

# speak NAME SOURCE OPTIONS: the program with OPTIONS in a copy of SOURCE,
# under fenrir in a terminal of 80x25; leaves NAME.spoken (the utterances,
# fenrir's greeting and farewell taken off) and NAME.printed (the bytes).
speak() {
  local name=$1 source=$2 options=$3
  rm -rf "$work/run" "$work/spoken" "$work/status"
  cp -R "$source" "$work/run"
  GRPSIFT_OPTIONS=$options timeout 60 script -q -e -c \
    "stty rows 25 cols 80; '$fenrir' -s '$work/settings.conf' >'$work/$name.printed'" \
    /dev/null </dev/null >/dev/null 2>&1
  local status
  status=$(cat "$work/status" 2>/dev/null)
  [ "$status" = 0 ] || fail "$name: the program ended with '${status:-nothing}'"
  if [ "$(head -n 1 "$work/spoken" 2>/dev/null)" != "Start Fenrir" ] ||
    [ "$(tail -n 1 "$work/spoken")" != "Quit Fenrir" ]; then
    fail "$name: fenrir did not start and end as it does:"
    sed 's/^/  /' "$work/spoken" 2>/dev/null
    sed 's/^/  /' "$work/fenrir.log" 2>/dev/null | tail -n 20
  fi
  sed '1d;$d' "$work/spoken" 2>/dev/null >"$work/$name.spoken"
}

# The words of NAME's utterances, one line per pause-separated piece, blanks
# squeezed as fenrir squeezes them.
spoken_lines() {
  perl -ne 'chomp; for (split /(?<!\S),(?!\S)/) {
    s/ +/ /g; s/^ | $//g; print "$_\n" if length }' "$work/$1.spoken"
}

# The lines NAME printed: control sequences and CRs taken off, blanks
# squeezed, empty lines left out.
printed_lines() {
  perl -0777 -ne 's/\e\[[0-9;?]*[ -\/]*[@-~]//g; s/\e.//g; s/\r//g;
    for (split /\n/) { s/ +/ /g; s/^ | $//g; print "$_\n" if length }' \
    "$work/$1.printed"
}

# Whether the lines of file A appear in file B in order.
in_order() {
  awk 'NR == FNR { want[++n] = $0; next } i < n && $0 == want[i + 1] { i++ }
    END { exit i != n }' "$1" "$2"
}

# TerseMode, a screenful: word for word.
speak terse examples/demo "TERSE -PL"
spoken_lines terse >"$work/terse.words"
printed_lines terse >"$work/terse.lines"
if [ "$(tail -n 1 "$work/terse.lines")" != "$marker" ]; then
  fail "terse: the run's lines did not reach fenrir's output"
fi
if ! cmp -s "$work/terse.words" "$work/terse.lines"; then
  fail "terse: the words spoken are not the lines printed (< spoken, > printed):"
  diff "$work/terse.words" "$work/terse.lines" | sed 's/^/  /'
fi
# The counts as TerseMode prints them: each message kept gives the new
# count on a line of its own, the moved count follows "Processing complete".
retained=$(sed -n '/^Processing complete$/{x;p;q};h' "$work/terse.lines")
moved=$(sed -n '/^Processing complete$/{n;p;q}' "$work/terse.lines")
[ "$retained/$moved" = 2/6 ] || fail "terse: counts $retained kept, $moved moved"

# TerseMode, more lines than the screen holds, printed in one burst.
mkdir -p "$work/many"
for ((i = 1; i <= 60; i++)); do
  printf '%s\r\n' '+OK' "From: reader$i@example.org" "Subject: note $i" '' 'Hi.' '.'
done >"$work/many/mail.dlu"
printf '%s\r\n' 1 '[URGENT]' urgent.grp >"$work/many/grpsift.cfg"
speak many "$work/many" "TERSE -PL"
spoken_lines many >"$work/many.words"
printed_lines many >"$work/many.lines"
in_order "$work/many.words" "$work/many.lines" ||
  fail "many: fenrir spoke what was not printed, or out of order: $(tr '\n' '|' <"$work/many.words")"
tail -n 4 "$work/many.lines" >"$work/many.end"
in_order "$work/many.end" "$work/many.words" ||
  fail "many: the counts at the end were not spoken: $(tr '\n' '|' <"$work/many.words")"

# The panel: its counts as fenrir reads them off the screen.
speak panel examples/demo "-PL"
panel_retained=$(grep -o 'Messages retained: [0-9]*' "$work/panel.spoken" | tail -n 1)
panel_moved=$(grep -o 'Messages moved: [0-9]*' "$work/panel.spoken" | tail -n 1)
if [ "$panel_retained" != "Messages retained: $retained" ] ||
  [ "$panel_moved" != "Messages moved: $moved" ]; then
  fail "panel: spoken '$panel_retained', '$panel_moved'; TerseMode's $retained and $moved"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "screen reader: $(($(wc -l <"$work/terse.words") - 1)) lines spoken as printed, counts $retained and $moved"
