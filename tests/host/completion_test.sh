#!/usr/bin/env bash
# The bash completion as bash drives it: each line is split into words the way
# readline splits them (at blanks, and at "=" and ":" of COMP_WORDBREAKS), the
# completion function is called, and the line is put together again from its reply
# as readline would. Usage: completion_test.sh LUMITRAIL COMPLETION_SCRIPT
set -uo pipefail
program=$(realpath "$1") script=$(realpath "$2")
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/bin" "$folder/files"
ln -s "$program" "$folder/bin/lumitrail"
touch "$folder/files/a.trace" "$folder/files/b.png"
export PATH=$folder/bin:$PATH XDG_CONFIG_HOME=$folder/config
cd "$folder/files" || exit 1
source /usr/share/bash-completion/bash_completion
source "$script"

# The words of a line as readline gives them to a completion: a word break character
# is a word of its own; a blank at the end starts an empty word.
split_line() {
  local line=$1 word="" c i
  words_out=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [[ $c == " " ]]; then
      [[ -n $word ]] && words_out+=("$word")
      word=""
    elif [[ $COMP_WORDBREAKS == *"$c"* ]]; then
      [[ -n $word ]] && words_out+=("$word")
      words_out+=("$c")
      word=""
    else
      word+=$c
    fi
  done
  words_out+=("$word")
}

# The replies for a line, sorted; or, for one reply, the line it completes to.
complete_line() {
  local line=$1 words_out
  split_line "$line"
  COMP_WORDS=("${words_out[@]}")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _lumitrail 2>/dev/null
  local current=${COMP_WORDS[COMP_CWORD]}
  if ((${#COMPREPLY[@]} == 1)); then
    echo "${line%"$current"}${COMPREPLY[0]}"
  else
    printf '%s\n' "${COMPREPLY[@]}" | sort | xargs echo
  fi
}

failed=0 passed=0
check() {  # line, what it completes to
  local got
  got=$(complete_line "$1")
  if [[ $got == "$2" ]]; then
    passed=$((passed + 1))
  else
    echo "FAIL: '$1' completes to '$got', expected '$2'"
    failed=$((failed + 1))
  fi
}

# Commands, and help's command.
check "lumitrail re" "render replay"
check "lumitrail xs" "lumitrail xscreensaver-xml"
check "lumitrail help ren" "lumitrail help render"
check "lumitrail he" "lumitrail help"
# Options of each command, run's without a command.
check "lumitrail render --cl" "--clear --clock"
check "lumitrail prefs --r" "lumitrail prefs --records"
check "lumitrail replay --a" "lumitrail replay --at"
check "lumitrail info --v" "lumitrail info --version"
check "lumitrail --fulls" "lumitrail --fullscreen"
check "lumitrail --set shape=stars --fulls" "lumitrail --set shape=stars --fullscreen"
# --set NAME=VALUE, in the words bash makes of it.
check "lumitrail prefs --set sh" "lumitrail prefs --set shape="
check "lumitrail prefs --set s" "shape= size="
check "lumitrail prefs --set colour=au" "lumitrail prefs --set colour=autumn"
check "lumitrail run --set shape=random" "random-per-clear random-per-train"
check "lumitrail render --set=fade=no" "lumitrail render --set=fade=no-fade"
check "lumitrail prefs --set rotate=o" "off on"
# A setting's switch, by its option's name.
check "lumitrail render --shape-size h" "lumitrail render --shape-size huge"
check "lumitrail --colour au" "lumitrail --colour autumn"
check "lumitrail --colour=au" "lumitrail --colour=autumn"
check "lumitrail render --shape r" "random-per-clear random-per-train ribbons"
check "lumitrail --particles " ""
# The command's own values, and files.
check "lumitrail render --size 128" "lumitrail render --size 1280x720"
check "lumitrail render --size=38" "lumitrail render --size=3840x2160"
check "lumitrail render --out b" "lumitrail render --out b.png"
check "lumitrail replay a" "lumitrail replay a.trace"

echo "completion: $passed passed, $failed failed"
((failed == 0))
