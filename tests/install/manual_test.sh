#!/usr/bin/env bash
# manual_test.sh <manual page> <dispatch.cpp>: the manual page passes both
# roff checkers without a single remark, and documents every command word of
# the dispatch table as an entry of its own (a .TP paragraph headed by the
# word), so that a command added without its manual entry fails here.
set -euo pipefail
manual=$1
dispatch=$2
status=0

lint=$(mandoc -T lint -W warning "$manual" 2>&1) || true
if [ -n "$lint" ]; then
  echo "mandoc -T lint reports:"; echo "$lint"; status=1
fi
lint=$(groff -ww -z -man "$manual" 2>&1) || true
if [ -n "$lint" ]; then
  echo "groff -ww reports:"; echo "$lint"; status=1
fi

# The table's entries read {"word", handler}; a hyphen is \- in roff.
words=$(grep -oE '^[[:space:]]*\{"[^"]+",' "$dispatch" | sed -E 's/^[[:space:]]*\{"([^"]+)",$/\1/')
if [ "$(wc -w <<<"$words")" -lt 1 ]; then
  echo "no command words found in $dispatch"; exit 1
fi
for word in $words; do
  roff=${word//-/\\-}
  if ! awk -v want=".B $roff" 'prev == ".TP" && $0 == want { found = 1 } { prev = $0 } END { exit !found }' "$manual"; then
    echo "no manual entry for the command \"$word\""; status=1
  fi
done
exit $status
