#!/usr/bin/env python3
"""Checks a run record (--record=FILE) of a real run.

    check_record.py SCHEMA RECORD [SCREEN]

Every line must be a JSON object that the JSON Schema accepts; the first
is the run object, the last the end object, all between them about lines
and entries, each about line followed by its entry; each line (about lines
too) holds the SHA-256 of the line before it, and the end object that of all
lines before it. The end object counts each outcome of the schema's list,
as many as there are entries of it; its files and bytes, however the run
ended, must be the numbers that the final screen of SCREEN (the --screen
file) shows, where it still shows them; and after a normal end every entry
but a skipped one is counted there. Prints what is wrong and exits 1; exits
0 when all holds.
"""

import hashlib
import json
import sys

import jsonschema


def grouped(n):
    return f"{n:,}"


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1]) as f:
        schema = json.load(f)
    validator = jsonschema.Draft7Validator(schema)
    problems = []
    objects = []
    with open(argv[2], "rb") as f:
        raw = f.read()
    if not raw.endswith(b"\n"):
        problems.append("the record does not end with a line end")
    # The chain: each line holds the SHA-256 of the line before it (the
    # first none), and the last that of every line before it.
    previous = None
    before = hashlib.sha256()
    for number, line in enumerate(raw.split(b"\n")[:-1], 1):
        try:
            obj = json.loads(line)
        except ValueError:
            break
        if obj.get("previousSha256") != previous:
            problems.append(f"line {number}: previousSha256 is not the SHA-256 of the line before")
        if obj.get("record") == "end" and obj.get("recordSha256") != before.hexdigest():
            problems.append(f"line {number}: recordSha256 is not the SHA-256 of the lines before")
        previous = hashlib.sha256(line).hexdigest()
        before.update(line + b"\n")
    for number, line in enumerate(raw.decode("utf-8").splitlines(), 1):
        try:
            obj = json.loads(line)
        except ValueError as e:
            problems.append(f"line {number}: not JSON: {e}")
            continue
        for error in validator.iter_errors(obj):
            problems.append(f"line {number}: {error.message} at {list(error.absolute_path)}")
        objects.append(obj)
    kinds = [o.get("record") for o in objects]
    if len(kinds) < 2 or kinds[0] != "run" or kinds[-1] != "end" or \
            any(k not in ("about", "entry") for k in kinds[1:-1]):
        problems.append(f"lines are not run, entries, end: {kinds}")
    elif not problems:
        end = objects[-1]
        entries = [o for o in objects[1:-1] if o["record"] == "entry"]
        outcomes = schema["definitions"]["outcome"]["enum"]
        if sorted(end["outcomes"]) != sorted(outcomes):
            problems.append(f"end counts {sorted(end['outcomes'])}, not every outcome {outcomes}")
        # Each about line is followed by its entry's outcome, the next
        # entry line, unless the run ended right there.
        for i, o in enumerate(objects[1:-1], start=1):
            if o["record"] != "about":
                continue
            after = objects[i + 1]
            if after["record"] == "end":
                continue
            same = after.get("nameHmacSha256") == o["nameHmacSha256"] and \
                (o["path"] is None or after.get("path") == o["path"])
            if after["record"] != "entry" or not same:
                problems.append(f"line {i + 1}: about {o['path']} is not followed by its outcome")
        for outcome, count in end["outcomes"].items():
            seen = sum(1 for e in entries if e["outcome"] == outcome)
            if seen != count:
                problems.append(f"end counts {count} {outcome}, the entries {seen}")
        if end["ended"] == "normal":
            counted = sum(1 for e in entries if e["outcome"] != "skipped")
            if counted != end["filesDeleted"]:
                problems.append(f"{counted} entries counted, filesDeleted {end['filesDeleted']}")
        if len(argv) == 4:
            # However the run ended, the totals are those the status line
            # showed last: where the final screen still shows them (on its
            # status line, or on the row above it where the last lines of
            # an interrupted run moved it up), they must be the same; null
            # only where it never showed any.
            with open(argv[3], encoding="utf-8") as f:
                rows = f.read().splitlines()
            shown = [r for r in rows[-2:] if "Files deleted " in r]
            status = shown[-1] if shown else (rows[24] if len(rows) >= 25 else "")
            if end["filesDeleted"] is None or end["bytesDeleted"] is None:
                if shown or end["filesDeleted"] != end["bytesDeleted"]:
                    problems.append(f"no totals recorded, the final screen shows {status!r}")
            elif shown:
                want = (f"Files deleted {grouped(end['filesDeleted'])} ",
                        f"bytes deleted {grouped(end['bytesDeleted'])} ")
                if not all(w in status + " " for w in want):
                    problems.append(f"final status line {status!r} does not show {want}")
            if end["ended"] == "normal" and not status.startswith("Norvakel finished"):
                problems.append(f"a normal end, but the final status line is {status!r}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
