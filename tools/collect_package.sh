#!/usr/bin/env bash
# Moves what dpkg-buildpackage just wrote for this tree's version (the
# .changes file and every file it lists: the package, its debug symbols
# package, the .buildinfo) from FROM into TO, and says where the package is.
# Files of other packages or versions in FROM are left alone.
#
#   bash tools/collect_package.sh FROM TO
set -euo pipefail
from=$1
to=$2
cd "$(dirname "$0")/.."

version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
changes=grpsift_${version}_${arch}.changes
[ -f "$from/$changes" ] || { echo "no $from/$changes: was the package built?" >&2; exit 1; }

mkdir -p "$to"
# The Files field: one " md5 size section priority name" line per file.
sed -n '/^Files:/,/^[^ ]/s/^ [0-9a-f]\{32\} .* \([^ ]*\)$/\1/p' "$from/$changes" |
  while IFS= read -r file; do
    mv -f "$from/$file" "$to/"
  done
mv -f "$from/$changes" "$to/"
echo "package: $to/grpsift_${version}_${arch}.deb"
