# The forms of the screen for what the terminal and the user's setting can
# take, in tmux at 80x25, in the 80- and the 40-column form:
# - TerseMode's bytes on the terminal, first to last: text, one CR LF a
#   line and the clears, nothing else;
# - TERM=dumb: plain lines without one escape sequence, every report kept;
# - a C locale: the same screens, with +, - and | for the box lines;
# - a report made before the panel (no grpsift.cfg) is on the report line
#   once the panel stands.
#
#   bash tests/forms_tmux_test.sh path/to/grpsift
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

# The pane runs the program in $work between two marker lines, with every
# byte for the terminal recorded in $work/bytes.
recorded() {
  tmux_start "$(
    cat <<EOF
cd "$work"
stty -g >"$work/stty-before"
echo BEGIN
$1
echo END
stty -g >"$work/stty-after"
EOF
  )" "$work/bytes"
}

# What the program wrote to the terminal: the bytes between the markers.
program_bytes() {
  perl -0777 -ne 'print $1 if /BEGIN\r\n(.*)END\r\n/s' "$work/bytes"
}

# --- TerseMode, byte for byte.
for form in "" "40col"; do
  prepare "terse$form" 6
  recorded "'$program' terse $form"
  tmux_wait_for "press any key for post lark" 30 || exit 1
  tmux_send_text "x"
  tmux_wait_for END || exit 1
  sleep 0.2
  {
    printf '\033[2J\033[H'
    crlf "G R P Sift 2 point 4" "Cleaning up mail file." "Regular mail" \
      " 1 " " 2 " " 3 " " 4 " "Processing complete" " 2 " "messages moved." \
      "press any key for post lark"
    printf '\033[2J\033[H'
    crlf "Returning to Postlark..."
  } >"$work/want"
  program_bytes >"$work/got"
  cmp -s "$work/want" "$work/got" || {
    fail "terse $form: the bytes differ"
    diff <(od -c "$work/want") <(od -c "$work/got") | sed 's/^/  /' | head -20
  }
  expect_hand_back "terse $form"
done

# --- TERM=dumb without grpsift.cfg: lines, and both of its reports.
for form in "" "40col"; do
  prepare "dumb$form" 6
  rm "$work/grpsift.cfg"
  recorded "TERM=dumb '$program' -pl $form"
  tmux_wait_for END 30 || exit 1
  sleep 0.2
  bytes=$(program_bytes)
  [[ "$bytes" == *$'\033'* ]] && fail "dumb $form: an escape sequence was sent"
  [[ "$bytes" == *$'\r\r'* ]] && fail "dumb $form: a line ends in CR CR LF"
  reports=$(grep -a '^Code' <<<"${bytes//$'\r'/}")
  want=$(printf '%s\n' "Code  53 File not found grpsift.cfg read" \
    "Code  52 Bad file name or number grpsift.cfg read")
  [ "$reports" = "$want" ] || fail "dumb $form: the reports were: $reports"
  tmux_colour_map | grep -q '[0-9a-f]' && fail "dumb $form: a colour was set"
done

# --- A C locale: the reference screens with ASCII box lines, same colours.
ascii_box() { LC_ALL=C.UTF-8 sed 'y/┌┐└┘┬┴├┤─│/++++++++-|/'; }
for form in 80 40; do
  prepare "c$form" 300
  option=""
  [ "$form" = 40 ] && option="40col"
  tmux_start "cd '$work'; LC_ALL=C '$program' $option; echo HOST-END"
  tmux_wait_for "finished processing" 30 || exit 1
  expect_screen "panel$form" ascii_box
  tmux_send Enter
  tmux_wait_for HOST-END || exit 1
done

# --- The early report on the report line, in bright white, once the panel
# stands. (An empty mail file: in the 40-column form the cleanup notice
# shares the report row.)
expect_report_on() {
  local row=$1 form=$2
  [[ "$(tmux_row "$row")" == "Code  52 Bad file name or number grpsift.cfg read" ]] ||
    fail "$form: row $row reads '$(tmux_row "$row")'"
  [ "$(tmux_colour "$row" 1)" = 97 ] ||
    fail "$form: the report is in colour $(tmux_colour "$row" 1)"
}
prepare early80 300
rm "$work/grpsift.cfg"
start "-pl"
tmux_wait_for HOST-END 30 || exit 1
sleep 0.2
expect_report_on 22 early80
prepare early40 0
rm "$work/grpsift.cfg"
start "-pl 40col"
tmux_wait_for HOST-END 30 || exit 1
sleep 0.2
expect_report_on 11 early40

finish "terminal forms in tmux"
