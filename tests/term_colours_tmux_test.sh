# Colour as the user and the terminal want it, in tmux at 80x25: for each
# TERM, with and without NO_COLOR, the panel's characters are those of
# tests/screens/panel80.txt cell for cell; its colours are those of
# panel80.colours, except for vt100 and vt220 (whose terminfo entries name
# no colours) and with NO_COLOR, where not one colour code is sent. A TERM
# that cannot place the cursor (dumb, unset) gets plain lines as before.
#
#   bash tests/term_colours_tmux_test.sh path/to/grpsift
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

# ENV: arguments of env(1) for the program. Every byte for the terminal is
# recorded in $work/bytes, the program's between two marker lines.
recorded() {
  tmux_start "$(
    cat <<EOF
cd "$work"
stty -g >"$work/stty-before"
echo BEGIN
env $1 '$program'
echo END
stty -g >"$work/stty-after"
EOF
  )" "$work/bytes"
}
program_bytes() {
  perl -0777 -ne 'print $1 if /BEGIN\r\n(.*)END\r\n/s' "$work/bytes"
}
# SGR codes that set a foreground colour (30-39, 90-97, 38;...).
colour_codes() {
  program_bytes | perl -0777 -ne '
    my $n = 0;
    $n++ while /\e\[(?:[0-9;]*;)?(?:3[0-9]|9[0-7])(?:;[0-9;]*)?m/g;
    print $n'
}

for term in xterm-256color screen tmux-256color linux vt100 vt220 dumb unset; do
  for no_color in "" 1; do
    name="TERM=$term${no_color:+ NO_COLOR=$no_color}"
    environment="TERM=$term"
    [ "$term" = unset ] && environment="-u TERM"
    [ -n "$no_color" ] && environment="$environment NO_COLOR=$no_color"
    prepare "$term$no_color" 300
    recorded "$environment"
    tmux_wait_for "finished processing" 30 || {
      fail "$name: no finish notice"
      continue
    }
    colours=1
    [ "$term" = vt100 ] || [ "$term" = vt220 ] || [ -n "$no_color" ] && colours=0
    case $term in
    dumb | unset) ;;
    *)
      sleep 0.3
      [ "$(tmux_screen)" = "$(cat tests/screens/panel80.txt)" ] ||
        fail "characters of $name"
      want=$(cat tests/screens/panel80.colours)
      # Without colours: the reference's glyphs, each in the terminal's own.
      [ "$colours" = 0 ] && want=$(tr '0-9a-f' '-' <<<"$want")
      [ "$(tmux_colour_map)" = "$want" ] || fail "colours of $name"
      ;;
    esac
    tmux_send Enter
    tmux_wait_for END 30 || {
      fail "$name: no hand-back"
      continue
    }
    sleep 0.2
    case $term in
    dumb | unset)
      [[ "$(program_bytes)" == *$'\033'* ]] &&
        fail "$name: an escape sequence was sent"
      ;;
    *)
      codes=$(colour_codes)
      if [ "$colours" = 0 ]; then
        [ "$codes" = 0 ] || fail "$name: $codes colour codes sent"
      else
        [ "$codes" -gt 0 ] || fail "$name: no colour code sent"
      fi
      ;;
    esac
    expect_hand_back "$name"
  done
done

finish "TERM and NO_COLOR in tmux"
