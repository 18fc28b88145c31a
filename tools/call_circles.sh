#!/usr/bin/env bash
# Finds the circles of calls between the source files of a folder: every
# object's undefined symbols that another object of the folder defines give
# an edge from the one file to the other (a call, or a use of its data), and
# the strongly connected components of more than one file are the circles.
# Functions defined in headers (weak symbols, defined in every user) give no
# edge. The objects are the compiled sources of the folder and of the folders
# under it, its tests left out.
#
#   bash tools/call_circles.sh [-v] [--build DIR] FOLDER...
#
# DIR is a build directory with the folders' objects (default build-test;
# nm reads the release build's link-time objects too). Prints per folder the
# number of files and the sizes of its components, then each component's
# files; with -v also each edge inside a component, "from -> to: symbols".
{
set -euo pipefail
. "$(dirname "$0")/folder_objects.sh"
for folder in "$@"; do
  folder=${folder%/}
  objects=$(qz_folder_objects "$folder")
  printf '%s\n' "$objects" |
    while read -r o; do
      f=${o#"$build/"}; f=${f%.o}; f=${f/CMakeFiles\/*.dir\//}
      # "file D symbol" for strong definitions, "file U symbol" for references
      nm -g "$o" | awk -v f="$f" '
        $1 == "U" { print f, "U", $2; next }
        NF == 3 && $2 ~ /^[TDBRG]$/ { print f, "D", $3 }
        NF == 2 { print f, "N", "-" }'
      echo "$f N -"
    done |
    python3 -c '
import sys, subprocess, collections
folder, verbose = sys.argv[1], sys.argv[2] == "1"
files, owner, refs = [], {}, collections.defaultdict(set)
for line in sys.stdin:
    f, kind, sym = line.split()
    if f not in files: files.append(f)
    if kind == "D": owner[sym] = f
    elif kind == "U": refs[f].add(sym)
edges = collections.defaultdict(lambda: collections.defaultdict(set))
for f in files:
    for s in refs[f]:
        g = owner.get(s)
        if g and g != f: edges[f][g].add(s)
# Tarjan: strongly connected components
index, low, stack, on, comps = {}, {}, [], set(), []
def visit(v):
    work = [(v, iter(sorted(edges[v])))]
    index[v] = low[v] = len(index); stack.append(v); on.add(v)
    while work:
        u, it = work[-1]
        w = next(it, None)
        if w is not None:
            if w not in index:
                index[w] = low[w] = len(index); stack.append(w); on.add(w)
                work.append((w, iter(sorted(edges[w]))))
            elif w in on: low[u] = min(low[u], index[w])
            continue
        work.pop()
        if work: low[work[-1][0]] = min(low[work[-1][0]], low[u])
        if low[u] == index[u]:
            c = []
            while True:
                w = stack.pop(); on.discard(w); c.append(w)
                if w == u: break
            if len(c) > 1: comps.append(sorted(c))
for v in files:
    if v not in index: visit(v)
comps.sort(key=lambda c: (-len(c), c))
def short(f): return f[len(folder) + 1:] if f.startswith(folder + "/") else f
print("%s: %d files, components %s" % (folder, len(files),
      " ".join(str(len(c)) for c in comps) or "none"))
for c in comps:
    print("  " + " ".join(short(f) for f in c))
    if not verbose: continue
    inside = set(c)
    for f in c:
        for g in sorted(edges[f]):
            if g not in inside: continue
            names = sorted(edges[f][g])
            dem = subprocess.run(["c++filt"], input="\n".join(names), text=True,
                                 capture_output=True).stdout.split("\n")
            dem = [d.split("(")[0] for d in dem if d]
            print("    %s -> %s: %s" % (short(f), short(g), ", ".join(dem)))
' "$folder" "$verbose"
done
exit
}
