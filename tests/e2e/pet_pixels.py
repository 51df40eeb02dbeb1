#!/usr/bin/env python3
"""Tells from a screenshot which figure a pet shows and which title its plate carries, by
comparing the pet's window with frames that zindle-render draws over the same desktop colour.

  pet_pixels.py figure SHOT X Y --mood MOOD
      prints the figure whose frames in that mood come closest to the window at X, Y
  pet_pixels.py title SHOT X Y --mood MOOD --skin SKIN --candidate TITLE...
      prints the title (of the candidates; "" for none) whose plate comes closest

ZINDLE_RENDER names the zindle-render program. Windows are 170 x 192 (scale 1).
"""

import argparse
import os
import subprocess
import sys
import tempfile

WIDTH, HEIGHT = 170, 192
DESKTOP = "#3a5068"
FIGURES = ("zindlemesh", "dedovureda", "zivuruda")
# Seconds into the mood at which reference frames are drawn: the pose moves with time.
FRAME_TIMES = (0.25, 0.75, 1.25, 1.75, 2.25)
# The title plate's band at the bottom of the frame.
PLATE_BAND = (20, 158, 130, 34)


def pixels(path, box):
    x, y, width, height = box
    return subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                           "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout


def distance(first, second):
    return sum(abs(a - b) for a, b in zip(first, second)) / max(len(first), 1)


def render(folder, skin, mood, seconds, title):
    path = os.path.join(folder, "frame-%d.png" % len(os.listdir(folder)))
    command = [os.environ["ZINDLE_RENDER"], "pet", "--skin", skin, "--mood", mood, "--time", str(seconds),
               "--background", DESKTOP, "--out", path]
    if title:
        command += ["--title", title]
    subprocess.run(command, check=True, capture_output=True)
    return path


def nearest(candidates, screen_box, shot, frames_of, box):
    """The candidate whose closest reference frame differs least from the screen."""
    seen = pixels(shot, screen_box)
    scores = {candidate: min(distance(seen, pixels(frame, box)) for frame in frames_of(candidate))
              for candidate in candidates}
    return min(scores, key=scores.get), scores


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=("figure", "title"))
    parser.add_argument("shot")
    parser.add_argument("x", type=int)
    parser.add_argument("y", type=int)
    parser.add_argument("--mood", required=True)
    parser.add_argument("--skin", default=FIGURES[0])
    parser.add_argument("--candidate", action="append", default=[])
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        if args.command == "figure":
            whole = (0, 0, WIDTH, HEIGHT)
            best, scores = nearest(FIGURES, (args.x, args.y, WIDTH, HEIGHT), args.shot,
                                   lambda skin: [render(folder, skin, args.mood, t, "") for t in FRAME_TIMES], whole)
        else:
            band_x, band_y, band_width, band_height = PLATE_BAND
            best, scores = nearest(args.candidate, (args.x + band_x, args.y + band_y, band_width, band_height), args.shot,
                                   lambda title: [render(folder, args.skin, args.mood, t, title) for t in FRAME_TIMES],
                                   PLATE_BAND)
    print(best)
    print("scores: " + ", ".join("%r %.2f" % item for item in scores.items()), file=sys.stderr)


if __name__ == "__main__":
    main()
