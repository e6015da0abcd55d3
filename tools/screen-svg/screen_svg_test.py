#!/usr/bin/env python3
"""Tests of screen_svg.py: a real screen dump of the door (tests/screens/password_prompt) drawn
and then read back from the picture cell by cell, a few made-up dumps for the edges, and the
README's picture kept the drawing of that dump."""

import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
TOOL = os.path.join(HERE, "screen_svg.py")
FIXTURE = os.path.join(ROOT, "tests", "screens", "password_prompt.txt")
README_PICTURE = os.path.join(ROOT, "doc", "sysop-screen.svg")
SVG = "{http://www.w3.org/2000/svg}"

# The PC's colours, by number: what each attribute nibble must become.
PC_COLOURS = {
    0: "#000000", 1: "#0000AA", 2: "#00AA00", 3: "#00AAAA",
    4: "#AA0000", 5: "#AA00AA", 6: "#AA5500", 7: "#AAAAAA",
    8: "#555555", 9: "#5555FF", 10: "#55FF55", 11: "#55FFFF",
    12: "#FF5555", 13: "#FF55FF", 14: "#FFFF55", 15: "#FFFFFF",
}
CELL_W, CELL_H = 10, 20


def draw(dump, *extra):
    return subprocess.run([sys.executable, TOOL, dump, *extra], capture_output=True, text=True)


def write_dump(directory, glyph_rows, attribute_rows):
    path = os.path.join(directory, "screen.txt")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(row + "\n" for row in glyph_rows))
    with open(path + ".attr", "w", encoding="ascii", newline="\n") as f:
        f.write("".join(row + "\n" for row in attribute_rows))
    return path


def read_fixture():
    with open(FIXTURE, encoding="utf-8") as f:
        glyphs = f.read().split("\n")[:-1]
    with open(FIXTURE + ".attr", encoding="ascii") as f:
        attributes = f.read().split("\n")[:-1]
    return [[(g, int(a[2 * i:2 * i + 2], 16)) for i, g in enumerate(row)]
            for row, a in zip(glyphs, attributes)]


class ThePasswordPromptScreen(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        result = draw(FIXTURE)
        assert result.returncode == 0, result.stderr
        cls.svg_text = result.stdout
        cls.svg = ET.fromstring(result.stdout)
        cls.screen = read_fixture()

    def test_the_picture_is_the_screen_in_cells(self):
        self.assertEqual(len(self.screen), 25)
        self.assertEqual(self.svg.get("width"), str(80 * CELL_W))
        self.assertEqual(self.svg.get("height"), str(25 * CELL_H))

    def test_every_glyph_is_written_once_in_its_cells_and_its_colour(self):
        written = set()
        for text in self.svg.iter(SVG + "text"):
            column = int(text.get("x")) // CELL_W
            row = (int(text.get("y")) - 15) // CELL_H
            cells = int(text.get("textLength")) // CELL_W
            shown = self.screen[row][column:column + cells]
            self.assertEqual(text.text, "".join(g for g, _ in shown))
            for c in range(column, column + cells):
                glyph, attribute = self.screen[row][c]
                if glyph != " ":
                    self.assertEqual(text.get("fill"), PC_COLOURS[attribute & 0x0F], (row, c))
                    self.assertNotIn((row, c), written)
                    written.add((row, c))
        blocks = "\u2588\u2580\u2584"
        expected = {(r, c) for r, row in enumerate(self.screen) for c, (g, _) in enumerate(row)
                    if g != " " and g not in blocks}
        self.assertEqual(written, expected)
        # One of them, as a sysop reads it: the caller's name, yellow on the brown panel.
        name = [t for t in self.svg.iter(SVG + "text") if t.text == "JOHN SMITH"]
        self.assertEqual([(t.get("x"), t.get("y"), t.get("fill")) for t in name],
                         [("290", "55", "#FFFF55")])

    def test_backgrounds_and_frames_paint_each_half_cell_in_its_colour(self):
        # Paints the rectangles in order at two points of every cell, its upper and its lower
        # half, and compares with what each cell's glyph and attribute show on a PC.
        painted = {}
        for rect in self.svg.iter(SVG + "rect"):
            x, y = float(rect.get("x", 0)), float(rect.get("y", 0))
            w, h = float(rect.get("width")), float(rect.get("height"))
            for r in range(int(y // CELL_H), min(25, int((y + h) // CELL_H) + 1)):
                for c in range(int(x // CELL_W), min(80, int((x + w) // CELL_W) + 1)):
                    for half, py in ((0, r * CELL_H + 5), (1, r * CELL_H + 15)):
                        px = c * CELL_W + 5
                        if x <= px < x + w and y <= py < y + h:
                            painted[(r, c, half)] = rect.get("fill")
        for r, row in enumerate(self.screen):
            for c, (glyph, attribute) in enumerate(row):
                fg = PC_COLOURS[attribute & 0x0F]
                bg = PC_COLOURS[attribute >> 4 & 0x07]
                upper = fg if glyph in "\u2588\u2580" else bg
                lower = fg if glyph in "\u2588\u2584" else bg
                self.assertEqual((painted[(r, c, 0)], painted[(r, c, 1)]), (upper, lower),
                                 f"row {r + 1}, column {c + 1}: {glyph!r} in {attribute:02X}")

    def test_the_readme_picture_is_this_drawing(self):
        with open(README_PICTURE, encoding="utf-8") as f:
            self.assertEqual(f.read(), self.svg_text,
                             "redraw it: tools/screen-svg/screen_svg.py "
                             "tests/screens/password_prompt.txt doc/sysop-screen.svg")


class MadeUpScreens(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def drawn(self, glyph_rows, attribute_rows):
        result = draw(write_dump(self.dir.name, glyph_rows, attribute_rows))
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout, ET.fromstring(result.stdout)

    def test_markup_in_the_text_stays_text(self):
        raw, svg = self.drawn(["a<&>\"b"], ["07" * 6])
        self.assertIn("a&lt;&amp;&gt;\"b", raw)
        self.assertEqual([t.text for t in svg.iter(SVG + "text")], ['a<&>"b'])

    def test_the_blink_bit_blinks_and_is_no_colour(self):
        _, svg = self.drawn(["xy"], ["8FF1"])
        texts = {t.text: t for t in svg.iter(SVG + "text")}
        self.assertEqual(texts["x"].get("fill"), PC_COLOURS[15])
        self.assertEqual(texts["x"].get("class"), "blink")
        self.assertEqual(texts["y"].get("fill"), PC_COLOURS[1])
        # The background takes bits 4 to 6 only: F1 is blue on light grey, blinking.
        backgrounds = [r.get("fill") for r in svg.iter(SVG + "rect")][1:]
        self.assertEqual(backgrounds, [PC_COLOURS[7]])

    def test_a_shade_is_its_colour_in_part(self):
        _, svg = self.drawn(["\u2592"], ["1E"])
        shade = list(svg.iter(SVG + "rect"))[-1]
        self.assertEqual((shade.get("fill"), shade.get("fill-opacity")), (PC_COLOURS[14], "0.5"))

    def test_a_dump_that_does_not_match_its_attributes_is_refused(self):
        cases = [
            (["ab", "cd"], ["0707", "07"], "row 2: 2 cells but 1 attributes"),
            (["ab", "cd"], ["0707"], "has 2 rows"),
            (["ab"], ["07zz"], "not hex digits"),
            (["ab", "c"], ["0707", "07"], "not all of one width"),
        ]
        for glyphs, attributes, message in cases:
            result = draw(write_dump(self.dir.name, glyphs, attributes))
            self.assertEqual(result.returncode, 1, message)
            self.assertIn(message, result.stderr)
            self.assertEqual(result.stdout, "")

    def test_a_missing_attribute_file_is_named(self):
        path = os.path.join(self.dir.name, "alone.txt")
        with open(path, "w") as f:
            f.write("x\n")
        result = draw(path)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot read " + path + ".attr", result.stderr)

    def test_the_picture_goes_to_the_file_named(self):
        path = write_dump(self.dir.name, ["hi"], ["0202"])
        out = os.path.join(self.dir.name, "out.svg")
        result = draw(path, out, "--title", "Node 1")
        self.assertEqual((result.returncode, result.stdout), (0, ""))
        svg = ET.parse(out).getroot()
        self.assertEqual(svg.find(SVG + "title").text, "Node 1")


if __name__ == "__main__":
    unittest.main()
