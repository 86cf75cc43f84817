#!/usr/bin/env bash
# Lints QML with the C++ types the program registers known to the linter.
#
#   qmllint.sh app      <qmllint> <types dump> <source root> <work>
#   qmllint.sh fixtures <qmllint> <types dump> <source root> <work> <fixtures>
#
# Both first lay out the modules in <work> as the engine sees them in its
# resources: <work>/Kavru/<Area>/ holds the area's qmldir (with the type
# descriptions the dump writes from the registrations) and links to the
# area's QML files. `app` then lints every QML file of the application and
# fails on any finding (qmllint_findings.py judges them). `fixtures` lints
# the check's own fixtures and compares each one's findings with its first
# line: `// expect: clean` or `// expect: <text of the finding>`.
set -euo pipefail

mode="$1" qmllint="$2" dump="$3" root="$4" work="$5"

# qmllint's levels, where they differ from its defaults (the findings it
# still reports are then judged by qmllint_findings.py):
#   --deferred-property-id info  an id on a control's deferred part (its
#       background, its content item) makes Qt Quick Controls build that
#       part at once rather than on demand: a matter of start-up time, not
#       a fault in the view.
lint_options=(--deferred-property-id info)

rm -rf "$work"
mkdir -p "$work"
"$dump" "$work"

# module folder in <work> -> source folder, for reading findings back
declare -A source_of
while IFS= read -r qmldir; do
  area="${qmldir%/*}"
  module="$(awk '$1 == "module" { print $2; exit }' "$root/$qmldir")"
  [ -n "$module" ] || { echo "qmllint.sh: $qmldir names no module" >&2; exit 1; }
  folder="${module//.//}"
  mkdir -p "$work/$folder"
  cp "$root/$qmldir" "$work/$folder/qmldir"
  if [ -f "$work/$folder/kavru.qmltypes" ]; then
    printf "typeinfo kavru.qmltypes\ndepends QtQuick\n" >>"$work/$folder/qmldir"
  fi
  shopt -s nullglob
  views=("$root/$area"/*.qml "$root/$area"/*.js)
  shopt -u nullglob
  [ "${#views[@]}" -eq 0 ] || ln -s "${views[@]}" "$work/$folder/"
  source_of["$folder"]="$area"
done < <(cd "$root" && find app -name qmldir | sort)

# A module with C++ types and no QML files has no qmldir in the sources.
for types in "$work"/Kavru/*/kavru.qmltypes; do
  folder="$(dirname "${types#"$work"/}")"
  if [ ! -f "$work/$folder/qmldir" ]; then
    printf "module %s\ntypeinfo kavru.qmltypes\ndepends QtQuick\n" "${folder//\//.}" >"$work/$folder/qmldir"
  fi
done

# Lints the files named (relative to <work>) and prints the findings that
# fail the check (qmllint_findings.py); fails when there is any.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
lint() {
  local pairs=() folder
  for folder in "${!source_of[@]}"; do pairs+=("$folder=${source_of[$folder]}"); done
  rm -f "$work/findings.json"
  (cd "$work" && "$qmllint" --ignore-settings "${lint_options[@]}" -I "$work" --json "$work/findings.json" "$@" \
    >"$work/qmllint.log" 2>&1) || true
  if [ ! -s "$work/findings.json" ]; then
    cat "$work/qmllint.log" >&2
    echo "qmllint.sh: qmllint wrote no findings file" >&2
    return 1
  fi
  python3 "$here/qmllint_findings.py" "$work/findings.json" "$work" "${pairs[@]}"
}

case "$mode" in
  app)
    files=()
    for folder in "${!source_of[@]}"; do
      for file in "$work/$folder"/*.qml; do [ -e "$file" ] && files+=("${file#"$work"/}"); done
    done
    [ "${#files[@]}" -gt 0 ] || { echo "qmllint.sh: no QML files found" >&2; exit 1; }
    # A QML file outside the folders that hold a module would go unchecked.
    while IFS= read -r view; do
      covered=0
      for folder in "${!source_of[@]}"; do [ "${view%/*}" = "${source_of[$folder]}" ] && covered=1; done
      if [ "$covered" -eq 0 ]; then
        echo "qmllint.sh: $view lies in no module folder (a folder with a qmldir); it would not be checked" >&2
        exit 1
      fi
    done < <(cd "$root" && find app -name '*.qml' | sort)
    status=0
    lint "${files[@]}" || status=$?
    if [ "$status" -ne 0 ]; then
      echo "qmllint: the QML above has findings (docs/qml-conventions.md, \"Checking QML before it runs\")" >&2
    fi
    exit "$status"
    ;;
  fixtures)
    # One linter run over every fixture (loading the modules is most of its
    # time), then each fixture's findings against its first line.
    fixtures=("$6"/*.qml)
    output="$(lint "${fixtures[@]}" 2>&1)" || true
    failed=0
    for fixture in "${fixtures[@]}"; do
      expect="$(sed -n '1s|^// expect: ||p' "$fixture")"
      found="$(grep -F -- "$fixture:" <<<"$output" || true)"
      if [ -z "$expect" ]; then
        echo "FAIL $fixture: its first line names no expectation"; failed=1
      elif [ "$expect" = "clean" ]; then
        if [ -n "$found" ]; then
          echo "FAIL $fixture: expected no finding, got:"; echo "$found"; failed=1
        else
          echo "ok   $(basename "$fixture"): clean"
        fi
      elif [ -z "$found" ]; then
        echo "FAIL $fixture: expected to be rejected with \"$expect\", but it passed"; failed=1
      elif ! grep -qF -- "$expect" <<<"$found"; then
        echo "FAIL $fixture: rejected, but without \"$expect\":"; echo "$found"; failed=1
      else
        echo "ok   $(basename "$fixture"): $expect"
      fi
    done
    exit "$failed"
    ;;
  *)
    echo "qmllint.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
