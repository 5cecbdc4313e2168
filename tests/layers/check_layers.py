#!/usr/bin/env python3
"""Checks that the includes between Galvora's folders run one way.

Each folder under src/, and sim/, may include only its own headers and those of the folders
listed for it below; this table is the one place the direction is written down. A folder
under src/ without a line here fails the check too, so that a new folder is placed on
purpose. Quoted includes are read: "meter/reading.h" names the folder meter; a bare name
("meter_sim.h") is the including folder's own, or else the simulated meter's, whose folder
is on the include path.

Usage: check_layers.py SOURCE_ROOT
"""

import pathlib
import re
import sys

EVERYTHING = "everything in src/ and sim/"

# Folder: the folders it may include besides itself.
MAY_INCLUDE = {
    "io": [],
    "meter": ["io"],
    "records": ["meter", "io"],
    "log": ["meter", "io"],
    "register": ["records", "log", "meter", "io"],
    "publish": ["log", "meter", "io"],
    "sim": ["meter", "io"],
    # The command line reads where the register is and what publishing is asked for.
    "cli": ["register", "publish", "meter", "io"],
    # The optional parts' interfaces, which the programs and the plugins both include.
    "parts": ["cli", "publish", "io"],
    "run": ["parts", "cli", "ui", "dialogs", "sim", "records", "log", "publish", "meter", "io"],
    "dialogs": [],
    "ui": ["dialogs", "records", "log", "meter", "io"],
    "inspections": ["ui", "dialogs", "register", "records", "log", "meter", "io"],
    "viewer": ["dialogs", "log", "meter", "io"],
    # The programs: the core side, which knows the optional parts only through their
    # interfaces.
    "app": ["run", "parts", "cli", "ui", "dialogs", "sim", "records", "log", "meter", "io"],
    # Each part's body and its plugin's entry class.
    "plugin": EVERYTHING,
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def folder_of(include, here, root):
    """The folder an include names, or None when it names no file of the tree."""
    if "/" in include:
        return include.split("/", 1)[0]
    own = root / ("sim" if here == "sim" else "src/" + here) / include
    if own.exists():
        return here
    if (root / "sim" / include).exists():
        return "sim"
    return None


def main():
    root = pathlib.Path(sys.argv[1])
    folders = {p.name: p for p in (root / "src").iterdir() if p.is_dir()}
    folders["sim"] = root / "sim"
    faults = []
    for name in sorted(folders):
        if name not in MAY_INCLUDE:
            faults.append(f"src/{name}/ has no line in the table of layers")
            continue
        allowed = MAY_INCLUDE[name]
        for path in sorted(folders[name].rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for include in INCLUDE.findall(path.read_text(encoding="utf-8")):
                target = folder_of(include, name, root)
                where = path.relative_to(root)
                if target is None:
                    faults.append(f'{where}: "{include}" names no file of src/ or sim/')
                elif target != name and allowed != EVERYTHING and target not in allowed:
                    faults.append(f'{where}: {name} may not include {target} ("{include}")')
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) run against the layers", file=sys.stderr)
        return 1
    print("the includes run one way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
