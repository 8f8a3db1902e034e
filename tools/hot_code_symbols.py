#!/usr/bin/env python3
"""Lists the functions of one program that callgrind profiles saw run, for
the linker's symbol ordering file (see tools/hot-code.sh).

    hot_code_symbols.py PROGRAM PROFILE...

The profiles are read in the order given: the functions of the first come
first, then those only the second ran, and so on; within a profile they are
sorted by name, so that a profile taken again changes only what changed.

The first function of a compiled QML file that ran brings its compiled data
(`qmlData`) along: the engine reads it when it loads the file, and listing
it places the read-only data of that file's object with the others."""

import re
import sys

QML_UNIT = re.compile(r"^_Z\w*?QmlCacheGeneratedCode(\d+)(\w+)")
NAME = re.compile(r"^[A-Za-z_][\w.$]*$")
# A compressed name: "(id) name" the first time, "(id)" after.
COMPRESSED = re.compile(r"\((\d+)\)(?: (.*))?$")
COST_LINE_START = set("0123456789+-*")


def functions_run(program, profile):
    """The names of `program`'s functions with a cost in one callgrind file
    (written with --demangle=no, so the names are the linker's)."""
    names = {"ob": {}, "fn": {}}
    current_object = current_function = None
    run = set()
    with open(profile, errors="replace") as lines:
        for line in lines:
            key, sep, value = line.rstrip("\n").partition("=")
            if sep and key in ("ob", "fn", "cob", "cfn"):
                table = names["ob" if key in ("ob", "cob") else "fn"]
                match = COMPRESSED.match(value)
                if match:
                    if match.group(2) is not None:
                        table[match.group(1)] = match.group(2)
                    value = table.get(match.group(1), "")
                if key == "ob":
                    current_object = value
                elif key == "fn":
                    current_function = value
                continue
            # A cost line: a position, absolute or relative to the last
            # ("+3", "-1", "*"), then the costs.
            if current_object == program and current_function and line[:1] in COST_LINE_START:
                run.add(current_function)
    return {name for name in run if NAME.match(name)}


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: hot_code_symbols.py PROGRAM PROFILE...")
    program = sys.argv[1]
    listed, qml_units = set(), set()
    for profile in sys.argv[2:]:
        for name in sorted(functions_run(program, profile)):
            if name in listed:
                continue
            listed.add(name)
            print(name)
            unit = QML_UNIT.match(name)
            if unit:
                # The namespace of a QML file, by its mangled length.
                length = int(unit.group(1))
                namespace = unit.group(2)[:length]
                if namespace not in qml_units:
                    qml_units.add(namespace)
                    print("_ZN21QmlCacheGeneratedCode%d%s7qmlDataE" % (length, namespace))


if __name__ == "__main__":
    main()
