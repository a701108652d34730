#!/usr/bin/env bash
# The man page's SYNOPSIS against the program: one line for each command that
# `lumitrail --help` lists, the same as the usage line of its --help, and no other.
# Usage: synopsis_test.sh LUMITRAIL MAN_PAGE
set -uo pipefail
program=$1 page=$2

# The SYNOPSIS as text, a line per .br: the font macros' arguments (quoted ones as
# one), joined without spaces by the alternating ones (.RB, .IR, ...) and with spaces
# by .B and .I; escapes \- and \f. undone.
synopsis=$(awk '
  /^\.SH / { on = ($2 == "SYNOPSIS"); next }
  !on { next }
  /^\.br/ { print line; line = ""; next }
  /^\./ {
    macro = $1; rest = substr($0, length(macro) + 2); n = 0; word = ""; quoted = 0; has = 0
    for (i = 1; i <= length(rest); i++) {
      c = substr(rest, i, 1)
      if (c == "\"") { quoted = !quoted; has = 1; continue }
      if (c == " " && !quoted) { if (has) args[++n] = word; word = ""; has = 0; continue }
      word = word c; has = 1
    }
    if (has) args[++n] = word
    text = ""
    for (i = 1; i <= n; i++) text = text ((macro == ".B" || macro == ".I") && i > 1 ? " " : "") args[i]
    line = line (line == "" ? "" : " ") text
  }
  END { if (line != "") print line }' "$page" | sed -e 's/\\-/-/g' -e 's/\\f[BIR]//g')

# The usage lines of the program: each command's first --help line, and help's
# line as the command list gives it.
usages=$(
  "$program" --help | awk '/^commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }' | sort -u |
    while read -r command; do
      if [[ $command == help ]]; then
        "$program" --help | awk '/^  help / { print "lumitrail help " $2 }'
      else
        "$program" "$command" --help | head -1 | sed 's/^usage: //'
      fi
    done)

passed=0 failed=0
while IFS= read -r usage; do
  if grep -qixF -- "$usage" <<<"$synopsis"; then passed=$((passed + 1)); else
    echo "FAIL: the SYNOPSIS lacks '$usage'"
    failed=$((failed + 1))
  fi
done <<<"$usages"
while IFS= read -r line; do
  grep -qixF -- "$line" <<<"$usages" || { echo "FAIL: the SYNOPSIS has '$line', which no command's --help gives"; failed=$((failed + 1)); }
done <<<"$synopsis"
echo "synopsis: $passed passed, $failed failed"
((failed == 0))
