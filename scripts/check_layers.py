#!/usr/bin/env python3
"""Checks the include rule of the layers (docs/architecture.md) over the source tree.

Lowest first: platform (engine; then physics, audio and the service interfaces; then render)
< remoteconfig < analytics < ads < shell, gameplay (never each other) < game < qa < app. A file may
include its own layer's headers and those of layers below it. The simulated services
(platform/services/<name>/Simulated*, their settings and forced outcomes) are included
only by other simulation files, the QA harness, the program (app/) and tests; game/ gathers
the game libraries; the stub program (stub/) includes neither the QA harness nor a simulation. Tests, benchmarks and
fuzz targets may include anything. Prints each violation as FILE:LINE: message and exits 1.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_DIRS = ["platform", "remoteconfig", "analytics", "ads", "shell", "gameplay", "game", "qa",
               "app", "stub"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SIM_COMMON = {"platform/services/ServiceSettings", "platform/services/AdOutcomes"}

# (rank, name); equal ranks with different names may not include each other.
RANKS = {
    "platform/engine": (0, "engine"),
    "platform/services": (1, "services"),
    "platform/physics": (1, "physics"),
    "platform/audio": (1, "audio"),
    "platform/render": (2, "render"),
    "remoteconfig": (3, "remoteconfig"),
    "analytics": (4, "analytics"),
    "ads": (5, "ads"),
    "shell": (6, "shell"),
    "gameplay": (6, "gameplay"),
    "game": (7, "game"),
    "qa": (8, "qa"),
    "app": (9, "app"),
    "stub": (9, "stub"),
}


def is_simulation(path):
    stem = os.path.splitext(path)[0]
    return stem in SIM_COMMON or (path.startswith("platform/services/") and
                                  os.path.basename(path).startswith("Simulated"))


def layer(path):
    for prefix, rank in RANKS.items():
        if path == prefix or path.startswith(prefix + "/"):
            return rank
    return None


def check(root):
    violations = []
    for top in SOURCE_DIRS:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root)
                own = layer(rel)
                own_sim = is_simulation(rel)
                with open(full, encoding="utf-8", errors="replace") as f:
                    for number, text in enumerate(f, 1):
                        m = INCLUDE.match(text)
                        if not m:
                            continue
                        target = m.group(1)
                        other = layer(target)
                        if other is None:
                            continue
                        where = f"{rel}:{number}"
                        if own[1] == "stub" and (other[1] == "qa" or is_simulation(target)):
                            violations.append(f"{where}: the stub program includes {target}")
                        elif is_simulation(target) and not own_sim and own[0] < RANKS["qa"][0]:
                            violations.append(f"{where}: {own[1]} includes the simulation {target}")
                        elif other[0] > own[0]:
                            violations.append(f"{where}: {own[1]} includes the higher layer {other[1]} ({target})")
                        elif other[0] == own[0] and other[1] != own[1]:
                            violations.append(f"{where}: {own[1]} includes its sibling {other[1]} ({target})")
    return violations


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else ROOT
    violations = check(root)
    for v in violations:
        print(v)
    if violations:
        print(f"check_layers: {len(violations)} include(s) break the layer rule", file=sys.stderr)
        return 1
    print("check_layers: the include rule holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
