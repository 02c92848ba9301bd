# Helpers for tests that run the program in a real terminal on generated
# mail: source tests/lib/tmux.sh first, then this file, and set `program`.
#
#   fail TEXT                     count a failure and say it
#   finish NAME                   exit 1 after failures, else say NAME passed
#   crlf LINE...                  the lines with CR LF line ends
#   make_mail COUNT               COUNT messages of 112 bytes, every third of
#                                 them for the pets group
#   prepare NAME COUNT            $scratch/NAME as $work: the mail, one group,
#                                 the host's files and a stand-in reader.exe
#                                 that records what it was given
#   start ARGUMENTS [ENV]         run the program in $work in the pane, then
#                                 print HOST-END where the cursor was left;
#                                 ENV: arguments of env(1) before it
#                                 ("TERM=vt100", "-u TERM NO_COLOR=1")
#   expect_screen NAME [FILTER]   the pane's characters and colours against
#                                 tests/screens/NAME.txt and NAME.colours;
#                                 FILTER (a command) turns the reference text
#                                 into what this terminal shows
#   expect_hand_back FORM         the stand-in reader ran as the host should,
#                                 on a terminal as it was found

scratch=$(mktemp -d)
tmux_on_exit 'rm -rf "$scratch"'
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "$1: all checks passed"
}

crlf() { printf '%s\r\n' "$@"; }

# Unfolding joins each Subject with its continuation ("   continued" becomes
# one blank and "continued"), which takes 4 bytes off every message.
make_mail() {
  local i id list
  for ((i = 1; i <= $1; i++)); do
    printf -v id '%03d' "$i"
    list=misc
    ((i % 3 == 0)) && list=pets
    crlf '+OK' "From: u$id@example.org" "Subject: note $id" '   continued' \
      "List-Id: <$list.example.org>" '' "Body line $id." '.'
  done
}

prepare() {
  work="$scratch/$1"
  mkdir -p "$work/host"
  make_mail "$2" >"$work/mail.dlu"
  crlf 1 '<pets.example.org>' 'pets.grp' >"$work/grpsift.cfg"
  # The host directory as the host would write it: another letter case.
  crlf 'Host' >"$work/grpsift.rbo"
  crlf 'MENU=VIEW' 'FOLDER=INBOX' 'not copied' >"$work/grpsift.chn"
  cat >"$work/host/reader.exe" <<EOT
#!/bin/bash
pwd >"$work/seen"
echo "\$#" >>"$work/seen"
cp pl.chn "$work/pl.chn"
stty -g >"$work/stty-host"
EOT
  chmod +x "$work/host/reader.exe"
}

start() {
  tmux_start "$(
    cat <<EOT
cd "$work"
stty -g >"$work/stty-before"
env ${2:-} "$program" $1
echo "STATUS=\$?" >"$work/status"
stty -g >"$work/stty-after"
echo HOST-END
EOT
  )"
}

expect_screen() {
  local name=$1 filter=${2:-cat} got want
  # The last frame may still be on its way.
  sleep 0.3
  got=$(tmux_screen)
  want=$($filter <"tests/screens/$name.txt")
  if [ "$got" != "$want" ]; then
    fail "characters of $name"
    diff <(echo "$want") <(echo "$got") | sed 's/^/  /'
  fi
  got=$(tmux_colour_map)
  want=$(cat "tests/screens/$name.colours")
  if [ "$got" != "$want" ]; then
    fail "colours of $name"
    diff <(echo "$want") <(echo "$got") | sed 's/^/  /'
  fi
}

expect_hand_back() {
  local form=$1
  [ "$(cat "$work/seen" 2>/dev/null)" = "$(printf '%s\n' "$work/host" 0)" ] ||
    fail "$form: the host saw: $(cat "$work/seen" 2>/dev/null)"
  cmp -s "$work/pl.chn" <(crlf 'MENU=VIEW' 'FOLDER=INBOX') ||
    fail "$form: the chain file differs: $(od -c "$work/pl.chn" | head -3)"
  cmp -s "$work/stty-before" "$work/stty-host" ||
    fail "$form: the host was started on an unrestored terminal"
  cmp -s "$work/stty-before" "$work/stty-after" ||
    fail "$form: the terminal settings differ afterwards"
}
