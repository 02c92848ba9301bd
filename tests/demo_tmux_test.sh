# The demo as "make run" shows it, in tmux at 80x25: with the default "-PL"
# it ends after the sorting with exit status 0; without it the finish notice
# waits for a key in the terminal, and only that key starts the stand-in
# reader.
#
#   bash tests/demo_tmux_test.sh path/to/grpsift
# ctest-label: slow
set -u
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
cd "$(dirname "$0")/.." || exit 1
source tests/lib/tmux.sh
tmux_require
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

tmux_start "bash examples/run_demo.sh '$program'; echo DEMO-DONE"
tmux_wait_for DEMO-DONE || exit 1
tmux_screen | grep -qF '(exit status 0)' || fail "-PL: the exit status is not 0"

tmux_start "GRPSIFT_DEMO_OPTIONS= bash examples/run_demo.sh '$program'; echo DEMO-DONE"
# The notice may already have scrolled off when the wait does not wait.
for ((i = 0; i < 200; i++)); do
  tmux_history | grep -qF 'GRPSIFT has finished processing' && break
  sleep 0.05
done
# Time enough for a key wait that does not wait to go on to the reader.
sleep 1
tmux_screen | grep -qF 'Press any key' || fail "the finish notice is not shown"
tmux_history | grep -qF 'reader.exe started' &&
  fail "the reader started before a key was pressed"
tmux_send x
tmux_wait_for DEMO-DONE || exit 1
tmux_history | grep -qF 'reader.exe started' ||
  fail "the reader did not start after the key"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "demo in a terminal: passed"
