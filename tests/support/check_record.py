#!/usr/bin/env python3
"""Checks a run record (--record=FILE) of a real run.

    check_record.py SCHEMA RECORD [SCREEN]

Every line must be a JSON object that the JSON Schema accepts; the first
is the run object, the last the end object, all between them entries. The
end object's counts of each outcome must be the counts of the entries, and
after a normal end its files and bytes must be the numbers of the final
status line of SCREEN (the --screen file), and every entry but a skipped
one is counted there. Prints what is wrong and exits 1; exits 0 when all
holds.
"""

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
        # Each about line is followed by its entry's outcome, the next
        # entry line, unless the run ended right there.
        for i, o in enumerate(objects[1:-1], start=1):
            if o["record"] != "about":
                continue
            after = objects[i + 1]
            if after["record"] == "end":
                continue
            if after["record"] != "entry" or after["path"] != o["path"]:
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
                with open(argv[3], encoding="utf-8") as f:
                    rows = f.read().splitlines()
                status = rows[24] if len(rows) >= 25 else ""
                want = (f"Files deleted {grouped(end['filesDeleted'])} ",
                        f"bytes deleted {grouped(end['bytesDeleted'])} ")
                if not status.startswith("Norvakel finished") or \
                        not all(w in status + " " for w in want):
                    problems.append(f"final status line {status!r} does not show {want}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
