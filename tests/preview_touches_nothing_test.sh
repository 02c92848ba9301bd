# The preview touches nothing: in a directory with the mail in a "dir[...]"
# directory, group files that exist, are missing, lie in a missing directory,
# are a directory, a FIFO, a device or the mail file itself, and every file's
# access time set before its modification time (so that any read would move
# it), a preview with and without --tsv leaves every entry as it was: the
# same names, bytes, modes and modification times, and the same access times
# where this file system shows them. No file is created.
#
#   bash tests/preview_touches_nothing_test.sh path/to/grpsift
set -u
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
preview=$(dirname "$program")/grpsift-preview
cd "$(dirname "$0")/.." || exit 1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

work=$scratch/work
mkdir -p "$work/inbox" "$work/lists" "$work/folder"
cp examples/demo/mail.dlu "$work/inbox/mail.dlu"
printf '%s\r\n' 7 '<gardening.lists.example.org>' 'lists\gardening.grp' \
  'From: Ann Example' ann.grp '[URGENT]' 'nodir\urgent.grp' \
  'Seed' folder 'Invoice' speech 'offers' NUL 'laptop' 'inbox\mail.dlu' \
  >"$work/grpsift.cfg"
printf '+OK old\r\n.\r\n' >"$work/lists/gardening.grp"
mkfifo "$work/speech"

cp -R "$work" "$scratch/reference"

# Access times well before modification times: a read would move them.
set_times() {
  (cd "$work" && xargs -0 touch -h -a -d '2001-02-03 04:05:06' <"$scratch/names" &&
    xargs -0 touch -h -m -d '2002-03-04 05:06:07' <"$scratch/names")
}
# Every entry with its kind, mode, size and times, by stat alone: listing a
# directory or reading a file would move its own access time.
times_of() {
  (cd "$work" && xargs -0 stat --printf '%F %a %s %.9Y %.9X %n\n' <"$scratch/names")
}
(cd "$work" && find . -print0) >"$scratch/names"
set_times
before=$(times_of)

(cd "$work" && "$preview" "dir[inbox]" </dev/null >"$scratch/list" 2>"$scratch/list.err")
status=$?
[ $status -eq 0 ] || fail "the preview ended with $status: $(cat "$scratch/list.err")"
(cd "$work" && "$preview" "dir[inbox]" --tsv </dev/null >"$scratch/tsv" 2>"$scratch/tsv.err")
status=$?
[ $status -eq 0 ] || fail "the preview --tsv ended with $status: $(cat "$scratch/tsv.err")"
after=$(times_of)

# Whether this file system shows reads in access times at all.
probe=$scratch/probe
echo x >"$probe"
touch -a -d '2001-02-03 04:05:06' "$probe"
touch -m -d '2002-03-04 05:06:07' "$probe"
cat "$probe" >/dev/null
if [ "$(stat -c %X "$probe")" = "$(date -d '2001-02-03 04:05:06' +%s)" ]; then
  echo "access times are not shown here: checked names, bytes, modes and modification times"
  before=$(printf '%s\n' "$before" | awk '{ $(NF - 1) = "-"; print }')
  after=$(printf '%s\n' "$after" | awk '{ $(NF - 1) = "-"; print }')
fi
if [ "$before" != "$after" ]; then
  fail "the preview changed times or modes"
  diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") | sed 's/^/  /'
fi
# The same names, and the same bytes in every file.
names() { (cd "$1" && find . | LC_ALL=C sort); }
if [ "$(names "$work")" != "$(names "$scratch/reference")" ]; then
  fail "the preview created or removed a name"
  diff <(names "$scratch/reference") <(names "$work") | sed 's/^/  /'
fi
while IFS= read -r file; do
  cmp -s "$scratch/reference/$file" "$work/$file" || fail "$file changed"
done < <(cd "$work" && find . -type f)

# It did look: the list names what it found.
grep -q 'group 3: the directory of "nodir\\urgent.grp" does not exist' "$scratch/list" ||
  fail "no warning about the missing directory"
grep -q '"inbox\\mail.dlu" is mail.dlu' "$scratch/list" ||
  fail "no warning about the mail file as a group file"
[ "$(wc -l <"$scratch/tsv")" = 9 ] || fail "the tab-separated list is not 8 messages"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "preview touches nothing"
