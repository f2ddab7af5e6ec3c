"""Reads a CSV file with Python's csv module and writes the first two fields of each
non-empty row as JSON: [[name, description], ...]."""
import csv
import json
import sys

rows = []
with open(sys.argv[1], newline="", encoding="utf-8") as source:
    for row in csv.reader(source):
        if not row:
            continue
        rows.append([row[0], row[1] if len(row) > 1 else ""])
with open(sys.argv[2], "w", encoding="utf-8") as out:
    json.dump(rows, out)
