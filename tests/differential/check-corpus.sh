#!/usr/bin/env bash
# Regenerates a differential corpus with its oracle under wine and compares it
# with the committed file; a difference means the generator or the runtime
# changed and the file must be written again:
#   check-corpus.sh RUNNER ORACLE.exe COMMITTED.tsv [--update]
set -euo pipefail
runner=$1 oracle=$2 committed=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The oracle writes into its working directory (a plain relative name, so
# wine needs no path translation).
(cd "$work" && "$runner" "$oracle" fresh.tsv)
if [ "${4:-}" = --update ]; then
  cp "$work/fresh.tsv" "$committed"
  echo "wrote $committed ($(grep -vc '^#' "$committed") cases)"
  exit 0
fi
if ! cmp -s "$work/fresh.tsv" "$committed"; then
  echo "FAIL: $committed is not what the oracle answers now:"
  diff "$committed" "$work/fresh.tsv" | head -20
  echo "(update with: bash $0 $runner $oracle $committed --update)"
  exit 1
fi
echo "$(basename "$committed"): $(grep -vc '^#' "$committed") cases, as the runtime answers"
