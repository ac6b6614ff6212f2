#!/usr/bin/env bash
# The README stays whole as branches are merged into it: every table is one
# block of rows (a paragraph that lands inside a table cuts it in two, and
# the rows after it are no longer a table), no paragraph appears twice, and
# every VANTOREL_* setting the PC's host side reads has its row in the
# settings table of "The emulated PC".
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=${VANTOREL_SOURCE:-$(cd "$here/../.." && pwd)}

python3 - "$source_dir" <<'PY'
import pathlib, re, sys

source = pathlib.Path(sys.argv[1])
lines = (source / "README.md").read_text().split("\n")
problems = []

# Outside fenced blocks only: a code sample may hold anything.
prose, fenced = [], False
for number, line in enumerate(lines, 1):
    if line.startswith("```"):
        fenced = not fenced
        prose.append((number, ""))
        continue
    prose.append((number, "" if fenced else line))

for (number, line), (_, after) in zip(prose, prose[1:]):
    if line.startswith("|") and after.strip() and not after.startswith("|"):
        problems.append("line %d: a table is cut by a line that is not a row: %r" % (number + 1, after[:60]))

paragraphs, block, start = {}, [], 0
for number, line in prose + [(len(lines) + 1, "")]:
    if line.strip():
        if not block:
            start = number
        block.append(line)
        continue
    # A table's rows are not prose; a paragraph glued to a table still is.
    text = " ".join(line for line in block if not line.startswith("|"))
    block = []
    if len(text) < 80:
        continue
    if text in paragraphs:
        problems.append("lines %d and %d: the same paragraph twice: %r" % (paragraphs[text], start, text[:60]))
    else:
        paragraphs[text] = start

# The settings table: its rows from the header to the first line that is no row.
header = next(i for i, line in enumerate(lines) if line.startswith("| variable | what it sets |"))
named = set()
for line in lines[header:]:
    if not line.startswith("|"):
        break
    first_cell = line.split("|")[1]
    named.update(re.findall(r"VANTOREL_[A-Z0-9_]+", first_cell))
read = set()
for path in (source / "platform" / "host").rglob("*.cpp"):
    read.update(re.findall(r'"(VANTOREL_[A-Z0-9_]+)', path.read_text()))
for name in sorted(read):
    # The page alert's command gets these; the launcher hands over the report.
    if name.startswith("VANTOREL_PAGE_"):
        continue
    if not any(row.startswith(name) for row in named):
        problems.append("%s: read by the PC's host side, no row in the settings table" % name)

if problems:
    sys.exit("\n".join("FAIL: README: " + p for p in problems))
print("readme_structure: ok (%d settings, %d paragraphs)" % (len(read), len(paragraphs)))
PY
