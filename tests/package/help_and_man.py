#!/usr/bin/env python3
"""tarvix-scan --help and the man page tarvix-scan(1) name the same options.

    help_and_man.py TARVIX_SCAN MAN_PAGE

Each option is compared as the group of names it has (-l with --log), from
the "Options:" part of --help and from the OPTIONS section of the page as
man renders it.
"""
import os
import re
import subprocess
import sys

NAME = re.compile(r"^--?[A-Za-z0-9][A-Za-z0-9-]*$")


def help_options(program):
    text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
    options, inside = set(), False
    for line in text.splitlines():
        if re.match(r"^\S.*:$", line):  # a part's title: "Options:", "Positionals:"
            inside = line == "Options:"
            continue
        if inside and re.match(r"^\s+-", line):
            names = line.split()[0].split(",")
            if not all(NAME.match(n) for n in names):
                sys.exit(f"cannot read the --help line {line!r}")
            options.add(tuple(sorted(names)))
    return options


def man_options(page):
    env = dict(os.environ, LC_ALL="C", MANWIDTH="200", MAN_KEEP_FORMATTING="")
    text = subprocess.run(["man", "-l", "-P", "cat", page], capture_output=True, text=True, check=True,
                          env=env).stdout
    text = re.sub(r".\x08", "", text)  # overstrikes: bold and underline
    options, inside = set(), False
    for line in text.splitlines():
        if re.match(r"^[A-Z]", line):  # a section's title
            inside = line.strip() == "OPTIONS"
            continue
        # An option's heading is indented like a paragraph; its text is
        # indented further.
        heading = re.match(r"^ {7}(-\S.*)$", line)
        if inside and heading:
            names = [word.rstrip(",") for word in heading.group(1).split() if word.startswith("-")]
            if not names or not all(NAME.match(n) for n in names):
                sys.exit(f"cannot read the man page's line {line!r}")
            options.add(tuple(sorted(names)))
    return options


def main():
    program, page = sys.argv[1:3]
    in_help = help_options(program)
    in_man = man_options(page)
    if not in_help or not in_man:
        sys.exit(f"no options read: --help {sorted(in_help)}, man page {sorted(in_man)}")
    status = 0
    for names in sorted(in_help - in_man):
        print(f"in --help but not in the man page: {', '.join(names)}")
        status = 1
    for names in sorted(in_man - in_help):
        print(f"in the man page but not in --help: {', '.join(names)}")
        status = 1
    if status == 0:
        print(f"the same {len(in_help)} options: " + "; ".join(", ".join(n) for n in sorted(in_help)))
    return status


if __name__ == "__main__":
    sys.exit(main())
