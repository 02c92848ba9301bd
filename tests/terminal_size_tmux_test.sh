# The program on terminals of the sizes users have, in tmux: a terminal that
# holds the panel (80 columns, or 40 with 40col, and 23 rows) gets it, drawn
# at the top left and as large as the terminal up to 80x25; a smaller one
# gets plain lines from the start, after one line that says why. In every
# one a run without grpsift.cfg shows its report and exits 1, and a clean
# run shows the counts, hands back and exits with the host's status (0). A
# resize during a run repaints while the panel still fits and goes on in
# plain lines, with everything that stood on the screen, once it does not.
#
#   bash tests/terminal_size_tmux_test.sh path/to/grpsift
# ctest-label: slow
set -u
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
cd "$(dirname "$0")/.." || exit 1
source tests/lib/tmux.sh
tmux_require
source tests/lib/runs.sh

# The status the run exited with, once the pane has printed HOST-END.
status_is() {
  local want=$1 name=$2
  [ "$(cat "$work/status" 2>/dev/null)" = "STATUS=$want" ] ||
    fail "$name: the run exited with $(cat "$work/status" 2>/dev/null)"
}

# Whether a line the pane has shown (wrapped lines joined) holds TEXT.
shown() { tmux_lines | grep -qF -- "$1"; }
# Whether TEXT stands on the screen now.
on_screen() { tmux_screen | grep -qF -- "$1"; }

# SIZE OPTION FORM: FORM is "panel" where the terminal holds it, else
# "plain".
check_size() {
  local size=$1 option=$2 form=$3 name="$1 $2"
  TMUX_COLUMNS=${size%x*}
  TMUX_ROWS=${size#*x}
  local note="Terminal $size too small for the panel's 80x23: plain lines"
  [ "$option" = 40col ] && note="Terminal $size too small for the panel's 40x23: plain lines"

  # Without grpsift.cfg: its report on the screen; -pl, so that nothing
  # covers it afterwards.
  prepare "nocfg-$size$option" 30
  rm "$work/grpsift.cfg"
  start "-pl $option"
  tmux_wait_for HOST-END 30 || {
    fail "$name: the run did not end"
    return
  }
  sleep 0.2
  status_is 1 "$name without grpsift.cfg"
  if [ "$form" = panel ]; then
    local report="Code  52 Bad file name or number grpsift.cfg read"
    if [ "$size" = 40x25 ]; then
      # A report longer than the row continues on the next.
      [ "$(tmux_row 11)$(tmux_row 12)" = "$report" ] ||
        fail "$name: rows 11 and 12 read '$(tmux_row 11)' '$(tmux_row 12)'"
    else
      on_screen "$report" || fail "$name: no report on the screen"
    fi
    shown "too small" && fail "$name: plain lines on a terminal that holds the panel"
  else
    shown "$note" || fail "$name: the line saying why is missing"
    shown "Code  53 File not found grpsift.cfg read" ||
      fail "$name: the first report is missing"
    shown "Code  52 Bad file name or number grpsift.cfg read" ||
      fail "$name: the second report is missing"
  fi

  # A clean run: the counts, the notice, the return.
  prepare "clean-$size$option" 30
  start "$option"
  tmux_wait_for "finished processing" 30 || {
    fail "$name: no finish notice"
    return
  }
  sleep 0.2
  if [ "$form" = panel ]; then
    if [ "$option" = 40col ]; then
      on_screen "│Messages retained: 20 " || fail "$name: no retained count"
      on_screen "│Messages    moved: 10 " || fail "$name: no moved count"
    else
      on_screen "Messages  retained:    20 " || fail "$name: no retained count"
      on_screen "Messages     moved:    10 " || fail "$name: no moved count"
    fi
  else
    # The counts as plain lines: each field's last value on a line of its
    # own.
    tmux_lines | grep -qx ' 20 ' || fail "$name: no retained count"
    tmux_lines | grep -qx ' 10 ' || fail "$name: no moved count"
  fi
  tmux_send Enter
  tmux_wait_for HOST-END 30 || {
    fail "$name: no hand-back"
    return
  }
  sleep 0.2
  shown "Returning to Postlark..." || fail "$name: no return notice"
  status_is 0 "$name clean"
  expect_hand_back "$name"
}

check_size 60x20 "" plain
check_size 79x25 "" plain
check_size 80x24 "" panel
check_size 80x25 "" panel
check_size 132x50 "" panel
check_size 39x25 40col plain
check_size 40x25 40col panel

# The whole panel at 80x24, cell for cell as at 80x25, the last row
# excepted.
TMUX_COLUMNS=80 TMUX_ROWS=24
prepare panel80x24 300
start ""
tmux_wait_for "message viewing menu" 30 || exit 1
sleep 0.3
[ "$(tmux_screen)" = "$(head -24 tests/screens/panel80.txt)" ] ||
  fail "80x24: the panel differs from the one at 80x25"
tmux_send Enter
tmux_wait_for HOST-END || exit 1

# Resized at the finish notice: larger, the panel is drawn again as it was;
# too small, the screen's text follows the line that says why, and the rest
# of the run comes as plain lines.
TMUX_COLUMNS=80 TMUX_ROWS=25
prepare resized 300
rm "$work/grpsift.cfg"
start ""
tmux_wait_for "message viewing menu" 30 || exit 1
sleep 0.3
before=$(tmux_screen)
tmux_resize 100 30
sleep 0.5
[ "$(tmux_screen | head -25 | sed 's/ *$//')" = "$before" ] ||
  fail "resized to 100x30: the panel was not drawn again as it stood"
tmux_resize 60 20
sleep 0.5
shown "Terminal 60x20 too small for the panel's 80x23: plain lines" ||
  fail "resized to 60x20: the line saying why is missing"
on_screen "Code  52 Bad file name or number grpsift.cfg read" ||
  fail "resized to 60x20: the report is not on the screen"
on_screen "you will enter the Postlark message viewing menu." ||
  fail "resized to 60x20: the finish notice is not on the screen"
tmux_send Enter
tmux_wait_for HOST-END || exit 1
sleep 0.2
on_screen "Returning to Postlark..." || fail "resized: no return notice"
status_is 0 "resized"

finish "terminal sizes in tmux"
