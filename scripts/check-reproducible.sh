#!/usr/bin/env bash
# Builds the downloads twice, each by `make dist` in a fresh clone of the last
# commit, the two clones in folders of different names and depths, and
# compares their SHA256SUMS. Prints both and exits 1 when they differ.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d "${TMPDIR:-/tmp}/varnel-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
first=$work/one/varnel
second=$work/two/a/deeper/checkout
commit=$(git rev-parse HEAD)
echo "commit $commit"
for clone in "$first" "$second"; do
  git clone -q --no-local . "$clone"
  git -C "$clone" checkout -q --detach "$commit"
done
for clone in "$first" "$second"; do
  echo "== make dist in $clone"
  make -C "$clone" --no-print-directory dist >"$clone.log" 2>&1 || { tail -30 "$clone.log"; exit 1; }
done
cat "$first/dist/SHA256SUMS"
if cmp -s "$first/dist/SHA256SUMS" "$second/dist/SHA256SUMS"; then
  echo "reproducible: both clones made the same downloads"
else
  diff "$first/dist/SHA256SUMS" "$second/dist/SHA256SUMS" || true
  echo "NOT reproducible" >&2
  exit 1
fi
