# The console in a real terminal: tmux at 80x25 runs console_probe (built
# beside the program) and the test reads back characters, colours, keys and
# the terminal settings after a normal end and after SIGTERM.
#
#   bash tests/console_tmux_test.sh path/to/grpsift
set -u
probe="$(cd "$(dirname "$1")" && pwd)/console_probe"
cd "$(dirname "$0")/.." || exit 1
source tests/lib/tmux.sh
tmux_require

if [ ! -x "$probe" ]; then
  echo "console_probe not found beside $1"
  exit 1
fi

work=$(mktemp -d)
tmux_on_exit 'rm -rf "$work"'
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

expect_row() {
  local row=$1 want=$2 got
  got=$(tmux_row "$row")
  [ "$got" = "$want" ] || fail "row $row: got '$got', want '$want'"
}

# Each cell of the run of columns FIRST-LAST in ROW has colour WANT.
expect_colour() {
  local row=$1 first=$2 last=$3 want=$4 column got
  for ((column = first; column <= last; column++)); do
    got=$(tmux_colour "$row" "$column")
    if [ "$got" != "$want" ]; then
      fail "colour of ($row, $column): got $got, want $want"
      return
    fi
  done
}

# The probe in the pane: the settings before and after, its exit status, and
# a marker line printed where the restored cursor stands.
probe_command() {
  cat <<EOF
stty -g > "$work/before"
bash -c 'echo \$\$ > "$work/pid"; exec "\$@"' probe "$probe" ${1:-}
echo "PROBE-EXIT=\$?"
stty -g > "$work/after"
stty -a > "$work/after-all"
echo PROBE-END
EOF
}

expect_restored() {
  cmp -s "$work/before" "$work/after" ||
    fail "terminal settings differ after the probe ($1)"
  grep -qE '(^|[ ;])icanon( |;|$)' "$work/after-all" &&
    grep -qE '(^|[ ;])echo( |;|$)' "$work/after-all" ||
    fail "icanon echo are not back ($1): $(cat "$work/after-all")"
}

# --- Frames: a box in the border colours, coloured text, a scroll, keys.
tmux_start "$(probe_command)"
tmux_wait_for "Press a key" || exit 1

H="──────────"
expect_row 1 "    ┌${H}┬${H}┐"
expect_row 2 "    │ GRPSIFT  │Brown text│"
expect_row 3 "    ├${H}┴${H}┤"
expect_row 4 "    └${H}─${H}┘"
expect_row 5 ""
expect_row 6 "White: ☺♥░éß"
expect_row 24 "Press a key"
expect_row 25 ""
# 12 light red, 14 yellow, 11 light cyan, 10 light green; 5 magenta, 6 brown,
# 15 bright white. Only glyphs: a blank's colour cannot be seen, so the
# renderer does not spend bytes on it.
expect_colour 1 5 27 91
expect_colour 2 5 5 93
expect_colour 2 7 13 35
expect_colour 2 16 16 93
expect_colour 2 17 21 33
expect_colour 2 23 26 33
expect_colour 2 27 27 93
expect_colour 3 5 27 96
expect_colour 4 5 27 92
expect_colour 6 1 6 97
expect_colour 6 8 12 97
expect_colour 24 1 5 97
expect_colour 24 9 11 97

for pair in "Up:00 48" "Down:00 50" "Left:00 4B" "Right:00 4D" \
  "Home:00 47" "End:00 4F" "PageUp:00 49" "PageDown:00 51" "IC:00 52" \
  "DC:00 53" "F1:00 3B" "F5:00 3F" "F10:00 44" "F11:00 85" "F12:00 86" \
  "Enter:0D" "BSpace:08" "Escape:1B"; do
  key=${pair%%:*}
  code=${pair#*:}
  tmux_send "$key"
  tmux_wait_for "Last key: $code" 5 || fail "key $key did not arrive as $code"
done
tmux_send_text "x"
tmux_wait_for "Last key: 78" 5 || fail "key x did not arrive as 78"
tmux_send_text "q"
tmux_wait_for "PROBE-END" || exit 1

expect_restored "normal end"
# The screen stays as the probe left it; later output starts in column 1
# below its lowest text, here the last row but one, so the shell's two lines
# scroll it up by two rows.
expect_row 1 "    ├${H}┴${H}┤"
expect_row 20 "Last key: 78"
expect_row 22 "Press a key"
expect_row 23 "PROBE-EXIT=0"
expect_row 24 "PROBE-END"

# --- SIGTERM: the probe notes it, unwinds and restores the terminal.
tmux_start "$(probe_command)"
tmux_wait_for "Press a key" || exit 1
kill -TERM "$(cat "$work/pid")"
tmux_wait_for "PROBE-END" || exit 1
expect_restored "SIGTERM"
expect_row 23 "PROBE-EXIT=143"
expect_row 1 "    ├${H}┴${H}┤"

# --- Streaming: plain lines one below the other, no colour set.
tmux_start "$(probe_command --stream)"
tmux_wait_for "Press a key" || exit 1
expect_row 1 "G R P Sift 2 point 4"
expect_row 2 "Cleaning up mail file."
expect_row 3 " 5"
expect_row 4 "Press a key"
expect_colour 1 1 20 default
tmux_send F3
tmux_wait_for "Key: 00 3D" 5 || fail "F3 did not arrive while streaming"
expect_row 5 "Key: 00 3D"
tmux_send_text "q"
tmux_wait_for "PROBE-END" || exit 1
expect_restored "streaming"
expect_row 6 "PROBE-EXIT=0"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  tmux_screen
  exit 1
fi
echo "console in tmux: all checks passed"
