# The version is set once, in project() of CMakeLists.txt. The program's
# panel title and the manual pages the build made carry it, and the newest
# entry of debian/changelog (the package's version) must name the same one:
# a release that bumps one and forgets the other fails here.
#
#   bash tests/version_test.sh path/to/grpsift
set -u
binary=$(realpath "$1")
build=$(dirname "$binary")
cd "$(dirname "$0")/.." || exit 1

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

version=$(sed -n 's/^project(grpsift VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "FAIL: no version in CMakeLists.txt's project()"; exit 1; }

package=$(sed -n '1s/^grpsift (\([^)]*\)) .*/\1/p' debian/changelog)
[ "$package" = "$version" ] ||
  fail "debian/changelog's newest entry is '$package', CMakeLists.txt says '$version'"

for page in grpsift grpsift-preview; do
  th=$(head -1 "$build/doc/$page.1")
  case $th in
    *"\"GRPSIFT $version\""*) ;;
    *) fail "$page.1 starts '$th', not with version $version" ;;
  esac
done

# The panel in plain lines (output is not a terminal); an empty directory is
# enough, the title stands above the reports.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shown=$(cd "$work" && "$binary" -PL </dev/null 2>&1)
case $shown in
  *" GRPSIFT  $version "*) ;;
  *) fail "the panel does not show ' GRPSIFT  $version ':
$shown" ;;
esac

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "version: $version everywhere"
