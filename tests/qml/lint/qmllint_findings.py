#!/usr/bin/env python3
"""Reads qmllint's findings (its --json file) and prints those that fail the
QML check, naming the source files rather than their links in the lint
folder. Exits 1 when any finding is left.

    qmllint_findings.py <findings.json> <lint folder> [<module folder>=<source folder> ...]

qmllint's own levels decide what is a finding, with the allowances below,
which its levels cannot express without switching off a whole family of
checks (docs/qml-conventions.md, "Reading the findings"). Each names what it
lets through and why; everything else qmllint warns about fails the check.
"""

import json
import re
import sys

DELEGATE_NAMES = {"modelData", "index", "model"}
ID_DECLARATION = re.compile(r"\bid\s*:\s*([A-Za-z_]\w*)")
NAME = re.compile(r"[A-Za-z_$][\w$]*")


# Types the linter gives values it knows only as "some object": Loader.item,
# an item's parent, Repeater.itemAt(), Qt.inputMethod, an invokable declared
# to return QObject*; and JavaScript arrays made in a view (qmllint 6.4
# types `[]` as void* and `[{...}]` as QVariantList, neither with `push`).
UNTYPED_OBJECTS = {"QObject", "QQuickItem", "void*", "QVariantList"}

ALLOWANCES = [
    # A member of a value the linter knows only as some object: the view
    # reaches into the object a Loader or Repeater made, or its parent. A
    # member of any of our types (facades, text tables, services) or of a
    # specific Qt type is still checked.
    (re.compile(r'^Property "[^"]+" not found on type "([^"]+)"$'),
     lambda match, name: match.group(1) in UNTYPED_OBJECTS),
    # Such a value bound to a typed property: the engine checks the object's
    # real type when it assigns it.
    (re.compile(r"^Cannot assign binding of type QObject to \S+$"), lambda match, name: True),
    # A list property bound to another list property (qmllint 6.4 calls the
    # same kind of list by two names).
    (re.compile(r"^Cannot assign binding of type QQmlListProperty<[^>]+> to QList<[^>]+>$"), lambda match, name: True),
    # Calling a function a view was handed in a `var` property (the actions
    # of rows, menus and sheets).
    (re.compile(r'^Property "[^"]+" is a variant property\. It may or may not be a method\.'),
     lambda match, name: True),
    # Qt.callLater is a method; QtQml's own description lists it as a
    # property.
    (re.compile(r'^Property "callLater" is a QJSValue property\.'), lambda match, name: True),
    # An unqualified name inside a nested component (a delegate, a Component
    # a Loader makes) that is an id of the same file: our components are made
    # in the context of the file that declares them, where the engine finds
    # its ids (qmllint 6.4 warns on every such use, since a component could be
    # made elsewhere). Or one of the names a view gives its delegates. Any
    # other unqualified name (a misspelt id, a name no import brings) stays a
    # finding.
    (re.compile(r"^Unqualified access$"), lambda match, name: name is not None and name.allowed),
]


class UnqualifiedName:
    def __init__(self, finding, lines, ids):
        line = lines[finding["line"] - 1] if 0 < finding["line"] <= len(lines) else ""
        match = NAME.match(line, finding["column"] - 1)
        self.allowed = bool(match) and (match.group(0) in ids or match.group(0) in DELEGATE_NAMES)


def allowed(finding, lines, ids):
    message = finding.get("message", "")
    name = UnqualifiedName(finding, lines, ids) if "line" in finding else None
    for pattern, accepts in ALLOWANCES:
        match = pattern.match(message)
        if match and accepts(match, name):
            return True
    return False


def main():
    findings_file, lint_folder = sys.argv[1], sys.argv[2].rstrip("/") + "/"
    sources = dict(pair.split("=", 1) for pair in sys.argv[3:])
    report = json.load(open(findings_file, encoding="utf-8"))

    def source_name(path):
        relative = path[len(lint_folder):] if path.startswith(lint_folder) else path
        for folder, source in sources.items():
            if relative.startswith(folder + "/"):
                return source + relative[len(folder):]
        return relative

    left = 0
    for checked in report.get("files", []):
        path = checked["filename"]
        try:
            with open(path, encoding="utf-8") as text:
                lines = text.read().split("\n")
        except OSError:
            lines = []
        ids = set(ID_DECLARATION.findall("\n".join(lines)))
        if not checked.get("success", True) and not checked.get("warnings"):
            print(f"{source_name(path)}: qmllint could not read the file")
            left += 1
        for finding in checked.get("warnings", []):
            if finding.get("type") not in ("warning", "critical") or allowed(finding, lines, ids):
                continue
            where = source_name(path)
            if "line" in finding:
                where += f":{finding['line']}:{finding['column']}"
            print(f"{where}: {finding['message']}")
            if "line" in finding and finding["line"] <= len(lines):
                print("    " + lines[finding["line"] - 1].strip())
            left += 1
    if left:
        print(f"{left} QML findings")
    return 1 if left else 0


if __name__ == "__main__":
    sys.exit(main())
