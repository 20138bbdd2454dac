#!/usr/bin/env bash
# Include-layer check: reads the `#include "..."` lines of every source below the library
# folders and fails, naming file, line and rule, on an include that runs against the layer
# order written down in README.md (libraries) and engine/README.md (the engine's folders).
#
#   tools/check_layers.sh [ROOT]     (ROOT: the source tree, default: this script's tree)
#
# tests/ and bench/ are not checked: they include whatever the targets they link provide.
set -euo pipefail

root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"

folders=()
for d in engine core net content world ui platform app tools; do
  [[ -d "$d" ]] && folders+=("$d")
done
if [[ ${#folders[@]} -eq 0 ]]; then
  echo "check_layers: no library folders under $root" >&2
  exit 2
fi

mapfile -t files < <(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \
  -o -name '*.cc' -o -name '*.c' \) | LC_ALL=C sort)

awk '
BEGIN {
  # Libraries, lowest first; each may include itself and what it is given here.
  lower = "engine engine_lua_pb engine_lua"
  allow["engine"] = ""
  allow["engine_lua_pb"] = ""
  allow["engine_lua"] = "engine engine_lua_pb"
  allow["core"] = lower
  allow["net"] = lower " core"
  allow["content"] = lower " core"
  allow["world"] = lower " core net content"
  allow["ui"] = lower " core net content"
  allow["platform"] = lower " core net content"
  allow["tools"] = lower " core net content world ui platform"
  allow["app"] = lower " core net content world ui platform tools"
  order = "engine <- engine_lua <- core <- net, content <- world, ui, platform <- app"

  # The engine library folder by folder: a folder includes the base, itself and folders of a
  # lower level; folders of one level are siblings.
  level["base"] = 0
  split("audio http nav physics render scene tween video", one, " ")
  for (i in one) level[one[i]] = 1
  level["anim"] = 2
  level["ui"] = 3
  level["picture"] = 4
  engineOrder = "base <- audio, http, nav, physics, render, scene, tween, video <- anim <- ui <- picture"
  bad = 0
}

function normalize(p,    n, parts, out, i, k) {
  n = split(p, parts, "/")
  k = 0
  for (i = 1; i <= n; i++) {
    if (parts[i] == "" || parts[i] == ".") continue
    if (parts[i] == "..") { if (k > 0) k--; continue }
    out[++k] = parts[i]
  }
  p = ""
  for (i = 1; i <= k; i++) p = p (i > 1 ? "/" : "") out[i]
  return p
}

# The library a project path belongs to ("" outside the library folders).
function library(p) {
  if (p ~ /^engine\/lua\/pb\//) return "engine_lua_pb"
  if (p ~ /^engine\/lua\//) return "engine_lua"
  if (p ~ /^(engine|core|net|content|world|ui|platform|app|tools)\//) { sub(/\/.*/, "", p); return p }
  return ""
}

# The engine folder of a path of the engine library: "base" for files at its top.
function enginePart(p) {
  sub(/^engine\//, "", p)
  if (p !~ /\//) return "base"
  sub(/\/.*/, "", p)
  return p
}

function has(list, word) { return (" " list " ") ~ (" " word " ") }

function report(msg) {
  printf "%s:%d: #include \"%s\": %s\n", FILENAME, FNR, target, msg
  bad++
}

/^[ \t]*#[ \t]*include[ \t]*"/ {
  target = $0
  sub(/^[^"]*"/, "", target)
  sub(/".*/, "", target)
  path = target
  if (library(path) == "") {
    # Relative to the including file (a plain name, "./x" or "../x").
    dir = FILENAME
    sub(/[^\/]*$/, "", dir)
    path = normalize(dir path)
  } else {
    path = normalize(path)
  }
  from = library(FILENAME)
  to = library(path)
  if (to == "" || from == "") next
  if (from != to && !has(allow[from], to)) {
    report(from " may not include " to "; " from " includes only " \
           (allow[from] == "" ? "itself" : allow[from]) " (library order: " order ")")
    next
  }
  if (from == "engine" && to == "engine") {
    a = enginePart(FILENAME)
    b = enginePart(path)
    if (!(a in level)) { report("engine/" a " is not in the engine layer order (" engineOrder ")"); next }
    if (!(b in level)) { report("engine/" b " is not in the engine layer order (" engineOrder ")"); next }
    if (a == b || level[b] < level[a]) next
    where = (a == "base" ? "the engine base" : "engine/" a)
    report(where " may not include engine/" b "; an engine folder includes only the base, " \
           "itself and folders of a lower level (engine order: " engineOrder ")")
  }
}

END {
  if (bad > 0) {
    printf "include layers: %d include(s) against the layer order\n", bad
    exit 1
  }
}
' "${files[@]}"
echo "include layers: ${#files[@]} files follow the layer order"
