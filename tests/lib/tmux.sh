# Helpers for tests that run a program in a real terminal: a private tmux
# server (its own socket, no user configuration) with one session "main" of
# exactly 80x25 (TMUX_COLUMNS and TMUX_ROWS, when set, give another size).
# Source this file, then:
#
#   tmux_require                  exit 77 (the test is skipped) without tmux
#   tmux_start COMMAND [FILE]     run the shell command line COMMAND at 80x25;
#                                 with FILE, every byte written to the pane's
#                                 terminal is appended to FILE
#   tmux_resize COLUMNS ROWS      the pane's terminal takes that size
#   tmux_wait_for TEXT [SECONDS]  wait until TEXT shows (default 10 s)
#   tmux_screen                   the 25 rows of characters
#   tmux_history                  every row the pane has shown, those that
#                                 scrolled off the top included
#   tmux_lines                    the same, with each line the terminal
#                                 wrapped joined again
#   tmux_row N                    row N (1-25), trailing blanks cut
#   tmux_colour ROW COLUMN        the SGR foreground number of one cell
#                                 (30-37, 90-97) or "default"
#   tmux_colour_map               25 rows of 80 characters (or the size
#                                 given), one per cell: the
#                                 text palette colour of a glyph as a hex
#                                 digit (1 blue ... f bright white), "-" for
#                                 the default colour, "." for a blank (its
#                                 colour cannot be seen)
#   tmux_cursor                   "ROW COLUMN VISIBLE": the cursor's place
#                                 (1-based) and 1 when it is shown, else 0
#   tmux_tty                      the pane's terminal device, for stty -F
#   tmux_send KEY...              tmux key names (Up, F1, Enter, ...)
#   tmux_send_text TEXT           TEXT typed literally
#   tmux_kill                     end the server (also done at exit)
#   tmux_on_exit COMMAND          run COMMAND at exit as well
#
# Waits poll every 50 ms up to their timeout; a timeout prints the screen and
# returns 1. The server is always killed when the test script exits.

TMUX_SOCKET_BASE="grpsift-test-$$-$RANDOM"
TMUX_SOCKET=$TMUX_SOCKET_BASE
TMUX_STARTS=0
TMUX_EXIT_COMMANDS=()
unset TMUX
# Sockets and the command script live in a folder of this test, removed at
# exit, so no server and no socket outlives it.
TMUX_DIR=$(mktemp -d) || exit 1

_tmux() {
  TMUX_TMPDIR=$TMUX_DIR LC_ALL=C.UTF-8 tmux -L "$TMUX_SOCKET" -f /dev/null "$@"
}

_tmux_exit() {
  tmux_kill
  local command
  for command in "${TMUX_EXIT_COMMANDS[@]}"; do eval "$command"; done
  rm -rf "$TMUX_DIR"
}
trap _tmux_exit EXIT

tmux_on_exit() { TMUX_EXIT_COMMANDS+=("$1"); }

tmux_require() {
  if ! command -v tmux >/dev/null 2>&1; then
    echo "tmux is not installed: skipped"
    exit 77
  fi
}

tmux_kill() { _tmux kill-server >/dev/null 2>&1 || true; }

# The pane keeps COMMAND's last screen after it ends.
# The command waits for a line on its input before it starts, so that none of
# its output is sent before the pane is ready to show it. That line is typed
# once echo is off, and the terminal settings are put back before COMMAND
# runs.
tmux_start() {
  # A server told to end may still hold its socket for a moment, so every
  # start gets a socket of its own.
  tmux_kill
  TMUX_STARTS=$((TMUX_STARTS + 1))
  TMUX_SOCKET="$TMUX_SOCKET_BASE-$TMUX_STARTS"
  rm -f "$TMUX_DIR/ready"
  {
    echo "saved=\$(stty -g); stty -echo; : >'$TMUX_DIR/ready'; read -r _; stty \"\$saved\""
    printf '%s\n' "$1"
    # The shell stays, silent, so the last screen can be read; tmux would
    # print a notice over it if the pane ended.
    echo 'exec sleep 86400'
  } >"$TMUX_DIR/command.sh"
  _tmux start-server \; set-option -g remain-on-exit on \; \
    new-session -d -x "${TMUX_COLUMNS:-80}" -y "${TMUX_ROWS:-25}" -s main \
    "bash $TMUX_DIR/command.sh" || return 1
  local i
  for ((i = 0; i < 100; i++)); do
    _tmux has-session -t main 2>/dev/null && break
    sleep 0.05
  done
  if [ -n "${2:-}" ]; then
    _tmux pipe-pane -o -t main "cat >>'$2'" || return 1
  fi
  # Only once echo is off, so that the Enter leaves no empty line.
  for ((i = 0; i < 200; i++)); do
    [ -e "$TMUX_DIR/ready" ] && break
    sleep 0.02
  done
  _tmux send-keys -t main Enter
}

tmux_cursor() {
  _tmux display-message -p -t main \
    '#{e|+:#{cursor_y},1} #{e|+:#{cursor_x},1} #{cursor_flag}'
}

tmux_tty() { _tmux display-message -p -t main '#{pane_tty}'; }

tmux_screen() { _tmux capture-pane -p -t main; }

tmux_history() { _tmux capture-pane -p -S - -t main; }

tmux_lines() { _tmux capture-pane -p -J -S - -t main; }

tmux_resize() { _tmux resize-window -t main -x "$1" -y "$2"; }

tmux_row() { tmux_screen | sed -n "${1}p"; }

tmux_wait_for() {
  local text=$1 seconds=${2:-10} i
  local screen
  for ((i = 0; i < seconds * 20; i++)); do
    if ! screen=$(tmux_screen 2>&1); then
      echo "the terminal is gone: $screen" >&2
      return 1
    fi
    grep -qF -- "$text" <<<"$screen" && return 0
    sleep 0.05
  done
  echo "timed out waiting for: $text" >&2
  tmux_screen >&2
  return 1
}

# Replays the SGR sequences of the captured rows up to the cell; the colour
# state carries over from row to row in the capture.
tmux_colour() {
  _tmux capture-pane -p -e -t main | perl -CSD -e '
    my ($row, $column) = @ARGV;
    my $fg = "default";
    my $r = 0;
    while (my $line = <STDIN>) {
      chomp $line;
      $r++;
      my $c = 0;
      while (length $line) {
        if ($line =~ s/^\e\[([0-9;:]*)m//) {
          my @p = split /[;:]/, $1;
          @p = (0) unless @p;
          while (@p) {
            my $x = shift @p;
            if ($x eq "" || $x == 0 || $x == 39) { $fg = "default"; }
            elsif (($x >= 30 && $x <= 37) || ($x >= 90 && $x <= 97)) { $fg = $x; }
            elsif ($x == 38) {
              my $mode = shift @p;
              if ($mode == 5) {
                my $n = shift @p;
                $fg = $n < 8 ? 30 + $n : $n < 16 ? 90 + $n - 8 : "indexed $n";
              } elsif ($mode == 2) { splice @p, 0, 3; $fg = "rgb"; }
            }
          }
          next;
        }
        next if $line =~ s/^\e\[[0-9;?]*[A-Za-z]//;
        $line =~ s/^.//s;
        $c++;
        if ($r == $row && $c == $column) { print "$fg\n"; exit 0; }
      }
      if ($r == $row) { print "$fg\n"; exit 0; }
    }
    print "$fg\n";
  ' "$1" "$2"
}

# The palette numbers blue-green-red from the low bit, SGR red-green-blue.
tmux_colour_map() {
  _tmux capture-pane -p -e -t main | perl -CSD -e '
    my ($columns, $height) = @ARGV;
    my @palette = (0, 4, 2, 6, 1, 5, 3, 7);
    my $fg = "-";
    my $rows = 0;
    while (my $line = <STDIN>) {
      chomp $line;
      my $map = "";
      while (length $line) {
        if ($line =~ s/^\e\[([0-9;:]*)m//) {
          my @p = split /[;:]/, $1;
          @p = (0) unless @p;
          while (@p) {
            my $x = shift @p;
            if ($x eq "" || $x == 0 || $x == 39) { $fg = "-"; }
            elsif ($x >= 30 && $x <= 37) { $fg = sprintf "%x", $palette[$x - 30]; }
            elsif ($x >= 90 && $x <= 97) { $fg = sprintf "%x", 8 + $palette[$x - 90]; }
            elsif ($x == 38) {
              my $mode = shift @p;
              if ($mode == 5) {
                my $n = shift @p;
                $fg = $n < 8 ? sprintf("%x", $palette[$n])
                    : $n < 16 ? sprintf("%x", 8 + $palette[$n - 8]) : "?";
              } elsif ($mode == 2) { splice @p, 0, 3; $fg = "?"; }
            }
          }
          next;
        }
        next if $line =~ s/^\e\[[0-9;?]*[A-Za-z]//;
        $line =~ s/^(.)//s;
        $map .= $1 eq " " ? "." : $fg;
      }
      $map .= "." x ($columns - length $map);
      print "$map\n";
      $rows++;
    }
    print "." x $columns, "\n" while $rows++ < $height;
  ' "${TMUX_COLUMNS:-80}" "${TMUX_ROWS:-25}"
}

tmux_send() { _tmux send-keys -t main "$@"; }

tmux_send_text() { _tmux send-keys -t main -l -- "$1"; }
