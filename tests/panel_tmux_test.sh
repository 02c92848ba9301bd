# The program as the user meets it: in tmux at 80x25 it sorts a mail file,
# waits at the finish notice, and after a key hands back to a stand-in for
# the host reader. At the key wait and after the hand-back the screen is
# compared cell by cell, characters and colours, with tests/screens/:
#
#   NAME.txt      the 25 rows, trailing blanks cut
#   NAME.colours  25 rows of 80 cells: the text palette colour of a glyph as
#                 a hex digit, "-" the terminal's default, "." a blank
#
# The stand-in "reader.exe" records its directory, its arguments, the chain
# file it found and the terminal settings it was given.
#
#   bash tests/panel_tmux_test.sh path/to/grpsift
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

# The counts the screens show, from the 300 messages.
prepare panel80 300
[ "$(wc -c <"$work/mail.dlu")" -eq 33600 ] || fail "the mail is not 33600 bytes"
start ""
tmux_wait_for "message viewing menu" 30 || exit 1
expect_screen panel80
tmux_send Enter
tmux_wait_for HOST-END || exit 1
expect_screen panel80_returning
expect_hand_back panel80
[ "$(wc -c <"$work/mail.dlu")" -eq 21600 ] || fail "200 messages of 108 bytes were not kept"

# During the passes: a mail file large enough that the unfolding pass runs
# for a while shows the input size, the cleanup notice in the box and the
# read position growing; the sorting pass then shows the counts.
mailgen="$(dirname "$program")/mailgen"
if [ -x "$mailgen" ]; then
  prepare during 1
  "$mailgen" "$work/mail.dlu" 150M 3 >"$work/generated" || fail "mailgen"
  cp bench/grpsift.cfg "$work/grpsift.cfg"
  size=$(wc -c <"$work/mail.dlu")
  start ""
  if tmux_wait_for "Cleaning up mail file..." 30; then
    screen=$(tmux_screen)
    row() { sed -n "${1}p" <<<"$screen"; }
    [[ "$(row 7)" == *"Input file size:    $size "* ]] ||
      fail "during: the input size row reads: $(row 7)"
    position=$(row 9 | sed -n 's/.*position: *\([0-9]*\).*/\1/p')
    [ -n "$position" ] && [ "$position" -gt 0 ] && [ "$position" -le "$size" ] &&
      [ $((position % 128)) -eq 0 ] ||
      fail "during: the read position row reads: $(row 9)"
    tmux_wait_for "Messages  retained:    " 120 ||
      fail "during: no retained count shown"
  else
    fail "during: the cleanup notice never showed"
  fi
  tmux_wait_for "message viewing menu" 180 || exit 1
  messages=$(sed -n 's/^messages //p' "$work/generated")
  screen=$(tmux_screen)
  retained=$(sed -n 10p <<<"$screen" | sed -n 's/.*retained: *\([0-9]*\).*/\1/p')
  moved=$(sed -n 11p <<<"$screen" | sed -n 's/.*moved: *\([0-9]*\).*/\1/p')
  [ $((retained + moved)) -eq "$messages" ] ||
    fail "during: $retained retained and $moved moved of $messages messages"
  final=$(sed -n 9p <<<"$screen" | sed -n 's/.*position: *\([0-9]*\).*/\1/p')
  # Every unfolded message now stands in mail.dlu or in one group file.
  unfolded=$(cat "$work/mail.dlu" "$work"/*.grp | wc -c)
  [ "$final" -eq "$unfolded" ] 2>/dev/null ||
    fail "during: the last read position $final is not the unfolded length $unfolded"
  tmux_send Enter
  tmux_wait_for HOST-END || exit 1
fi

prepare panel40 300
start "40col"
tmux_wait_for "finished processing" 30 || exit 1
expect_screen panel40
# A function key ends the wait like any other.
tmux_send F5
tmux_wait_for HOST-END || exit 1
expect_screen panel40_returning
expect_hand_back panel40

prepare terse 6
start "terse"
tmux_wait_for "press any key for post lark" 30 || exit 1
expect_screen terse
tmux_send_text "x"
tmux_wait_for HOST-END || exit 1
expect_screen terse_returning
expect_hand_back terse

finish "panel in tmux"
