# The preview and the program agree: for the demo, every mail fixture and
# generated mail (random shapes, and the benchmark's generator), the
# preview's --tsv list is read against a real run with "-PL TERSE" in a copy
# of the same directory. tests/preview_check.cc checks that each group file
# received exactly the unfolded messages the preview sends there, in order
# and byte for byte, and that the final "mail.dlu" holds exactly those it
# keeps. The unfolded messages come from one more run with no groups.
#
#   bash tests/preview_agreement_test.sh path/to/grpsift
# ctest-label: slow
set -u
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
build=$(dirname "$program")
preview=$build/grpsift-preview
check=$build/preview_check
mailgen=$build/mailgen
cd "$(dirname "$0")/.." || exit 1
for tool in "$preview" "$check" "$mailgen"; do
  [ -x "$tool" ] || { echo "missing $tool"; exit 1; }
done

# In memory where there is room: every run flushes its files to the disk
# before it replaces mail.dlu, which costs far more on a disk than the runs.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch=$(mktemp -d -p /dev/shm)
else
  scratch=$(mktemp -d)
fi
trap 'rm -rf "$scratch"' EXIT
failures=0
cases=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# agree NAME SOURCE MAILDIR [ARGUMENTS...]
agree() {
  local name=$1 source=$2 maildir=$3
  shift 3
  local work=$scratch/$name
  mkdir -p "$work"
  cp -R "$source/." "$work/before"
  cp -R "$work/before" "$work/after"
  cp -R "$work/before" "$work/unfolded"
  printf '0\r\n' >"$work/unfolded/grpsift.cfg"
  cases=$((cases + 1))

  (cd "$work/before" && "$preview" "$@" --tsv </dev/null >"$work/tsv" 2>"$work/warnings")
  local status=$?
  [ $status -eq 0 ] || { fail "$name: the preview ended with $status"; cat "$work/warnings"; return; }
  (cd "$work/after" && "$program" "$@" -PL TERSE </dev/null >"$work/run.out" 2>&1)
  (cd "$work/unfolded" && "$program" "$@" -PL TERSE </dev/null >/dev/null 2>&1)
  local verdict
  verdict=$("$check" compare "$work/tsv" "$work/unfolded/$maildir/mail.dlu" \
    "$work/before" "$work/after" "$maildir")
  if [ "$verdict" = agree ]; then
    rm -rf "$work"
  else
    fail "$name (kept in $work):"
    printf '%s\n' "$verdict" | sed 's/^/  /'
    trap - EXIT
  fi
}

agree demo examples/demo .
# A mail.$$$ left without its mail.dlu: the run puts it back first.
mkdir -p "$scratch/source-orphan"
cp -R examples/demo/. "$scratch/source-orphan/"
mv "$scratch/source-orphan/mail.dlu" "$scratch/source-orphan/mail.\$\$\$"
agree orphan "$scratch/source-orphan" .

for case_dir in tests/fixtures/*/; do
  name=$(basename "$case_dir")
  mapfile -t arguments <"$case_dir/args"
  maildir=.
  for argument in "${arguments[@]}"; do
    if [[ ${argument,,} =~ dir\[([^]]*)\] ]]; then maildir=${BASH_REMATCH[1],,}; fi
  done
  agree "fixture-$name" "$case_dir/input" "$maildir" "${arguments[@]}"
done

seeds=${GRPSIFT_SANITIZED:+20}
seeds=${seeds:-80}
for ((seed = 1; seed <= seeds; seed++)); do
  mkdir -p "$scratch/source-$seed"
  "$check" generate "$scratch/source-$seed" "$seed"
  agree "random-$seed" "$scratch/source-$seed" .
  rm -rf "$scratch/source-$seed"
done

mkdir -p "$scratch/source-mailgen"
"$mailgen" "$scratch/source-mailgen/mail.dlu" 512K 7 >/dev/null
cp bench/grpsift.cfg "$scratch/source-mailgen/"
agree mailgen "$scratch/source-mailgen" .

if [ "$failures" -ne 0 ]; then
  echo "$failures of $cases cases failed"
  exit 1
fi
echo "preview agreement: $cases cases agree"
