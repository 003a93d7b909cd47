#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/seeds/<target>/.

The config seeds are the example templates plus small hostile shapes; the
other seeds are the smallest well-formed files of each reader. Run again
after changing it; the files are kept in the repository.
"""
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def write(target, name, data):
    folder = os.path.join(HERE, "seeds", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def compact(value):
    return json.dumps(value, separators=(",", ":"))


# Templates: the examples, a chain of nested compositions, a dynamic one.
examples = os.path.join(ROOT, "examples", "templates")
for name in sorted(os.listdir(examples)):
    config = os.path.join(examples, name, "config.json")
    if os.path.isfile(config):
        with open(config) as f:
            write("config_folder", name + ".json", compact(json.load(f)))

chain = {"version": "2.0.0", "type": 1, "fps": 25, "main": "Main",
         "assets": [{"type": 4, "key": "bg", "name": "#FF336699", "size": [16, 16]},
                    {"type": 3, "key": "s1", "name": "C1"}, {"type": 3, "key": "s2", "name": "C2"}],
         "comps": [{"name": "Main", "size": [16, 16], "duration": 2,
                    "layers": [{"type": 1, "uuid": "a", "source": "s1", "parent": 1}, {"type": 1024}]},
                   {"name": "C1", "size": [16, 16], "duration": 2, "layers": [{"type": 1, "source": "s2"}]},
                   {"name": "C2", "size": [16, 16], "duration": 2,
                    "layers": [{"type": 1, "source": "bg", "mask": [[{"lines": [[[0, 0], [8, 8]]],
                                                                      "open": True}]]}]}]}
write("config_folder", "chain.json", compact(chain))

dynamic = {"version": "2.0.0", "type": 2, "fps": 25, "size": [32, 24],
           "assets": [{"type": 1, "key": "f", "name": "a.png", "ui_key": "f", "ui": {}},
                      {"type": 3, "key": "s", "name": "S"}],
           "offsets": {"G": {"time": 5, "style": 1}},
           "sources": [{"name": "S", "size": [32, 24], "duration": 25,
                        "layers": [{"type": 1, "uuid": "f", "source": "f", "ui_key": "f"}]}],
           "segments": [{"name": "G", "size": [32, 24], "duration": 50,
                         "layers": [{"type": 1, "uuid": "g", "source": "s", "range": [0, 50]}]}]}
write("config_folder", "dynamic.json", compact(dynamic))

# A main composition that shows itself, and names that leave the folder.
self_main = {"version": "2.0.0", "type": 1, "fps": 25, "main": "Main",
             "assets": [{"type": 3, "key": "self", "name": "Main"},
                        {"type": 1, "key": "out", "name": "../outside.png"},
                        {"type": 1, "key": "link", "name": "link.png"}],
             "comps": [{"name": "Main", "size": [16, 16], "duration": 2,
                        "layers": [{"type": 1, "source": "self"}, {"type": 1, "source": "out",
                                                                    "transform": "folder.json"}]}]}
write("config_folder", "self_main.json", compact(self_main))

# Data files of layers.
write("data_file", "transform.json",
      compact([{"a": [8, 8, 0], "p": [8, 8, 0], "s": [0.5, 0.5, 1], "r": [0, 0, 45], "o": 0.5},
               {"a": [8, 8, 0], "p": [9, 8, 0]}]))
write("data_file", "remap.json", compact({"index": 5, "value": [0, 0.1, 0.2, 0.3]}))
write("data_file", "focal.json", compact([800, 900]))

# Mask shapes: a data file and the inline form.
shape = [{"lines": [[[1, 1], [30, 1]], [[30, 1], [30, 30]], [[30, 30], [1, 30]], [[1, 30], [1, 1]]],
          "open": False, "hole": False}]
write("mask_shape", "file.json", compact({"index": 2, "data": [shape, shape]}))
write("mask_shape", "inline.json", compact([shape]))
curve = [{"lines": [[[0, 0], [4, 8], [8, 8], [12, 0]], [[12, 0], [6, -4], [0, 0]]], "open": True}]
write("mask_shape", "curves.json", compact([curve]))

# Packs: a scrambled config.json (the reader's format, made the other way).
def scrambled(data, modulus=7, direction=True, seed=0x3C):
    shift = (seed ^ 0x5A) & 0xFF
    header = bytearray(16)
    header[0:6] = b"QKATA\0"
    header[6] = modulus
    header[8:12] = struct.pack("<i", 1)
    header[12] = 1 if direction else 0
    header[13] = seed
    record = bytearray(60)
    record[0:11] = b"config.json"
    record[52:56] = struct.pack("<I", len(data))
    record[56:60] = struct.pack("<I", 16 + 60)

    def scramble(buf, payload):
        out = bytearray(buf)
        for i, b in enumerate(out):
            add = payload
            if direction and modulus and i % modulus == 0:
                add = not add
            out[i] = (b - shift) & 0xFF if add else (b + shift) & 0xFF
        return out
    return bytes(header + scramble(record, False) + scramble(data, True))


with open(os.path.join(examples, "still", "config.json"), "rb") as f:
    still = f.read()
write("packed_file", "scrambled.bin", scrambled(still))
write("packed_file", "plain.json", still)

# Replace json of hosts.
write("replace_json", "files.json",
      compact([{"main_file": "/tmp/a.png", "volume": 0.5, "loop": 1},
               {"main_file": "b.mp4", "attr": {"volume": 1, "clip_start": 0.5, "clip_end": 2}}]))
write("replace_json", "empty.json", "[]")
