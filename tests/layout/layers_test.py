#!/usr/bin/env python3
"""The platform's layers depend one way: a file of a layer includes headers
of its own layer and the layers under it, each named with its layer
("terminal/keywait.h"); only the DOS layer includes the programs' headers
("platform/console.h"). The tests and fuzzers name every header's place
too. Run from anywhere: prints each wrong include and exits 1."""
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
LAYERS = ['core', 'terminal', 'services', 'dos']
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(top):
    for folder, _, files in os.walk(os.path.join(ROOT, top)):
        for name in sorted(files):
            if name.endswith(('.cpp', '.h')):
                yield os.path.relpath(os.path.join(folder, name), ROOT)


def faults_of(path):
    parts = path.split('/')
    layer = parts[1] if parts[0] == 'platform' and len(parts) == 3 else None
    text = open(os.path.join(ROOT, path), encoding='utf-8').read()
    for header in INCLUDE.findall(text):
        first = header.split('/')[0]
        if first in LAYERS:
            if not os.path.isfile(os.path.join(ROOT, 'platform', header)):
                yield f'{path}: "{header}" is no header of the {first} layer'
            elif layer and LAYERS.index(first) > LAYERS.index(layer):
                yield f'{path}: the {layer} layer includes "{header}" of the {first} layer above it'
        elif first == 'platform':
            if layer and layer != 'dos':
                yield f'{path}: the {layer} layer includes the programs\' "{header}"'
        elif first in ('tests', 'fuzz', 'view', 'lptstat', 'scanpeek', 'include'):
            if layer:
                yield f'{path}: the platform includes "{header}" from outside it'
            elif not os.path.isfile(os.path.join(ROOT, header)):
                yield f'{path}: "{header}" names no file'
        else:
            yield f'{path}: "{header}" does not say which layer or folder it is in'


def main():
    faults = [f for top in ('platform', 'tests', 'fuzz') for path in sources(top) for f in faults_of(path)]
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} include(s) break the layering', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
