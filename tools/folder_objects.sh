# The part that tools/count_globals.sh and tools/call_circles.sh share,
# sourced by both: their options (-v, --build DIR; the folders remain as
# the arguments) and the objects of a folder's compiled sources.
verbose=0
build=build-test
while [ $# -gt 0 ]; do
  case $1 in
    -v) verbose=1; shift ;;
    --build) build=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { sed -n '10p' "$0" >&2; exit 2; }
cd "$(dirname "$0")/.."

# The objects of FOLDER and the folders under it, its tests left out, one
# path per line, sorted; stops the script when the build has none.
qz_folder_objects() {
  local folder=$1
  [ -d "$build/$folder" ] || { echo "$folder: no objects under $build/$folder" >&2; exit 2; }
  find "$build/$folder" -name '*.o' -path '*/CMakeFiles/*' -not -path '*/tests/*' -not -path '*/_CMake*' | sort
}
