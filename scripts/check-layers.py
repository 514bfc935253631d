#!/usr/bin/env python3
"""Checks that the includes follow the layers.

The layers are the one-line corvane_layer() calls in the folders'
CMakeLists.txt (cmake/Sources.cmake): each folder is one layer, and a
layer may include its own headers and those of the layers it declares,
directly or through them. Fails on an include from any other layer (so
also from a layer above), on Qt outside a GUI layer, on a cycle among the
declared layers, and on a source folder without a layer.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP = {'.git', 'tests', 'bench', 'fuzz', 'doc', 'res', 'packaging', 'scripts', 'cmake'}
CALL = re.compile(r'^\s*corvane_layer\((\w+)((?:\s+[^)\s]+)*)\s*\)', re.M)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)


def read_layers():
    layers = {}  # folder -> (name, gui, deps)
    for top, dirs, files in os.walk(ROOT):
        rel = os.path.relpath(top, ROOT)
        dirs[:] = [d for d in dirs if not (rel == '.' and (d in SKIP or d.startswith('build')))]
        if 'CMakeLists.txt' not in files or rel == '.':
            continue
        calls = CALL.findall(open(os.path.join(top, 'CMakeLists.txt')).read())
        if len(calls) > 1:
            sys.exit(f'check-layers: {rel}/CMakeLists.txt makes {len(calls)} layers; one folder is one layer')
        for name, args in calls:
            words = args.split()
            deps = words[words.index('DEPENDS') + 1:] if 'DEPENDS' in words else []
            if 'LIBS' in deps:
                deps = deps[:deps.index('LIBS')]
            layers[rel] = (name, 'GUI' in words, deps)
    return layers


def main():
    layers = read_layers()
    by_name = {name: folder for folder, (name, _, _) in layers.items()}
    for folder, (name, _, deps) in layers.items():
        for d in deps:
            if d not in by_name:
                sys.exit(f'check-layers: layer {name} depends on unknown layer {d}')

    reach = {}

    def closure(name, path=()):
        if name in path:
            sys.exit('check-layers: the layers depend on each other in a circle: ' +
                     ' -> '.join(path + (name,)))
        if name not in reach:
            seen = {name}
            for d in layers[by_name[name]][2]:
                seen |= closure(d, path + (name,))
            reach[name] = seen
        return reach[name]

    for name in by_name:
        closure(name)

    def layer_of(path):
        folder = os.path.dirname(path)
        return layers.get(folder, (None,))[0]

    bad = []
    for top, dirs, files in os.walk(ROOT):
        rel = os.path.relpath(top, ROOT)
        dirs[:] = [d for d in dirs if not (rel == '.' and (d in SKIP or d.startswith('build')))]
        sources = [f for f in files if f.endswith(('.cpp', '.h'))]
        if not sources or rel == '.':
            continue
        if rel not in layers:
            bad.append(f'{rel}/: sources in a folder without a layer')
            continue
        name, gui, _ = layers[rel]
        for f in sorted(sources):
            path = os.path.join(rel, f)
            text = open(os.path.join(ROOT, path), encoding='utf-8', errors='replace').read()
            for m in INCLUDE.finditer(text):
                line = text.count('\n', 0, m.start()) + 1
                kind, inc = m.groups()
                if kind == '<':
                    if inc.startswith('Q') and not gui:
                        bad.append(f'{path}:{line}: Qt header <{inc}> in layer {name}, which is toolkit-free')
                    continue
                to = layer_of(inc)
                if to is None:
                    if not os.path.exists(os.path.join(ROOT, rel, inc)):
                        continue  # a generated header
                    to = name
                if to not in reach[name]:
                    bad.append(f'{path}:{line}: includes {inc} (layer {to}), which layer {name} does not depend on')
    if bad:
        print('\n'.join(bad))
        sys.exit("check-layers: the includes above cross the layers that the folders' CMakeLists.txt declare")
    print(f'check-layers: every include of {len(layers)} layers follows the declared layers')


main()
