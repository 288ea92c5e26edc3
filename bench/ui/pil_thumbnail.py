#!/usr/bin/python3
"""PIL's thumbnail on bitmaps like those of multi_image_bench (1000 x 1500 8-bit grey,
a left-to-right ramp), for comparison with BM_MultiImageThumbnail in the same run:

    taskset -c 3 /usr/bin/python3 bench/ui/pil_thumbnail.py 174 144

Prints the median over 7 rounds of the time per record (open and thumbnail), in ms.
Needs python3-pil (for this comparison only)."""
import os
import statistics
import sys
import tempfile
import time

from PIL import Image

RECORDS = 100
bound = (int(sys.argv[1]), int(sys.argv[2])) if len(sys.argv) > 2 else (174, 144)

with tempfile.TemporaryDirectory() as folder:
    paths = []
    for i in range(RECORDS):
        grey = i % 256
        row = bytes(((x * 255 // 999) + grey) & 0xFF for x in range(1000))
        image = Image.frombytes("L", (1000, 1500), row * 1500)
        path = os.path.join(folder, "LAS%d.bmp" % (1000 + i))
        image.save(path, "BMP")
        paths.append(path)
    rounds = []
    for _ in range(7):
        start = time.perf_counter()
        for path in paths:
            with Image.open(path) as image:
                image.thumbnail(bound)
        rounds.append((time.perf_counter() - start) * 1000 / RECORDS)
    print("PIL thumbnail %dx%d: %.3f ms per record (median of 7)" % (bound[0], bound[1], statistics.median(rounds)))
