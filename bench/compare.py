#!/usr/bin/env python3
"""Prints the in-program figures beside the bare ones: the same compute
benchmark in a process with no GUI, and as the program runs (a QApplication
and a window shown). Usage: compare.py BARE.json PROGRAM.json"""
import json
import sys


def medians(path, aggregate="median"):
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name", "median") != aggregate:
            continue
        name = b.get("run_name", b["name"]).replace("/real_time", "")
        out[name] = b["real_time"] * {"ms": 1, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
    return out


bare, program = medians(sys.argv[1]), medians(sys.argv[2])
# The best of the repetitions, where the benchmark reports it (compute).
bare_min, program_min = medians(sys.argv[1], "min"), medians(sys.argv[2], "min")
print(f"{'benchmark (medians)':<32}{'bare ms':>10}{'program ms':>12}{'program/bare':>14}"
      f"{'program/floor':>15}{'best program/floor':>20}{'program/write':>15}"
      f"{'best program/write':>20}")


def ratio(t, floor, width):
    return f"{t / floor:{width}.2f}" if floor else " " * width


for name, t in program.items():
    if name not in bare:
        continue
    line = f"{name:<32}{bare[name]:10.2f}{t:12.2f}{t / bare[name]:14.2f} "
    if name.startswith("Compute/"):
        # Against the sines and bytes of a sample-by-sample model, and
        # against writing the bytes alone.
        for floor_name in (name.replace("Compute/", "ComputeFloor/"),
                           name.replace("Compute/", "WriteFloor/")):
            line += ratio(t, bare.get(floor_name), 14)
            line += ratio(program_min.get(name, 0), bare_min.get(floor_name), 20)
    print(line)
print(f"\n{'benchmark':<40}{'program ms':>12}")
for name, t in program.items():
    if name not in bare:
        print(f"{name:<40}{t:12.2f}")
