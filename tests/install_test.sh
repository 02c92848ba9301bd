# The install rules, as `make install PREFIX=... DESTDIR=...` runs them: the
# program and the preview with their manual pages land under DESTDIR +
# PREFIX, the installed programs run, and the pages render without warnings;
# grpsift's page lists the options exactly as the program's help prints
# them.
#
#   bash tests/install_test.sh path/to/grpsift
set -u
binary=$(realpath "$1")
build=$(dirname "$binary")
cd "$(dirname "$0")/.." || exit 1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

destdir=$work/stage
prefix=/usr/local
if ! DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  exit 1
fi
installed=$destdir$prefix/bin/grpsift
page=$destdir$prefix/share/man/man1/grpsift.1
preview=$destdir$prefix/bin/grpsift-preview
preview_page=$destdir$prefix/share/man/man1/grpsift-preview.1

# An installed page is its source in doc/ with the version written into the
# .TH line, and not a byte else changed.
same_page() {
  local installed_page=$1 source_page=$2
  [ -f "$installed_page" ] || { fail "no manual page at $installed_page"; return; }
  head -1 "$source_page" | grep -q '@PROJECT_VERSION@' ||
    fail "$source_page has no @PROJECT_VERSION@ in its first line"
  head -1 "$installed_page" | grep -q '@' &&
    fail "$installed_page: no version written into '$(head -1 "$installed_page")'"
  cmp -s <(sed 1d "$installed_page") <(sed 1d "$source_page") ||
    fail "the installed page differs from $source_page"
}
[ -x "$installed" ] || fail "no program at $installed"
same_page "$page" doc/grpsift.1
[ -x "$preview" ] || fail "no preview at $preview"
same_page "$preview_page" doc/grpsift-preview.1
# Nothing else is installed: the test and benchmark tools stay in the build.
others=$(cd "$destdir" && find . -type f ! -path ".$prefix/bin/grpsift" \
  ! -path ".$prefix/share/man/man1/grpsift.1" \
  ! -path ".$prefix/bin/grpsift-preview" \
  ! -path ".$prefix/share/man/man1/grpsift-preview.1")
[ -z "$others" ] || fail "more files installed: $others"
preview_help=$(cd "$work" && "$preview" help </dev/null) || fail "installed preview: help failed"
case $preview_help in
  grpsift-preview:*) ;;
  *) fail "installed preview: help starts '$(printf '%s\n' "$preview_help" | head -1)'" ;;
esac

# The installed program works from anywhere.
help=$(cd "$work" && "$installed" help </dev/null) || fail "installed program: help failed"
[ "$(printf '%s\n' "$help" | head -1)" = "GRPSIFT command line options:" ] ||
  fail "installed program: help starts '$(printf '%s\n' "$help" | head -1)'"

# The page renders without a warning, and shows the ten lines of the help text
# as the program prints them (indented by the page's margin).
if command -v groff >/dev/null 2>&1; then
  warnings=$(groff -man -ww -z "$page" "$preview_page" 2>&1)
  [ -z "$warnings" ] || fail "groff warnings: $warnings"
  # Plain characters: no overstrike and no escape sequences for bold.
  rendered=$(LC_ALL=C groff -man -Tascii -P-cbou -rLL=80n "$page" 2>/dev/null)
  first=$(printf '%s\n' "$rendered" | grep -n 'GRPSIFT command line options:' | head -1 | cut -d: -f1)
  if [ -z "$first" ]; then
    fail "the page does not show the help text"
  else
    shown=$(printf '%s\n' "$rendered" | sed -n "${first},$((first + 9))p" | sed 's/^ *//')
    [ "$shown" = "$help" ] || fail "help text in the page:
$shown
the program prints:
$help"
  fi
else
  echo "groff is not installed: rendering not checked"
fi
if command -v man >/dev/null 2>&1; then
  for p in "$page" "$preview_page"; do
    warnings=$(MANWIDTH=80 man --warnings -l "$p" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warnings in $(basename "$p"): $warnings"
  done
fi

# `make uninstall` with the same PREFIX and DESTDIR removes every file the
# install put there and nothing else: a neighbour in the same directories
# stays, and so do the directories. Run again, it finds nothing to remove.
# (-o build: the test's build directory is used as it stands.)
neighbours=("$destdir$prefix/bin/other" "$destdir$prefix/share/man/man1/other.1")
for n in "${neighbours[@]}"; do echo keep >"$n"; done
uninstall() {
  env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS make -s -C "$PWD" -o build uninstall BUILD="$build" PREFIX="$prefix" DESTDIR="$destdir" \
    >"$work/uninstall.log" 2>&1 || { fail "make uninstall failed: $(cat "$work/uninstall.log")"; }
}
uninstall
left=$(cd "$destdir" && find . ! -type d | sort)
want=$(printf '%s\n' "${neighbours[@]}" | sed "s|^$destdir|.|" | sort)
[ "$left" = "$want" ] || fail "after make uninstall: $left"
[ -d "$destdir$prefix/bin" ] || fail "make uninstall removed $prefix/bin"
uninstall
left_again=$(cd "$destdir" && find . ! -type d | sort)
[ "$left_again" = "$want" ] || fail "a second make uninstall left: $left_again"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "install: programs and manual pages in place, and removed again"
