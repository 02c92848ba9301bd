#!/usr/bin/env bash
# Removes what `make install` put under DESTDIR + PREFIX. The names come from
# the install rules themselves, run into a scratch directory, so the list is
# always the one the install used, also without a record of an earlier
# install. Only files go: a directory may have been there before (bin,
# share/man/man1) and is left as it stands.
#
#   DESTDIR=... bash tools/uninstall.sh BUILD-DIRECTORY PREFIX
set -euo pipefail
build=$1
prefix=$2
destdir=${DESTDIR-}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null

while IFS= read -r -d '' staged; do
  target=$destdir${staged#"$stage"}
  if [ -e "$target" ] || [ -L "$target" ]; then
    rm -f -- "$target"
    echo "-- Removed: $target"
  else
    echo "-- Not there: $target"
  fi
done < <(find "$stage" ! -type d -print0 | sort -z)
