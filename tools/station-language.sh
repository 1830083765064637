#!/usr/bin/env bash
# The control's code of the language a station folder is set to: [System]
# Language of its korvane.ini (German when it names none), looked up among the
# names of [LanguageMap] in its korvane.LNG. Prints nothing when no code maps
# to it. The files are Windows-1252 with CR LF; names compare without regard
# to case.
#   tools/station-language.sh DIR
set -euo pipefail
dir=${1:?usage: station-language.sh DIR}
# the station's files by name, whatever the case of their extension
file() { find "$dir" -maxdepth 1 -type f -iname "$1" -print -quit; }
ini=$(file korvane.ini)
map=$(file korvane.lng)
[ -n "$map" ] || exit 0
# the value of a key in a section: the first line of the section that has it
value() {
  LC_ALL=C awk -v section="$2" -v key="$3" '
    { sub(/\r$/, "") }
    /^[ \t]*\[/ { gsub(/^[ \t]*\[|\][ \t]*$/, ""); inside = tolower($0) == tolower(section); next }
    inside && index($0, "=") {
      k = substr($0, 1, index($0, "=") - 1); gsub(/^[ \t]+|[ \t]+$/, "", k)
      if (tolower(k) == tolower(key)) { v = substr($0, index($0, "=") + 1); gsub(/^[ \t]+|[ \t]+$/, "", v); print v; exit }
    }' "$1"
}
language=
[ -n "$ini" ] && language=$(value "$ini" System Language)
language=${language:-Deutsch}
LC_ALL=C awk -v name="$language" '
  { sub(/\r$/, "") }
  /^[ \t]*\[/ { gsub(/^[ \t]*\[|\][ \t]*$/, ""); inside = tolower($0) == "languagemap"; next }
  inside && index($0, "=") {
    k = substr($0, 1, index($0, "=") - 1); gsub(/^[ \t]+|[ \t]+$/, "", k)
    v = substr($0, index($0, "=") + 1); gsub(/^[ \t]+|[ \t]+$/, "", v)
    if (tolower(v) == tolower(name)) { print k; exit }
  }' "$map"
