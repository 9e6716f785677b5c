#!/usr/bin/env python3
"""Writes the icon table (kIcons in app/ui/icons.cpp) from the codepoint list of Debian's
fonts-material-design-icons-iconfont, keeping only the icons the program names.

An icon is named when a string literal in a C++ source or header under app/ is exactly the
name of an icon in the list: QStringLiteral("volume_up"), u"done_all", "check". Comments do
not count, nor the table itself, so a name dropped from the code leaves the table on the next
run. A literal that happens to be an icon name ("delete" as a word) only adds a row; an icon
name the code builds at run time would be missed, so such names must appear as literals.

Usage: scripts/gen-icons.py [--check] [--codepoints FILE] [--root DIR]
  --check  write nothing; exit 1, naming the icons that differ, when the table is not what
           this script would write (needs: apt-get install fonts-material-design-icons-iconfont)
  --root   the tree to read and write instead of this checkout (the test's fixture)
"""
import argparse
import re
import sys
from pathlib import Path

TABLE = "app/ui/icons.cpp"
CODEPOINTS = Path("/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss")
BEGIN = "// gen-icons: begin\n"
END = "// gen-icons: end\n"
COLUMNS = 120
INDENT = "    "


def read_codepoints(path):
    """The package's map of icon name to codepoint, from its scss variables."""
    icons = {}
    for m in re.finditer(r'^\s*"([a-z0-9_]+)":\s*([0-9a-f]+),?\s*$', path.read_text(), re.M):
        icons[m.group(1)] = int(m.group(2), 16)
    if not icons:
        sys.exit(f"gen-icons: no codepoints found in {path}")
    return icons


STRING_PREFIX = re.compile(r"(?:u8|u|U|L)?R?$")


def literals(text):
    """The contents of the string literals of a C++ source, comments and character literals
    skipped. Escapes are left as written: an icon name never holds one."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
        elif c.isalpha() or c == "_":
            j = i
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            word = text[i:j]
            if j < n and text[j] in "\"'" and STRING_PREFIX.match(word):
                if word.endswith("R") and text[j] == '"':
                    # R"delim( ... )delim"
                    open_paren = text.index("(", j)
                    close = ")" + text[j + 1 : open_paren] + '"'
                    k = text.index(close, open_paren)
                    out.append(text[open_paren + 1 : k])
                    i = k + len(close)
                else:
                    i = j  # the quote is read next, the prefix dropped
            else:
                i = j
        elif c.isdigit():
            # A number, with its digit separators (1'000) that are no character literal.
            m = re.compile(r"[0-9.](?:'?[0-9A-Za-z_.]|[eEpP][+-])*").match(text, i)
            i = m.end()
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            if c == '"':
                out.append(text[i + 1 : j])
            i = j + 1
        else:
            i += 1
    return out


def split_table(text):
    """The text before, inside and after the generated region of icons.cpp."""
    b, e = text.find(BEGIN), text.find(END)
    if b < 0 or e < b:
        sys.exit(f"gen-icons: {TABLE} has no '{BEGIN.strip()}' ... '{END.strip()}' region")
    b += len(BEGIN)
    return text[:b], text[b:e], text[e:]


def used_names(root, icons):
    """Every icon name that a string literal under app/ spells, and where each is first seen."""
    seen = {}
    for path in sorted(root.glob("app/**/*")):
        if path.suffix not in (".cpp", ".h") or not path.is_file():
            continue
        rel = path.relative_to(root).as_posix()
        text = path.read_text(encoding="utf-8")
        if rel == TABLE:
            before, _, after = split_table(text)
            text = before + after
        for s in literals(text):
            if s in icons and s not in seen:
                seen[s] = rel
    return seen


def render(names, icons):
    entries = [f'{{"{name}", 0x{icons[name]:04x}}},' for name in sorted(names)]
    lines, line = [], ""
    for e in entries:
        if line and len(INDENT) + len(line) + 1 + len(e) > COLUMNS:
            lines.append(INDENT + line)
            line = e
        else:
            line = f"{line} {e}" if line else e
    if line:
        lines.append(INDENT + line)
    return "const Entry kIcons[] = {\n" + "".join(l + "\n" for l in lines) + "};\n"


def table_names(region):
    return dict((m.group(1), int(m.group(2), 16)) for m in re.finditer(r'\{"([^"]+)", 0x([0-9a-fA-F]+)\}', region))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--check", action="store_true", help="exit 1 when icons.cpp differs; write nothing")
    ap.add_argument("--codepoints", type=Path, default=CODEPOINTS, help="the package's _variables.scss")
    ap.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent, help="the source tree")
    args = ap.parse_args()
    if not args.codepoints.is_file():
        sys.exit(f"gen-icons: {args.codepoints} not found (apt-get install fonts-material-design-icons-iconfont)")

    icons = read_codepoints(args.codepoints)
    used = used_names(args.root, icons)
    table = args.root / TABLE
    before, region, after = split_table(table.read_text(encoding="utf-8"))
    wanted = render(used, icons)
    rel = TABLE

    if not args.check:
        if region != wanted:
            table.write_text(before + wanted + after, encoding="utf-8")
        print(f"gen-icons: {rel}: {len(used)} icons")
        return 0

    if region == wanted:
        print(f"gen-icons: {rel} is up to date ({len(used)} icons)")
        return 0
    have = table_names(region)
    problems = []
    for name in sorted(set(used) - set(have)):
        problems.append(f"  missing {name} (named in {used[name]})")
    for name in sorted(set(have) - set(used)):
        problems.append(f"  extra {name} (no literal under app/ names it)")
    for name in sorted(set(have) & set(used)):
        if have[name] != icons[name]:
            problems.append(f"  {name} is 0x{have[name]:04x}, the font has 0x{icons[name]:04x}")
    if not problems:
        problems.append("  same icons, but not laid out as the script writes them")
    print(f"gen-icons: {rel}: the icon table is not what scripts/gen-icons.py writes:", file=sys.stderr)
    print("\n".join(problems), file=sys.stderr)
    print("  run scripts/gen-icons.py to rewrite it", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
