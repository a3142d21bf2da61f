#!/bin/sh
# Regenerates NAMESPACE and man/ from the roxygen comments in R/, working in a
# scratch copy so that no build products land in the source tree.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -R "$root/DESCRIPTION" "$root/NAMESPACE" "$root/R" "$root/src" "$tmp/"
[ -d "$root/man" ] && cp -R "$root/man" "$tmp/"
[ -d "$root/inst" ] && cp -R "$root/inst" "$tmp/"
(cd "$tmp" && Rscript -e 'roxygen2::roxygenise()' >/dev/null)
rm -rf "$root/man"
cp -R "$tmp/man" "$root/man"
cp "$tmp/NAMESPACE" "$root/NAMESPACE"
