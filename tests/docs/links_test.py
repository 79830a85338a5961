#!/usr/bin/env python3
"""Every relative link of the README and of the guides under docs/ leads to a
file that exists, and every #anchor to a heading of the file it names (as
GitHub makes a heading's anchor). Links in code are no links; links to other
sites are not followed.

First the checker itself, on a table of small documents with the fault each
must find; then the project's documents.

    links_test.py SOURCE_DIR
"""
import glob
import os
import re
import sys
import tempfile

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")


def prose(text):
    """The text outside fenced code blocks and inline code."""
    outside = text.split("```")[0::2]
    return "\n".join(re.sub(r"`[^`\n]*`", "", part) for part in outside)


def anchor(heading):
    """The anchor GitHub gives a heading: lowercase, its punctuation dropped
    (backticks, colons, dots...), spaces made hyphens."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    found = set()
    for line in "\n".join(text.split("```")[0::2]).splitlines():
        heading = re.match(r"#{1,6} (.*)", line)
        if heading:
            base = anchor(heading.group(1))
            name, n = base, 0
            while name in found:  # a heading met again gets -1, -2, ...
                n += 1
                name = f"{base}-{n}"
            found.add(name)
    return found


def broken_links(path):
    """Each link of the document at `path` that leads nowhere, with why."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    broken = []
    for target in LINK.findall(prose(text)):
        if re.match(r"[a-z]+:", target):
            continue  # https:, mailto:: another site's
        file, _, fragment = target.partition("#")
        where = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
        if not os.path.exists(where):
            broken.append(f"{target}: no file {where}")
        elif fragment and (not where.endswith(".md") or fragment not in anchors(where)):
            broken.append(f"{target}: no heading with the anchor #{fragment} in {where}")
    return broken


# (what, the document's text, the other file beside it, how many broken links)
CASES = [
    ("a link to a file that is there", "[b](b.md)", "# B\n", 0),
    ("a link to a file that is not", "[c](c.md)", "# B\n", 1),
    ("an anchor of a heading with code and a colon",
     "[b](b.md#in-the-smtp-dialogue-the-milter)", "## In the SMTP dialogue: the milter\n", 0),
    ("an anchor of a heading that is not there", "[b](b.md#as-a-service)", "## As a servant\n", 1),
    ("an anchor of a heading with an option in code",
     "[b](b.md#filters-that-call-tarvix-scan---stdin)", "## Filters that call `tarvix-scan --stdin`\n", 0),
    ("the second heading of one name", "[b](b.md#limits-1)", "## Limits\n## Limits\n", 0),
    ("a heading inside a code block is none", "[b](b.md#not-a-heading)", "```\n# not a heading\n```\n", 1),
    ("an anchor in the same document", "# Here\n[h](#here) [t](#there)", "", 1),
    ("a picture that is not there", "![p](missing.png)", "", 1),
    ("a link shown as code is no link", "`[x](x.md)`\n```\n[y](y.md)\n```", "", 0),
    ("another site's page is not followed", "[w](https://example.org/x.md)", "", 0),
    ("a folder up and back", "[b](../d/b.md)", "# B\n", 0),
]


def check_the_checker():
    failures = []
    for what, text, other, expected in CASES:
        with tempfile.TemporaryDirectory() as root:
            os.mkdir(os.path.join(root, "d"))
            with open(os.path.join(root, "d", "a.md"), "w", encoding="utf-8") as f:
                f.write(text)
            with open(os.path.join(root, "d", "b.md"), "w", encoding="utf-8") as f:
                f.write(other)
            found = broken_links(os.path.join(root, "d", "a.md"))
        ok = len(found) == expected
        print(("ok   " if ok else "FAIL ") + f"the checker: {what}: {found}")
        failures += [] if ok else [what]
    return failures


def main():
    source = os.path.abspath(sys.argv[1])
    failures = check_the_checker()
    documents = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    for document in documents:
        broken = broken_links(document)
        print(("ok   " if not broken else "FAIL ") + os.path.relpath(document, source) + ": "
              + ("every link leads somewhere" if not broken else "; ".join(broken)))
        failures += broken
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
