#!/usr/bin/env python3
"""Draws a screen dump of the door as an SVG picture, in the PC's own colours.

    tools/screen-svg/screen_svg.py DUMP [OUTPUT.svg] [--title TEXT]

DUMP is what TARVANCE_SCREEN_DUMP=DUMP writes when the door ends: one line per screen row,
every cell as its glyph; DUMP.attr holds the same rows with each cell's PC attribute as two
hex digits (foreground in bits 0 to 3, background in bits 4 to 6, blink in bit 7). The picture
goes to OUTPUT.svg, or to standard output.

Implementation details: each row is drawn as runs: one rectangle for each run of cells that
share a background, one text element for each run of glyphs that share a foreground (its
textLength holds it to the cells it covers, whatever the viewer's monospace font), and the
block and shade characters of the window frames as rectangles of their own, so the frames
join up as they do on the PC's screen.
"""

import argparse
import sys
from xml.sax.saxutils import escape

# The 16 colours of the PC's text modes (CGA and VGA), as RGB.
PALETTE = (
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
)
CELL_WIDTH = 10
CELL_HEIGHT = 20
FONT_SIZE = 16
BASELINE = 15  # from the top of the cell

# Block characters as the part of the cell they fill: (left, top, width, height) in cells.
BLOCKS = {
    "\u2588": (0, 0, 1, 1),      # full block
    "\u2580": (0, 0, 1, 0.5),    # upper half
    "\u2584": (0, 0.5, 1, 0.5),  # lower half
    "\u258C": (0, 0, 0.5, 1),    # left half
    "\u2590": (0.5, 0, 0.5, 1),  # right half
}
# Shades as the share of the cell in the foreground colour.
SHADES = {"\u2591": 0.25, "\u2592": 0.5, "\u2593": 0.75}


class DumpError(Exception):
    pass


def read_dump(path):
    """The screen as rows of (glyph, attribute) cells."""
    def rows_of(name, **kwargs):
        try:
            with open(name, newline="\n", **kwargs) as f:
                text = f.read()
        except OSError as e:
            raise DumpError(f"cannot read {name}: {e.strerror}") from e
        rows = text.split("\n")
        if rows and rows[-1] == "":
            rows.pop()
        return rows

    glyph_rows = rows_of(path, encoding="utf-8")
    attribute_rows = rows_of(path + ".attr", encoding="ascii")
    if len(glyph_rows) != len(attribute_rows):
        raise DumpError(f"{path} has {len(glyph_rows)} rows, {path}.attr {len(attribute_rows)}")
    screen = []
    for number, (glyphs, attributes) in enumerate(zip(glyph_rows, attribute_rows), start=1):
        if len(attributes) != 2 * len(glyphs):
            raise DumpError(f"row {number}: {len(glyphs)} cells but "
                            f"{len(attributes) / 2:g} attributes")
        try:
            values = [int(attributes[i:i + 2], 16) for i in range(0, len(attributes), 2)]
        except ValueError as e:
            raise DumpError(f"{path}.attr, row {number}: not hex digits") from e
        screen.append(list(zip(glyphs, values)))
    if not screen or any(len(row) != len(screen[0]) for row in screen):
        raise DumpError(f"{path}: the rows are not all of one width")
    return screen


def foreground(attribute):
    return PALETTE[attribute & 0x0F]


def background(attribute):
    return PALETTE[attribute >> 4 & 0x07]


def runs(row, key):
    """(first column, cells) for each run of cells whose key is the same and not None."""
    start = 0
    while start < len(row):
        k = key(row[start])
        end = start + 1
        while end < len(row) and key(row[end]) == k:
            end += 1
        if k is not None:
            yield start, row[start:end]
        start = end


def text_runs(row):
    """(first column, text, attribute) for each run of glyphs in one style. A run takes in the
    spaces between its glyphs (a space shows only its background) and ends at a block, a shade
    or a glyph of another style."""
    column = 0
    while column < len(row):
        glyph, attribute = row[column]
        if glyph == " " or glyph in BLOCKS or glyph in SHADES:
            column += 1
            continue
        style = attribute & 0x8F
        end = last = column
        while end < len(row):
            g, a = row[end]
            if g in BLOCKS or g in SHADES or (g != " " and a & 0x8F != style):
                break
            if g != " ":
                last = end
            end += 1
        yield column, "".join(g for g, _ in row[column:last + 1]), attribute
        column = last + 1


def svg(screen, title):
    rows, columns = len(screen), len(screen[0])
    width, height = columns * CELL_WIDTH, rows * CELL_HEIGHT
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" xml:space="preserve">',
        f"<title>{escape(title)}</title>",
        "<style>text{font-family:'DejaVu Sans Mono','Liberation Mono',Consolas,monospace;"
        f"font-size:{FONT_SIZE}px}}"
        ".blink{animation:blink 1.07s steps(1) infinite}"
        "@keyframes blink{50%{opacity:0}}</style>",
        f'<rect width="{width}" height="{height}" fill="{PALETTE[0]}"/>',
    ]
    for r, row in enumerate(screen):
        top = r * CELL_HEIGHT
        for c, cells in runs(row, lambda cell: background(cell[1])
                             if background(cell[1]) != PALETTE[0] else None):
            out.append(f'<rect x="{c * CELL_WIDTH}" y="{top}" width="{len(cells) * CELL_WIDTH}" '
                       f'height="{CELL_HEIGHT}" fill="{background(cells[0][1])}"/>')
        for c, cells in runs(row, lambda cell: (cell[0], cell[1] & 0x8F)
                             if cell[0] in BLOCKS or cell[0] in SHADES else None):
            glyph, attribute = cells[0]
            left, y, w, h = BLOCKS.get(glyph, (0, 0, 1, 1))
            extra = f' fill-opacity="{SHADES[glyph]}"' if glyph in SHADES else ""
            blink = ' class="blink"' if attribute & 0x80 else ""
            out.append(f'<rect x="{(c + left) * CELL_WIDTH:g}" y="{top + y * CELL_HEIGHT:g}" '
                       f'width="{(len(cells) - 1 + w) * CELL_WIDTH:g}" '
                       f'height="{h * CELL_HEIGHT:g}" fill="{foreground(attribute)}"{extra}'
                       f'{blink}/>')
        for c, text, attribute in text_runs(row):
            blink = ' class="blink"' if attribute & 0x80 else ""
            out.append(f'<text x="{c * CELL_WIDTH}" y="{top + BASELINE}" '
                       f'textLength="{len(text) * CELL_WIDTH}" lengthAdjust="spacingAndGlyphs" '
                       f'fill="{foreground(attribute)}"{blink}>{escape(text)}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main(argv):
    parser = argparse.ArgumentParser(
        prog="screen_svg.py", description="Draws a screen dump of the door as an SVG picture.")
    parser.add_argument("dump", help="the dump file (DUMP.attr beside it holds the attributes)")
    parser.add_argument("output", nargs="?", help="the SVG file (default: standard output)")
    parser.add_argument("--title", default="The sysop's screen", help="the picture's title")
    args = parser.parse_args(argv)
    try:
        picture = svg(read_dump(args.dump), args.title)
    except DumpError as e:
        print(f"screen_svg.py: {e}", file=sys.stderr)
        return 1
    if args.output:
        with open(args.output, "w", encoding="utf-8", newline="\n") as f:
            f.write(picture)
    else:
        sys.stdout.write(picture)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
