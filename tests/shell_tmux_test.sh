# The terminal as the shell gets it back, in tmux at 80x25, in the 80- and
# the 40-column form: the help text printed below the lines already there;
# after "-pl" and after a signal the panel stays and the shell's next line
# comes below it, in the terminal's own colour, with the cursor shown; and
# Ctrl-Z at the finish notice gives the shell a cooked terminal, while "fg"
# gives the program a raw one and its whole screen back.
#
#   bash tests/shell_tmux_test.sh path/to/grpsift
# ctest-label: slow
set -u
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
cd "$(dirname "$0")/.." || exit 1
source tests/lib/tmux.sh
tmux_require
command -v perl >/dev/null 2>&1 || {
  echo "perl is not installed: skipped"
  exit 77
}
source tests/lib/runs.sh

# Rows FIRST-LAST of the pane against the same rows of a reference screen.
expect_rows() {
  local name=$1 first=$2 last=$3 got want
  got=$(tmux_screen | sed -n "${first},${last}p")
  want=$(sed -n "${first},${last}p" "tests/screens/$name.txt")
  [ "$got" = "$want" ] || {
    fail "rows $first-$last of $name"
    diff <(echo "$want") <(echo "$got") | sed 's/^/  /'
  }
  got=$(tmux_colour_map | sed -n "${first},${last}p")
  want=$(sed -n "${first},${last}p" "tests/screens/$name.colours")
  [ "$got" = "$want" ] || {
    fail "colours of rows $first-$last of $name"
    diff <(echo "$want") <(echo "$got") | sed 's/^/  /'
  }
}

# The shell's line TEXT stands on ROW in the terminal's default colour, and
# the cursor waits, shown, in column 1 of the row below.
expect_shell_line() {
  local row=$1 text=$2 form=$3 colours
  [ "$(tmux_row "$row")" = "$text" ] ||
    fail "$form: row $row reads '$(tmux_row "$row")', not '$text'"
  colours=$(tmux_colour_map | sed -n "${row}p")
  [[ "$colours" =~ ^[-.]+$ && "$colours" == *-* ]] || fail "$form: the shell's line is coloured: $colours"
  [ "$(tmux_cursor)" = "$((row + 1)) 1 1" ] ||
    fail "$form: the cursor is at $(tmux_cursor), not $((row + 1)) 1 shown"
}

help_lines() {
  cat <<'EOF'
GRPSIFT command line options:
debug            Display results of cfg file input before run.
dir[path]        Runs program on files in directory [path].
help             Display this help only.
talk
talk[<device>]   Verbal messages to <device>.
talk{<device>}
terse            Terse screen messages (for screen-readers).
40col            Use 40 column status screens.
-pl              Do not return to Post-Lark.
EOF
}

# --- The help text goes below the shell's earlier line, which stays.
tmux_start "echo 'AN EARLIER LINE'; '$program' help; '$program' 40col help -pl; echo AFTER-HELP"
tmux_wait_for AFTER-HELP || exit 1
want=$(echo 'AN EARLIER LINE'; help_lines; help_lines; echo AFTER-HELP)
got=$(tmux_screen | sed -n 1,22p)
[ "$got" = "$want" ] || {
  fail "help: the screen differs"
  diff <(echo "$want") <(echo "$got") | sed 's/^/  /'
}
tmux_colour_map | grep -q '[0-9a-f]' && fail "help: a colour was set"
expect_shell_line 22 AFTER-HELP help

# --- "-pl": the panel stays, the shell goes on below its bottom row.
H18=$(printf '─%.0s' {1..18})
H23=$(printf '─%.0s' {1..23})
prepare pl80 300
start "-pl"
tmux_wait_for HOST-END 30 || exit 1
sleep 0.2
expect_rows panel80 1 16
[ "$(tmux_row 17)" = "    └${H18}┴${H23}┴${H18}┘" ] || fail "pl80: row 17: $(tmux_row 17)"
expect_shell_line 18 HOST-END pl80
cmp -s "$work/stty-before" "$work/stty-after" || fail "pl80: settings differ"

prepare pl40 300
start "-pl 40col"
tmux_wait_for HOST-END 30 || exit 1
sleep 0.2
expect_rows panel40 1 9
H6=$(printf '─%.0s' {1..6})
[ "$(tmux_row 10)" = "└${H6}┴${H23}┴${H6}┘" ] || fail "pl40: row 10: $(tmux_row 10)"
expect_shell_line 11 HOST-END pl40

# --- A signal at the finish notice: the same, below the notice.
signalled() {
  prepare "$1" 300
  tmux_start "$(
    cat <<EOF
cd "$work"
stty -g >"$work/stty-before"
bash -c 'echo \$\$ >"$work/pid"; exec "$program" $2'
echo "EXIT \$?"
stty -g >"$work/stty-after"
EOF
  )"
}
signalled int80 ""
tmux_wait_for "message viewing menu" 30 || exit 1
kill -INT "$(cat "$work/pid")"
tmux_wait_for "EXIT 130" || exit 1
sleep 0.2
expect_rows panel80 1 20
expect_shell_line 21 "EXIT 130" int80
cmp -s "$work/stty-before" "$work/stty-after" || fail "int80: settings differ"

signalled term40 "40col"
tmux_wait_for "finished processing" 30 || exit 1
kill -TERM "$(cat "$work/pid")"
tmux_wait_for "EXIT 143" || exit 1
sleep 0.2
expect_rows panel40 1 12
expect_shell_line 13 "EXIT 143" term40
cmp -s "$work/stty-before" "$work/stty-after" || fail "term40: settings differ"

# --- Ctrl-Z at the finish notice, then "fg", in a shell with job control.
# While stopped the terminal is the shell's, as it was found, and the
# shell writes below the notice; after "fg" the program has it raw again
# (a key is taken without Enter and not echoed) and its screen is whole.
stopped() {
  local name=$1 arguments=$2 reference=$3 row=$4 settings
  prepare "$name" 300
  tmux_start "$(
    cat <<EOF
set -m
cd "$work"
stty -g >"$work/stty-before"
"$program" $arguments
echo "STOPPED \$?"
stty -g >"$work/stty-stopped"
read -r _
fg
stty -g >"$work/stty-after"
echo HOST-END
EOF
  )"
  tmux_wait_for "finished processing" 30 || exit 1
  tmux_send C-z
  tmux_wait_for "STOPPED 148" || exit 1
  sleep 0.2
  expect_rows "$reference" 1 $((row - 1))
  [ "$(tmux_row "$row")" = "STOPPED 148" ] || fail "$name: the shell wrote on row $row: $(tmux_row "$row")"
  cmp -s "$work/stty-before" "$work/stty-stopped" ||
    fail "$name: the shell got the terminal as the program had it"
  tmux_send Enter
  # The shell's lines go as the program draws its screen again.
  for ((i = 0; i < 100; i++)); do
    tmux_screen | grep -q STOPPED || break
    sleep 0.05
  done
  expect_screen "$reference"
  settings=$(stty -F "$(tmux_tty)" -a)
  [[ "$settings" == *"-icanon"* && "$settings" == *"-echo "* ]] ||
    fail "$name: not raw after fg: $settings"
  tmux_send_text "x"
  tmux_wait_for HOST-END || exit 1
  expect_screen "${reference}_returning"
  expect_hand_back "$name"
}
stopped stop80 "" panel80 21
stopped stop40 "40col" panel40 13

finish "the shell's terminal in tmux"
