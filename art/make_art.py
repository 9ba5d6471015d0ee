#!/usr/bin/env python3
"""Builds the two display files of the door from this readable source.

    python3 art/make_art.py            # writes art/VELMPULL.ANS and art/VELM3.ANS
    python3 art/make_art.py --png      # also renders both to PNG with ansilove

VELMPULL.ANS is the title: block letters and a tractor, rows 1-23, nothing written in
column 80 or below row 23, so no terminal scrolls or wraps while drawing it.

VELM3.ANS is the main background. The game prints its values into it, so the picture
leaves these places alone: the caller's values (rows 3-7 from column 14), the king's
(rows 3-7 from column 54), the purse line (row 9, and row 10 which a long blank line
reaches), the outcome row 18, the menu box (rows 19-22) and row 23. The track (rows 12-16)
is drawn exactly as the game redraws it at rest after every run, finish post at column 78.

Colours are PC numbers (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey,
8-15 their bright forms); backgrounds 0-7.
"""

import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ESC = "\x1b"
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


class Screen:
    """An 80x25 grid of (character, fg, bg); rendered to ANSI with explicit positioning."""

    def __init__(self):
        self.cells = {}

    def put(self, row, col, text, fg, bg=0):
        for i, ch in enumerate(text):
            c = col + i
            if 1 <= c <= 79 and 1 <= row <= 23:  # column 80 and rows 24-25 stay untouched
                self.cells[(row, c)] = (ch, fg, bg)

    def fill(self, row, col, n, ch, fg, bg=0):
        self.put(row, col, ch * n, fg, bg)

    def ansi(self):
        out = [ESC + "[0m" + ESC + "[2J"]
        cur = None
        for row in range(1, 24):
            cols = sorted(c for (r, c) in self.cells if r == row)
            last = None
            for c in cols:
                ch, fg, bg = self.cells[(row, c)]
                if last is None or c != last + 1:
                    out.append(f"{ESC}[{row};{c}H")
                attr = (fg, bg)
                if attr != cur:
                    bold = "1" if fg >= 8 else "0"
                    out.append(f"{ESC}[{bold};{30 + PC_TO_ANSI[fg & 7]};{40 + PC_TO_ANSI[bg & 7]}m")
                    cur = attr
                out.append(ch)
                last = c
        out.append(ESC + "[0m" + ESC + "[1;1H")
        return "".join(out).encode("cp437")


# ---- pixels drawn with half blocks: one text cell holds two stacked square pixels ----

class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = [[None] * width for _ in range(height)]

    def set(self, x, y, colour):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, colour)

    def disc(self, cx, cy, r, colour):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.set(x, y, colour)

    def glyph(self, x, y, rows, colour_of_row):
        for dy, line in enumerate(rows):
            for dx, ch in enumerate(line):
                if ch == "#":
                    self.set(x + dx, y + dy, colour_of_row(dy))

    def draw(self, screen, top, left):
        """Pixel rows 2k and 2k+1 become text row top+k."""
        for k in range((self.h + 1) // 2):
            for x in range(self.w):
                t = self.px[2 * k][x]
                b = self.px[2 * k + 1][x] if 2 * k + 1 < self.h else None
                row, col = top + k, left + x
                if t is None and b is None:
                    continue
                if t == b:
                    screen.put(row, col, "█", t, 0)
                elif b is None:
                    screen.put(row, col, "▀", t, 0)
                elif t is None:
                    screen.put(row, col, "▄", b, 0)
                elif b < 8:
                    screen.put(row, col, "▀", t, b)
                elif t < 8:
                    screen.put(row, col, "▄", b, t)
                else:  # two bright pixels: the lower one falls back to its dark form
                    screen.put(row, col, "▀", t, b & 7)


FONT = {
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "N": ["#...#", "##..#", "##..#", "#.#.#", "#..##", "#..##", "#...#"],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "C": [".####", "#....", "#....", "#....", "#....", "#....", ".####"],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    " ": ["...", "...", "...", "...", "...", "...", "..."],
}


def banner(screen, top, text, colours):
    """Block letters, 7 pixels tall (4 text rows), centred; colours[k] for pixel row k."""
    width = sum(len(FONT[ch][0]) + 1 for ch in text) - 1
    canvas = Canvas(width, 8)
    x = 0
    for ch in text:
        canvas.glyph(x, 0, FONT[ch], lambda dy: colours[dy])
        x += len(FONT[ch][0]) + 1
    left = 1 + (79 - width) // 2
    canvas.draw(screen, top, left)


def tractor_scene():
    """A puller hauling the weight sled towards the right, on a strip of dirt. 78x18 pixels."""
    c = Canvas(78, 18)
    ground = 15
    # Dirt and the tracks the sled leaves behind it.
    c.rect(0, ground, 77, 17, 6)
    for x in range(0, 26, 3):
        c.set(x, ground, 8)
    # The sled: a skid plate, the weight box and its stack of weights.
    c.rect(2, 13, 19, 14, 8)
    c.rect(4, 7, 17, 12, 2)
    c.rect(5, 8, 16, 8, 10)
    for x in range(6, 16, 3):
        c.rect(x, 10, x + 1, 11, 7)
    c.rect(9, 4, 12, 6, 8)  # the push box
    # The chain to the hitch.
    for x in range(20, 31, 2):
        c.set(x, 12, 7)
    # Body: chassis, engine hood, grille and the weights hung on the nose.
    c.rect(42, 9, 66, 10, 4)
    c.rect(46, 5, 64, 8, 12)
    c.rect(46, 5, 64, 5, 14)
    for x in range(49, 62, 3):
        c.set(x, 7, 4)
    c.rect(65, 5, 66, 9, 7)
    c.rect(67, 8, 70, 11, 8)
    # Cab with its window, the driver's helmet inside.
    c.rect(33, 0, 44, 0, 15)
    c.rect(33, 1, 33, 6, 7)
    c.rect(44, 1, 44, 6, 7)
    c.rect(35, 1, 43, 3, 3)
    c.rect(38, 2, 40, 3, 11)
    c.rect(33, 4, 45, 6, 12)
    # The big rear tyre in front of the cab, its tread and hub; the small front tyre.
    r = 5.8
    cx, cy = 38.5, 9.6
    c.disc(cx, cy, r, 8)
    for a in range(0, 16):
        t = a * math.pi / 8
        c.set(int(round(cx + (r - 0.4) * math.cos(t))), int(round(cy + (r - 0.4) * math.sin(t))), 0)
    c.disc(cx, cy, 2.4, 7)
    c.disc(cx, cy, 0.9, 14)
    c.disc(62.5, 12.5, 2.6, 8)
    c.disc(62.5, 12.5, 0.9, 7)
    # Exhaust stack with black smoke rolling back.
    c.rect(52, 1, 53, 4, 8)
    c.set(52, 0, 7)
    c.set(53, 0, 7)
    for x, y in ((50, 0), (48, 1), (47, 0), (45, 1)):
        c.set(x, y, 8)
    # The finish flag at the far end.
    c.rect(75, 2, 75, 14, 7)
    for y in range(2, 7):
        for x in range(71, 75):
            c.set(x, y, 15 if (x + y) % 2 else 8)
    return c


def title():
    s = Screen()
    s.fill(1, 1, 79, "▄", 4)
    banner(s, 2, "HZB NATIONALS", [15, 15, 14, 14, 14, 6, 6])
    s.put(6, 22, "▀▀▀▀▀▀▀▀▀▀", 8)
    s.put(6, 33, "the  annual  summer  showdown", 11)
    s.put(6, 63, "▀▀▀▀▀▀▀▀▀▀", 8)
    banner(s, 7, "TRACTOR PULL", [12, 12, 12, 4, 4, 4, 4])
    tractor_scene().draw(s, 12, 2)
    s.fill(21, 1, 79, "▀", 4)
    s.put(22, 9, "Ten runs a day", 7)
    s.put(22, 24, "-", 8)
    s.put(22, 26, "one purse", 7)
    s.put(22, 36, "-", 8)
    s.put(22, 38, "one PULL-KING", 14)
    s.put(22, 52, "-", 8)
    s.put(22, 54, "press any key...", 15)
    return s


def background():
    s = Screen()
    # Row 1: the name of the event.
    s.fill(1, 1, 79, " ", 7, 1)
    name = "H Z B   N A T I O N A L S   T R A C T O R   P U L L"
    start = 1 + (79 - len(name)) // 2
    s.put(1, start - 5, "≡≡≡", 11, 1)
    s.put(1, start, name, 14, 1)
    s.put(1, start + len(name) + 2, "≡≡≡", 11, 1)

    # Rows 2-8: two framed columns; values go into the blanks right of the labels.
    frame = 8
    s.put(2, 1, "┌" + "─" * 36 + "┬" + "─" * 40 + "┐", frame)
    s.put(2, 4, " ▓▒░ YOUR RIG ░▒▓ ", 11)
    s.put(2, 42, " ▓▒░ THE PULL-KING ░▒▓ ", 14)
    s.put(8, 1, "└" + "─" * 36 + "┴" + "─" * 40 + "┘", frame)
    labels = ["Driver", "Pulls", "Full Pulls", "Weight", "Cash"]
    for i, label in enumerate(labels):
        row = 3 + i
        s.put(row, 1, "│", frame)
        s.put(row, 38, "│", frame)
        s.put(row, 79, "│", frame)
        s.put(row, 2, label, 7)
        s.put(row, 2 + len(label), "." * (11 - len(label)), 8)
        s.put(row, 13, ":", 3)
        s.put(row, 40, label, 7)
        s.put(row, 40 + len(label), "." * (12 - len(label)), 8)
        s.put(row, 52, ":", 6)

    # Row 11: the distance marks above the track and the finish sign.
    s.put(11, 1, "START", 10)
    for col in range(13, 71):
        s.put(11, col, "│" if (col - 13) % 10 == 0 else "·", 8)
    s.put(11, 72, "FINISH", 12)
    s.put(11, 78, "╥", 12)

    # Rows 12-16: the dirt strip, drawn as the game leaves it at rest.
    for row in range(12, 17):
        s.fill(row, 1, 77, " ", 6, 6)
        s.put(row, 78, "║", 12, 0)
        s.put(row, 79, " ", 6, 6)
    s.put(13, 5, "▄▄▄   ┬", 8, 6)
    s.put(14, 13, " _" * 33 + " ", 8, 6)
    s.put(14, 78, "║", 12, 0)
    s.put(14, 5, " ██████", 3, 6)
    s.put(14, 12, ">", 15, 6)
    s.put(14, 1, "░▒▓█", 3, 6)
    s.put(14, 5, "--", 15, 6)
    s.put(15, 5, "▀▀▀   ┴", 8, 6)
    # Row 17: the lip of the strip.
    s.fill(17, 1, 77, "▀", 6)
    return s


def main():
    files = {"VELMPULL.ANS": title(), "VELM3.ANS": background()}
    for name, screen in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(screen.ansi())
    if "--png" in sys.argv:
        for name in files:
            png = os.path.join(HERE, name.rsplit(".", 1)[0] + ".png")
            subprocess.run(["ansilove", "-q", "-o", png, os.path.join(HERE, name)], check=True)


if __name__ == "__main__":
    main()
