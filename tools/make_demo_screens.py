#!/usr/bin/env python3
"""Draws the demo board's INFO.ANS and REQUEST.ANS (CP437 with ANSI colours).

Both screens are placed with absolute cursor moves below the door's one-line
display hint, keep to 79 columns and 23 rows, and never write the last cell of
row 23, so nothing scrolls. Run from anywhere: python3 tools/make_demo_screens.py
"""
import pathlib

DATA = pathlib.Path(__file__).resolve().parent.parent / "data"

# Code page 437 glyphs below 0x20 that the standard codec maps to controls.
# Not 0x07's bullet: a caller's terminal rings it as BEL and shows nothing.
GLYPHS = {"►": b"\x10", "◄": b"\x11", "♦": b"\x04"}

# PC colours to ANSI: black, blue, green, cyan, red, magenta, brown, grey.
ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


def cp437(text):
    out = bytearray()
    for ch in text:
        out += GLYPHS.get(ch) or ch.encode("cp437")
    return bytes(out)


def sgr(fg, bg=0):
    parts = ["0"]
    if fg >= 8:
        parts.append("1")
    parts.append(str(30 + ANSI[fg % 8]))
    parts.append(str(40 + ANSI[bg]))
    return "\x1b[" + ";".join(parts) + "m"


class Screen:
    def __init__(self):
        self.out = bytearray()

    def put(self, row, col, text, fg=7, bg=0):
        assert 1 <= col and col + len(text) - 1 <= 79, (row, col, text)
        assert 2 <= row <= 23, (row, text)
        self.out += f"\x1b[{row};{col}H".encode() + sgr(fg, bg).encode() + cp437(text)

    def runs(self, row, col, pieces):
        """pieces: (text, fg, bg) drawn one after the other."""
        for text, fg, bg in pieces:
            self.put(row, col, text, fg, bg)
            col += len(text)

    def done(self, row, col):
        self.out += f"\x1b[{row};{col}H".encode() + b"\x1b[0m"
        return bytes(self.out)


# A three-row block font for the title.
FONT = {
    "Z": ["▀▀▀█", " ▄▀ ", "█▄▄▄"],
    "Y": ["█  █", "▀▄▄▀", " ██ "],
    "N": ["█▄ █", "█ ▀█", "█  █"],
    "T": ["▀██▀", " ██ ", " ██ "],
    "H": ["█  █", "█▀▀█", "█  █"],
    "W": ["█   █", "█ █ █", "▀▄▀▄▀"],
    "I": ["█", "█", "█"],
    "S": ["▄▀▀▀", " ▀▀▄", "▄▄▄▀"],
    "L": ["█   ", "█   ", "█▄▄▄"],
    " ": ["  ", "  ", "  "],
}


def banner(word):
    rows = ["", "", ""]
    for i, letter in enumerate(word):
        for r in range(3):
            rows[r] += FONT[letter][r] + ("" if i == len(word) - 1 else " ")
    return rows


def frame(s, top, bottom, fg, bg=0, left=1, right=79):
    width = right - left - 1
    s.put(top, left, "╔" + "═" * width + "╗", fg, bg)
    for r in range(top + 1, bottom):
        s.put(r, left, "║", fg, bg)
        s.put(r, right, "║", fg, bg)
    s.put(bottom, left, "╚" + "═" * width + "╝", fg, bg)


def shade_bar(s, row, left, right):
    """A bar that fades in from both ends."""
    width = right - left + 1
    fade = "░▒▓"
    middle = width - 2 * len(fade)
    s.runs(row, left, [(fade, 1, 0), ("█" * middle, 1, 0), (fade[::-1], 1, 0)])


def info_screen():
    s = Screen()
    frame(s, 3, 9, 9)
    title = banner("ZYNTH WISHLIZT")
    col = 40 - len(title[0]) // 2
    for r, (text, fg) in enumerate(zip(title, (15, 11, 3))):
        s.put(4 + r, col, text, fg)
    s.put(7, 3, "░▒▓", 1)
    s.put(7, 74, "▓▒░", 1)
    tag = "♦ the request board ♦ v1.11 ♦"
    s.put(8, 40 - len(tag) // 2, tag, 13)

    lines = [
        ("Wish for something and the sysop may grant it: a file, a door game,", 7),
        ("a new message area. The wall holds eleven wishes, the oldest on top;", 7),
        ("every new wish pushes the oldest one off the wall.", 7),
    ]
    for i, (text, fg) in enumerate(lines):
        s.put(11 + i, 6, text, fg)

    s.put(15, 6, "Keys at the menu", 14)
    s.put(15, 22, " " + "─" * 46, 1)
    keys = [
        ("◄ ►  SPACE", "move along  No ; Yes ; Nuke"),
        ("ENTER", "choose"),
        ("No", "leave the board"),
        ("Yes", "add your wish, up to 46 characters"),
        ("Nuke", "blank out one of your own wishes by its row"),
    ]
    for i, (key, what) in enumerate(keys):
        s.put(16 + i, 8, key, 11)
        s.put(16 + i, 21, "∙", 1)
        s.put(16 + i, 23, what, 7)

    shade_bar(s, 22, 1, 79)
    prompt = " Press ENTER to see the wishes "
    col = 40 - (len(prompt) + 2) // 2
    s.runs(23, col, [("►", 11, 0), (prompt, 15, 1), ("◄", 11, 0)])
    return s.done(23, col + len(prompt) + 2)


def request_screen():
    s = Screen()
    frame(s, 2, 5, 9)
    title = "▓▒░ ZYNTH WISHLIZT ░▒▓"
    s.put(3, 3, title, 11)
    s.put(3, 3 + len(title) + 2, "the wishing wall ♦ oldest on top, newest below", 7)
    s.put(4, 3, "Your name beside your wish; Nuke blanks a wish of your own.", 3)
    s.runs(6, 1, [("▄" * 79, 1, 0)])
    # Headings over the two columns the list uses: the wish from column 2,
    # the name from column 49.
    s.put(7, 1, " " * 79, 15, 1)
    s.put(7, 2, "Wish", 15, 1)
    s.put(7, 49, "Wished by", 15, 1)
    s.put(7, 75, "♦♦♦", 11, 1)
    # Rows 8 to 18 stay clear for the list.
    s.runs(19, 1, [("▀" * 79, 1, 0)])
    s.put(20, 2, "Row numbers run 1 to 11 from the top.", 8)
    return s.done(21, 1)


if __name__ == "__main__":
    (DATA / "INFO.ANS").write_bytes(info_screen())
    (DATA / "REQUEST.ANS").write_bytes(request_screen())
