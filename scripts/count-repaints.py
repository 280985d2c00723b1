#!/usr/bin/env python3
# Counts the repaints of the left and right half of a window (the two camera previews of the main
# window) over a period, from the X server's damage reports: prints "LEFT RIGHT". Reports on one
# half closer together than a frame of any camera can be are one repaint.
#   scripts/count-repaints.py DISPLAY WINDOW-ID SECONDS
import select
import sys
import time

from Xlib import display
from Xlib.ext import damage

SameRepaintSeconds = 0.005


def main():
    screen = display.Display(sys.argv[1])
    window = screen.create_resource_object("window", int(sys.argv[2], 0))
    seconds = float(sys.argv[3])
    middle = window.get_geometry().width // 2
    screen.damage_query_version()
    window.damage_create(damage.DamageReportRawRectangles)
    screen.flush()
    counts = [0, 0]
    last = [float("-inf"), float("-inf")]
    end = time.monotonic() + seconds
    while (left := end - time.monotonic()) > 0:
        if not screen.pending_events():
            select.select([screen], [], [], left)
        while screen.pending_events():
            event = screen.next_event()
            if event.type != screen.extension_event.DamageNotify:
                continue
            now = time.monotonic()
            area = event.area
            halves = (area.x < middle, area.x + area.width > middle)
            for half, touched in enumerate(halves):
                if touched:
                    counts[half] += now - last[half] >= SameRepaintSeconds
                    last[half] = now
    print(counts[0], counts[1])


if __name__ == "__main__":
    main()
