#!/usr/bin/env bash
# Counts the variables of static storage that a program keeps outside its
# run record: every object in a writable data section (.data, .bss and
# their thread-local forms) of the compiled sources of each named folder,
# its tests left out. Constants (const, constexpr, tables of pointers to
# constants) sit in read-only sections and are not counted; guard variables
# of function-local statics and the sanitizers' own symbols are not counted.
# Statics inside functions are counted apart from the file-scope variables.
#
#   bash tools/count_globals.sh [-v] [--build DIR] FOLDER...
#
# DIR is a build directory with the folders' objects (default build-test,
# the test preset, whose objects are machine code; the release build
# optimises the assembler across files, and its objects hold none). Prints
# one line per folder, "folder: N file-scope, M in functions"; with -v
# also each variable, "  file: name".
{
set -euo pipefail
. "$(dirname "$0")/folder_objects.sh"
for folder in "$@"; do
  folder=${folder%/}
  objects=$(qz_folder_objects "$folder")
  list=$(printf '%s\n' "$objects" |
    while read -r o; do
      objdump -t "$o" | awk -v f="$(basename "${o%.o}")" '
        $3 == "O" && ($4 ~ /^\.(bss|data|tbss|tdata)(\.|$)/) && $4 !~ /^\.data\.rel\.ro/ {
          n = $NF
          if (n ~ /^_ZGV/ || n ~ /^DW\.ref\./ || n ~ /^__odr_asan/) next   # guard variables, exception-table references, sanitizer marks
          print f ": " n
        }'
    done)
  # "(anonymous namespace)::" stands as "~::" while the lists are split.
  list=$(printf '%s\n' "$list" | c++filt | sed '/^$/d; s/(anonymous namespace)::/~::/g')
  # A static inside a function shows as "function(...)::name".
  inside='^[^:]*: .*\)( const)?::[^)]*$'
  local_list=$(printf '%s\n' "$list" | grep -E "$inside" | sed 's/~::/(anonymous namespace)::/g' || true)
  file_list=$(printf '%s\n' "$list" | grep -vE "$inside" | sed 's/~::/(anonymous namespace)::/g' || true)
  n_local=$(printf '%s' "$local_list" | grep -c . || true)
  n_file=$(printf '%s' "$file_list" | grep -c . || true)
  echo "$folder: $n_file file-scope, $n_local in functions"
  if [ $verbose = 1 ]; then
    [ -z "$file_list" ] || printf '%s\n' "$file_list" | sed 's/^/  /'
    [ -z "$local_list" ] || printf '%s\n' "$local_list" | sed 's/^/  (in a function) /'
  fi
done
exit
}
