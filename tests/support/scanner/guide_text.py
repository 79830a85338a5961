"""The text of the guides under docs/ as the tests read it: a section by its
heading, and the code blocks in it. The tests run the commands and settings
a guide shows as they stand there, so that the text and the tests cannot
drift apart."""


def section(path, heading):
    """The section of the Markdown file at `path` whose heading reads
    `heading` (without its # marks), up to the next heading of its level or
    a higher one: its own subsections are part of it. Lines in code blocks
    that begin with # are no headings."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    in_code = False
    level = None
    taken = []
    for line in lines:
        if line.startswith("```"):
            in_code = not in_code
        elif not in_code and line.startswith("#"):
            marks = len(line) - len(line.lstrip("#"))
            if level is not None and marks <= level:
                break
            if level is None and line[marks:].strip() == heading:
                level = marks
                continue
        if level is not None:
            taken.append(line)
    if level is None:
        raise LookupError(f"{path} has no section headed {heading!r}")
    return "\n".join(taken)


def code_blocks(text):
    """The fenced code blocks of `text`, each without its fence lines."""
    return [block.split("\n", 1)[1] for block in text.split("```")[1::2]]
