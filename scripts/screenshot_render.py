#!/usr/bin/env python3
"""Draws a captured terminal screen (tmux capture-pane -e -p) as a PNG.

The colours are those of the PC's 16-colour text mode, so the picture looks as
the door's screen looked on DOS: ANSI colours 0-15 become the VGA palette,
bold on colours 0-7 is the bright colour, 256-colour and direct colours are
drawn as they are.
"""

import argparse
import re

from PIL import Image, ImageDraw, ImageFont

COLUMNS, ROWS = 80, 25

# ANSI colour number (0-15) -> the PC colour it shows on a VGA screen.
VGA = [
    (0x00, 0x00, 0x00), (0xAA, 0x00, 0x00), (0x00, 0xAA, 0x00), (0xAA, 0x55, 0x00),
    (0x00, 0x00, 0xAA), (0xAA, 0x00, 0xAA), (0x00, 0xAA, 0xAA), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0xFF, 0x55, 0x55), (0x55, 0xFF, 0x55), (0xFF, 0xFF, 0x55),
    (0x55, 0x55, 0xFF), (0xFF, 0x55, 0xFF), (0x55, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
DEFAULT_FG, DEFAULT_BG = 7, 0
SEQUENCE = re.compile(r"\x1b\[([0-9;:]*)([A-Za-z])|\x1b[()][0-9A-Za-z]|\x1b.")


def xterm_colour(n):
    if n < 16:
        return VGA[n]
    if n < 232:
        n -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return (steps[n // 36], steps[(n // 6) % 6], steps[n % 6])
    grey = 8 + (n - 232) * 10
    return (grey, grey, grey)


class Pen:
    def __init__(self):
        self.reset()

    def reset(self):
        self.fg, self.bg = DEFAULT_FG, DEFAULT_BG  # an ANSI number or an (r, g, b)
        self.bold = self.reverse = False

    def sgr(self, text):
        params = [int(p) if p else 0 for p in re.split(r"[;:]", text)] if text else [0]
        i = 0
        while i < len(params):
            p = params[i]
            if p == 0:
                self.reset()
            elif p == 1:
                self.bold = True
            elif p == 22:
                self.bold = False
            elif p == 7:
                self.reverse = True
            elif p == 27:
                self.reverse = False
            elif 30 <= p <= 37:
                self.fg = p - 30
            elif 90 <= p <= 97:
                self.fg = p - 90 + 8
            elif p == 39:
                self.fg = DEFAULT_FG
            elif 40 <= p <= 47:
                self.bg = p - 40
            elif 100 <= p <= 107:
                self.bg = p - 100 + 8
            elif p == 49:
                self.bg = DEFAULT_BG
            elif p in (38, 48) and i + 1 < len(params):
                if params[i + 1] == 5 and i + 2 < len(params):
                    colour = params[i + 2]
                    i += 2
                elif params[i + 1] == 2 and i + 4 < len(params):
                    colour = tuple(params[i + 2:i + 5])
                    i += 4
                else:
                    colour = None
                    i += 1
                if colour is not None:
                    if p == 38:
                        self.fg = colour
                    else:
                        self.bg = colour
            i += 1

    def colours(self):
        fg, bg = self.fg, self.bg
        if isinstance(fg, int) and fg < 8 and self.bold:
            fg += 8
        fg = fg if isinstance(fg, tuple) else xterm_colour(fg)
        bg = bg if isinstance(bg, tuple) else xterm_colour(bg)
        return (bg, fg) if self.reverse else (fg, bg)


def parse(text):
    """The screen as ROWS lists of COLUMNS (character, foreground, background)."""
    pen = Pen()
    blank = (" ",) + pen.colours()
    cells = [[blank] * COLUMNS for _ in range(ROWS)]
    for row, line in enumerate(text.split("\n")[:ROWS]):
        column = 0
        position = 0
        while position < len(line):
            match = SEQUENCE.match(line, position)
            if match:
                if match.group(2) == "m":
                    pen.sgr(match.group(1))
                position = match.end()
                continue
            character = line[position]
            position += 1
            if character < " ":
                continue
            if column < COLUMNS:
                cells[row][column] = (character,) + pen.colours()
            column += 1
        # tmux leaves out the cells a clear-to-end-of-line blanked; they have
        # the colours in force when they were cleared.
        for rest in range(column, COLUMNS):
            cells[row][rest] = (" ",) + pen.colours()
    return cells


def render(cells, font_path, size, cursor):
    font = ImageFont.truetype(font_path, size)
    ascent, descent = font.getmetrics()
    width = round(font.getlength("M"))
    height = ascent + descent
    image = Image.new("RGB", (COLUMNS * width, ROWS * height), VGA[0])
    draw = ImageDraw.Draw(image)
    for row, line in enumerate(cells):
        for column, (character, fg, bg) in enumerate(line):
            x, y = column * width, row * height
            draw.rectangle([x, y, x + width - 1, y + height - 1], fill=bg)
            if character != " ":
                draw.text((x, y), character, font=font, fill=fg)
    if cursor:
        column, row = cursor
        if 0 <= column < COLUMNS and 0 <= row < ROWS:
            x, y = column * width, row * height
            fg = cells[row][column][1]
            draw.rectangle([x, y + height - 3, x + width - 1, y + height - 2], fill=fg)
    return image


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("capture", help="output of tmux capture-pane -e -p")
    parser.add_argument("png")
    parser.add_argument("--font", default="/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf")
    parser.add_argument("--size", type=int, default=16, help="font size in pixels")
    parser.add_argument("--cursor", help="'COLUMN ROW' counted from 0, drawn as an underline")
    args = parser.parse_args()
    with open(args.capture, encoding="utf-8", errors="replace") as f:
        cells = parse(f.read())
    cursor = tuple(int(n) for n in args.cursor.split()) if args.cursor else None
    render(cells, args.font, args.size, cursor).save(args.png, optimize=True)


if __name__ == "__main__":
    main()
