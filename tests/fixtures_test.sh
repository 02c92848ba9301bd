# Whole runs on mail fixtures: each case of tests/fixtures is copied to a
# scratch directory and run there with its arguments, without a terminal
# (standard input /dev/null, standard output to a file). Afterwards the
# directory must hold exactly the files of the case's expected/ folder, each
# byte for byte, and the failure reports in the output must be exactly the
# lines of the case's reports file.
#
#   tests/fixtures/CASE/input/     the files before the run
#   tests/fixtures/CASE/expected/  the files after it, and no others
#   tests/fixtures/CASE/args       the arguments, one a line
#   tests/fixtures/CASE/reports    every "Code ..." line of the output
#
# The exit status is 1 when the case expects a report, else 0.
#
#   bash tests/fixtures_test.sh path/to/grpsift
set -u
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
cd "$(dirname "$0")/.." || exit 1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Every file below a directory, relative to it, one a line, sorted.
files_below() { (cd "$1" && find . -type f | LC_ALL=C sort); }

for case_dir in tests/fixtures/*/; do
  name=$(basename "$case_dir")
  work="$scratch/$name"
  mkdir -p "$work"
  cp -R "$case_dir/input/." "$work/"
  mapfile -t arguments <"$case_dir/args"

  (cd "$work" && "$program" "${arguments[@]}" </dev/null >"$scratch/$name.out" 2>&1)
  status=$?
  want_status=0
  [ -s "$case_dir/reports" ] && want_status=1
  [ "$status" -eq "$want_status" ] || fail "$name: exit status $status"

  got_files=$(files_below "$work")
  want_files=$(files_below "$case_dir/expected")
  if [ "$got_files" != "$want_files" ]; then
    fail "$name: files differ"
    diff <(echo "$want_files") <(echo "$got_files") | sed 's/^/  /'
  fi
  while read -r file; do
    [ -f "$work/$file" ] || continue
    cmp -s "$case_dir/expected/$file" "$work/$file" || {
      fail "$name: $file differs"
      cmp "$case_dir/expected/$file" "$work/$file" | sed 's/^/  /'
    }
  done <<<"$want_files"

  got_reports=$(grep -a '^Code ' "$scratch/$name.out")
  want_reports=$(cat "$case_dir/reports")
  if [ "$got_reports" != "$want_reports" ]; then
    fail "$name: reports differ"
    diff <(echo "$want_reports") <(echo "$got_reports") | sed 's/^/  /'
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "fixtures: all cases passed"
