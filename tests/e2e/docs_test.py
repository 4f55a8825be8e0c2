#!/usr/bin/env python3
"""The user's pages as a reader meets them: every relative link of README.md and the guides
under docs/ leads to a file (and a heading, where it names one), the README stays a front door
of at most 300 lines and says what each group of scripts/install-deps.sh installs, and the
alert rules the monitoring guide shows are the ones shipped."""
import pathlib
import re
import subprocess
import sys

source = pathlib.Path(sys.argv[1]).resolve()
pages = [source / "README.md"] + sorted((source / "docs").glob("*.md"))
failures = []

LINK = re.compile(r"\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.S | re.M)


def anchors_of(page):
    """The ids GitHub gives a page's headings."""
    ids = set()
    for line in FENCE.sub("", page.read_text(encoding="utf-8")).splitlines():
        heading = re.match(r"#+\s+(.*)", line)
        if heading:
            text = heading.group(1).strip().lower()
            text = re.sub(r"[^\w\- ]", "", text)
            ids.add(text.replace(" ", "-"))
    return ids


for page in pages:
    text = FENCE.sub("", page.read_text(encoding="utf-8"))
    for target in LINK.findall(text):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        linked = (page.parent / path).resolve() if path else page
        where = f"{page.relative_to(source)}: {target}"
        if not linked.exists():
            failures.append(f"{where}: no such file")
        elif anchor and anchor not in anchors_of(linked):
            failures.append(f"{where}: no such heading")

readme_lines = len((source / "README.md").read_text(encoding="utf-8").splitlines())
if readme_lines > 300:
    failures.append(f"README.md has {readme_lines} lines, more than 300")

usage = subprocess.run([str(source / "scripts" / "install-deps.sh"), "--help"], check=True,
                       capture_output=True, text=True).stdout
readme = (source / "README.md").read_text(encoding="utf-8")
for group in re.search(r"^groups: ([^(]*)", usage, re.M).group(1).split():
    if not re.search(rf"^\| `{group}` \|", readme, re.M):
        failures.append(f"README.md: no row for the install-deps group {group}")

guide = (source / "docs" / "monitoring.md").read_text(encoding="utf-8")
shown = re.search(r"^```yaml\n(.*?)^```", guide, re.S | re.M)
shipped = (source / "resources" / "prometheus" / "quorvane-alerts.yml").read_text(encoding="utf-8")
shipped_rules = shipped[shipped.index("groups:"):]
if not shown or shown.group(1) != shipped_rules:
    failures.append("docs/monitoring.md does not show resources/prometheus/quorvane-alerts.yml")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
