#!/usr/bin/env python3
"""Prints the sections ("## " headings to the next) of a BENCHMARKS.md whose
titles are not among the given ones, as they stand: bench/run-all rewrites
its own sections and keeps the rest (a run of its own such as a latency run,
a note written by hand).

  bench/kept_sections.py FILE TITLE...
"""
import sys

path, *written = sys.argv[1:]
try:
    with open(path, encoding="utf-8") as file:
        lines = file.read().splitlines()
except FileNotFoundError:
    sys.exit(0)

sections, current, fenced = [], None, False
for line in lines:
    if line.startswith("```"):
        fenced = not fenced
    if line.startswith("## ") and not fenced:
        current = [line]
        sections.append(current)
    elif current is not None:
        current.append(line)

for section in sections:
    if section[0][3:].strip() in written:
        continue
    while section and not section[-1].strip():
        section.pop()
    print("\n".join(section))
    print()
