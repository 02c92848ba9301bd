# Spoken lines through the program, without a terminal: to a file named in
# TALK{...} (started afresh at each opening, so only the lines after the
# last opening stay) and to a FIFO that a reader drains (every line of the
# run, in order). Line ends are CR LF.
#
#   bash tests/talk_test.sh path/to/grpsift
set -u
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
cd "$(dirname "$0")/.." || exit 1

scratch=$(mktemp -d)
reader=
cleanup() {
  [ -n "$reader" ] && kill "$reader" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

crlf() { printf '%s\r\n' "$@"; }

# One message to the group, then two kept; a host without reader.exe, so
# the hand-back ends the program after its report, with status 1.
prepare() {
  work="$scratch/$1"
  mkdir -p "$work/host"
  crlf 1 '<pets.example.org>' 'pets.grp' >"$work/grpsift.cfg"
  {
    crlf '+OK' 'List-Id: <pets.example.org>' '' 'Moved.' '.'
    crlf '+OK' 'From: a@example.org' '' 'Kept.' '.'
    crlf '+OK' 'From: b@example.org' '' 'Kept too.' '.'
  } >"$work/mail.dlu"
  crlf 'HOST' >"$work/grpsift.rbo"
  crlf 'one' 'two' >"$work/grpsift.chn"
}

# run_in STATUS ARGS...: runs the program in the case's directory.
run_in() {
  local want=$1
  shift
  (cd "$work" && "$program" "$@" </dev/null >"$work.out" 2>&1)
  local status=$?
  [ "$status" -eq "$want" ] || fail "$*: exit status $status"
}

expect_bytes() {
  local what=$1 file=$2
  shift 2
  if ! cmp -s "$file" <(crlf "$@"); then
    fail "$what"
    echo "  want: $(crlf "$@" | od -An -c | tr -s ' ' | tr '\n' ' ')"
    echo "  got:  $(od -An -c "$file" | tr -s ' ' | tr '\n' ' ')"
  fi
}

# A whole run: the file is opened afresh at the hand-back, so it ends with
# the one line spoken there. The name is matched in any letter case, so the
# existing file is the one written.
prepare file
echo "earlier words" >"$work/spoken.txt"
run_in 1 'talk{spoken.txt}'
expect_bytes "talk file after a whole run" "$work/spoken.txt" \
  'returning to post lark'
[ "$(cd "$work" && ls | grep -ci spoken)" -eq 1 ] ||
  fail "a second talk file appeared: $(ls "$work")"

# With -PL it holds what was spoken after the reopening at the end of the
# sorting pass.
prepare file-pl
run_in 0 -pl 'talk{spoken.txt}'
expect_bytes "talk file with -PL" "$work/SPOKEN.TXT" \
  'processing complete' ' 1' 'messages moved'

# A FIFO and a reader that holds it open for reading and writing, so that it
# sees no end between the three openings. After the run the test writes a
# mark into the FIFO, behind all that the run wrote: the reader keeps what
# came before it and ends there, however long it took to get to it.
prepare fifo
mkfifo "$work/voice"
# The mark: bytes that no spoken line holds.
end_mark='\001talk test end\001'
timeout 60 perl -e '
  my ($mark, $heard) = ("\001talk test end\001", "");
  while (sysread STDIN, my $bytes, 4096) {
    $heard .= $bytes;
    my $at = index $heard, $mark;
    if ($at >= 0) { print substr $heard, 0, $at; exit 0 }
  }
  print $heard;
  exit 1' 0<>"$work/voice" >"$work/heard" &
reader=$!
run_in 1 'talk{voice}'
printf "$end_mark" >"$work/voice"
wait "$reader" || fail "the FIFO's reader did not reach the mark"
reader=
expect_bytes "lines through the FIFO" "$work/heard" \
  G R P sift 'cleaning up mail file' 'regular mail' ' 1' ' 2' \
  'processing complete' ' 1' 'messages moved' \
  'press any key to return to post lark' 'returning to post lark'

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "talk: all checks passed"
