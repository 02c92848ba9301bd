# Spoken lines through a speech synthesiser, as the README describes it: a
# FIFO, a loop that hands each line read from it to espeak-ng, and the program
# run with "TALK{fifo}". Here espeak-ng writes each line's speech to a WAV
# file of its own instead of the sound card, and sox measures it.
#
#   bash tests/espeak_test.sh path/to/grpsift
#
# Skipped (77) without espeak-ng or sox.
# ctest-label: slow
set -u
binary=$(realpath "$1")
for tool in espeak-ng sox; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: skipped"
    exit 77
  fi
done

work=$(mktemp -d)
reader=
cleanup() {
  [ -z "$reader" ] || kill "$reader" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Two messages: one for the group, one that stays. Lines end in CR LF, as
# the reader stores them.
mail() { printf '%s\r\n' "$@"; }
mkdir "$work/run"
{
  mail '+OK 60 octets' 'From: Ann <ann@example.com>' 'Subject: Tea' '' 'At four?' '.'
  mail '+OK 61 octets' 'From: Bert <bert@example.com>' 'Subject: News' '' 'None.' '.'
} >"$work/run/mail.dlu"
mail 1 'From: Ann' 'ann.grp' >"$work/run/grpsift.cfg"

# The program reads its options in capitals; the platform finds the FIFO
# under its real spelling (mktemp's name is of mixed case).
fifo=$work/talk
mkfifo "$fifo"
(
  n=0
  while :; do
    while read -r line; do
      n=$((n + 1))
      printf '%s\n' "$line" >>"$work/spoken.txt"
      espeak-ng -w "$work/speech-$n.wav" "$line"
    done <"$fifo"
  done
) &
reader=$!

status=0
(cd "$work/run" && timeout 30 "$binary" "TALK{$fifo}" -PL </dev/null \
  >"$work/screen.txt" 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "exit status $status (124: hung opening the FIFO)"

# The spoken lines of a run that keeps one message and moves one; read
# strips the number's leading blank, the CR stays and espeak-ng ignores it.
expected=$'G\nR\nP\nsift\ncleaning up mail file\nregular mail\n1\n'
expected+=$'processing complete\n1\nmessages moved'
lines=$(printf '%s' "$expected" | grep -c '')
for ((i = 0; i < 300; i++)); do
  [ -f "$work/speech-$lines.wav" ] && [ -n "$(sox "$work/speech-$lines.wav" -n stat 2>&1 | grep 'Maximum amplitude')" ] && break
  sleep 0.1
done
kill "$reader" 2>/dev/null
wait "$reader" 2>/dev/null
reader=

got=$(tr -d '\r' <"$work/spoken.txt" 2>/dev/null)
[ "$got" = "$expected" ] || fail "spoken lines: got '$got', want '$expected'"

for ((n = 1; n <= lines; n++)); do
  wav=$work/speech-$n.wav
  if [ ! -s "$wav" ]; then
    fail "line $n: no speech file"
    continue
  fi
  amplitude=$(sox "$wav" -n stat 2>&1 | awk '/^Maximum amplitude/ { print $3 }')
  # Speech reaches well above a tenth of full scale; silence stays at 0.
  if ! awk -v a="${amplitude:-0}" 'BEGIN { exit !(a > 0.1) }'; then
    fail "line $n ($(sed -n "${n}p" "$work/spoken.txt" | tr -d '\r')): silent, maximum amplitude ${amplitude:-none}"
  fi
done
[ -f "$work/run/ann.grp" ] || fail "ann.grp was not written"
grep -q 'Code' "$work/screen.txt" && fail "failures reported: $(grep -a Code "$work/screen.txt")"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "espeak: $lines spoken lines, each one voiced"
