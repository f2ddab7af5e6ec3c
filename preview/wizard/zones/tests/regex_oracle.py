#!/usr/bin/env python3
"""Matches expressions on texts with an engine we did not write (the `regex` module), in
the meaning the extraction fields give them: '^' and '$' at line ends, '.' crossing line
ends. Reads {"patterns": [...], "texts": [...]} from the first argument and writes
{"results": [[[matched, start, end, valStart, valEnd], ...per text], ...per pattern]} to
the second; spans are code point offsets, -1 when there is no match."""
import json
import sys

import regex


def main(source, target):
    with open(source, encoding="utf-8") as f:
        cases = json.load(f)
    results = []
    for pattern in cases["patterns"]:
        compiled = regex.compile(pattern, regex.MULTILINE | regex.DOTALL | regex.VERSION0)
        row = []
        for text in cases["texts"]:
            m = compiled.search(text)
            if m is None:
                row.append([False, -1, -1, -1, -1])
            else:
                row.append([True, m.start(), m.end(), m.start("VAL"), m.end("VAL")])
        results.append(row)
    with open(target, "w", encoding="utf-8") as f:
        json.dump({"results": results}, f)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
