#!/usr/bin/env bash
# Runs the program on a copy of examples/demo in a fresh scratch directory
# and shows which file held which messages before and after the run.
#
# The demo holds eight messages and three groups: the gardening list by its
# List-Id, mail from Ann by its From line, and "[URGENT]" in the subject. Two
# of them only match once their folded header lines are unfolded.
#
# GRPSIFT_DEMO_OPTIONS are the program's options (default "-PL": end after
# sorting). Without "-PL" the program waits for a key (in a terminal) and
# then hands back to the stand-in reader in postlark/, which shows what it was
# given.
set -euo pipefail
binary=$(realpath "${1:-build/grpsift}")
options=${GRPSIFT_DEMO_OPTIONS--PL}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/demo/." "$work/"
# The host directory must be a real path, so it is written at run time.
printf '%s\r\n' "$work/postlark" >"$work/grpsift.rbo"
cd "$work"
# The listings below read bytes; the program shows its screen in the user's
# own locale, so it gets LC_ALL as it was given.
if [ -n "${LC_ALL+set}" ]; then
  user_locale=(env "LC_ALL=$LC_ALL")
else
  user_locale=(env -u LC_ALL)
fi
export LC_ALL=C
shopt -s nullglob

# Lists every mail file in the directory: its message count and the Subject
# of each message, with folded Subject lines joined for reading.
show() {
  local file
  for file in mail.dlu *.grp; do
    printf '  %-14s %d message(s)\n' "$file" "$(grep -c $'^\\.\r$' "$file" || true)"
    tr -d '\r' <"$file" | awk '
      /^\+OK/ { inHeaders = 1; next }
      inHeaders && /^$/ { inHeaders = 0 }
      inHeaders && subject != "" && /^[ \t]/ { sub(/^[ \t]+/, ""); subject = subject " " $0; next }
      subject != "" { print "      " subject; subject = "" }
      inHeaders && /^Subject:/ { subject = $0 }'
  done
}

echo "Groups in grpsift.cfg:"
tr -d '\r' <grpsift.cfg | awk 'NR > 1 && NR % 2 == 0 { p = $0 } NR > 1 && NR % 2 == 1 { printf "  %-32s -> %s\n", p, $0 }'
echo
echo "Before the run:"
show
echo
echo "Running: grpsift $options"
status=0
# In a terminal the finish notice waits for a key there; elsewhere (make run
# from a script) the empty input ends the wait at once.
input=/dev/null
[ -t 0 ] && input=/dev/stdin
# shellcheck disable=SC2086 # the options are separate words
"${user_locale[@]}" "$binary" $options <"$input" || status=$?
echo "(exit status $status)"
echo
echo "After the run:"
show
[ ! -f postlark/pl.chn ] || { echo; echo "postlark/pl.chn:"; tr -d '\r' <postlark/pl.chn | sed 's/^/  /'; }
