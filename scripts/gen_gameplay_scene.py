#!/usr/bin/env python3
"""Writes data/scenes/GamePlay.json: the gameplay level.

A grassy yard inside four wooden walls under a sky, the player (camera tagged "MainCamera", hold
point kept low and to one side of the view), the HUD (pick, throw and pause buttons, the props
counter, the first-run hint, instruction, pause and level-complete panels, the celebration
banner, the timed ad break with its panel; buttons sized for a phone), the feedback objects
(effects channel, particle emitters, GameFeel, LevelCelebration), and a haystack: a heap of
straw bales, sacks, sticks and buckets piled in a half-ellipsoid on a mound of hay, a few
breakable clay pots among them (first child = broken form, inactive), and the needle lying
under the heap, hidden until the last prop is taken.

The heap comes from a seeded generator, so the file is reproducible:
    python3 scripts/gen_gameplay_scene.py [--seed N] [--props N] [--out PATH]
                                          [--no-first-person-controller] [--player-z Z]
The player carries the windowed build's walk-and-look component ("FirstPersonController";
headless it does nothing); --no-first-person-controller leaves it out. Standard library only.
"""

import argparse
import json
import math
import os
import random

DEFAULT_SEED = 7301
DEFAULT_PROPS = 180          # props in the heap, breakables included
BREAKABLES = 4               # breakable pots in a level of 16 props or more (fewer: one per 4)
HEAP_RADIUS = 2.0            # world units, at the base
HEAP_HEIGHT = 1.45           # world units, at the top
HEAP_FULL = 200              # props that fit the heap at that size; more props grow it
MAX_PROPS = 5000
MIN_SPACING = 0.3            # between prop centres
ROOM_HALF = 15.0             # the walls stand at +-ROOM_HALF
PLAYER_START = [0.0, 0.0, -5.0]
EYE_HEIGHT = 1.6


def r3(v):
    return [round(float(x), 3) for x in v]


def colour(rgb):
    return "#%02x%02x%02x" % tuple(max(0, min(255, int(round(c * 255)))) for c in rgb)


def vary(rng, rgb, amount=0.08):
    return [max(0.0, min(1.0, c + rng.uniform(-amount, amount))) for c in rgb]


# --- UI helpers -------------------------------------------------------------------------------

def rect(anchor_min, anchor_max, offset_min, offset_max, order=0):
    c = {"type": "UIRect", "anchorMin": anchor_min, "anchorMax": anchor_max,
         "offsetMin": offset_min, "offsetMax": offset_max}
    if order:
        c["order"] = order
    return c


def placed(ui_rect, portrait=None, landscape=None):
    """A UIRect with further placements, each (anchorMin, anchorMax, offsetMin, offsetMax):
    `portrait` on a window taller than wide, `landscape` on a phone held sideways."""
    for kind, p in (("portrait", portrait), ("landscape", landscape)):
        if p:
            ui_rect[kind] = True
            for key, value in zip(("AnchorMin", "AnchorMax", "OffsetMin", "OffsetMax"), p):
                ui_rect[kind + key] = value
    return ui_rect


def centred(width, height, x=0, y=0, order=0):
    return rect([0.5, 0.5], [0.5, 0.5], [x - width / 2, y - height / 2],
                [x + width / 2, y + height / 2], order)


def full(order=0):
    return rect([0, 0], [1, 1], [0, 0], [0, 0], order)


def call(target, method, component=None):
    c = {"target": target, "method": method}
    if component:
        c["component"] = component
    return c


# Button colours dark enough for their white labels (contrast of 4.5:1 or more).
GREEN, RED, ORANGE, BLUE, SLATE = "#1e7a3c", "#b03a22", "#a35f0c", "#2968c8", "#3a4254"
PANEL = "#1b1f2ae6"
MIN_BUTTON_MM = 9            # HUD buttons on a 6-inch phone
PANEL_WIDTH = 400            # reference pixels: panels fit a phone's width at that button size


def button(name, label, ui_rect, colour_hex, on_click=None, active=True):
    comp = {"type": "Button", "label": label, "color": colour_hex}
    if on_click:
        comp["onClick"] = on_click
    o = {"name": name, "components": [ui_rect, comp]}
    if not active:
        o["active"] = False
    return o


def text(name, value, ui_rect, size=28, colour_hex="#ffffff"):
    return {"name": name, "components": [
        ui_rect, {"type": "Text", "text": value, "fontSize": size, "color": colour_hex}]}


def ad_break():
    """The timed ad break: AdLoopController brings up a small panel at the top of the screen
    (it covers none of the HUD's buttons and does not stop the game) with a countdown, the coin
    balance and two offers: a rewarded video worth 100 coins, or carry on through a gameplay
    interstitial. Either button also puts the panel away.

    At the top between the props counter and the pause button; on a tall screen (too narrow
    for the three side by side) below them in three compact rows, still above the crosshair at
    320 x 568 points; on a phone held sideways at the top in two rows (title, countdown and
    coins; the two buttons), clear of the joystick, the crosshair and the pick button."""
    path = "/HUD/AdBreak"
    panel = path + "/AdBreakPanel"
    hide = call(panel, "Hide", "HudPanel")
    return {
        "name": "AdBreak",
        "components": [
            full(order=15),
            {"type": "AdLoopController", "coffeebreakpanel": panel,
             "countertext": panel + "/AdBreakCounter", "coinsText": panel + "/AdBreakCoins"},
        ],
        "children": [{
            "name": "AdBreakPanel", "active": False,
            "components": [placed(rect([0.5, 1], [0.5, 1], [-PANEL_WIDTH / 2, -250],
                                       [PANEL_WIDTH / 2, -20]),
                                  portrait=([0.5, 1], [0.5, 1], [-PANEL_WIDTH / 2, -281],
                                            [PANEL_WIDTH / 2, -105]),
                                  landscape=([0, 1], [0, 1], [310, -146], [790, -10])),
                           {"type": "Image", "color": PANEL}, {"type": "HudPanel"}],
            "children": [
                text("AdBreakTitle", "Ad break",
                     placed(rect([0, 1], [1, 1], [20, -60], [-20, -10]),
                            portrait=([0, 1], [1, 1], [20, -48], [-20, -8]),
                            landscape=([0, 1], [0.4, 1], [16, -52], [0, -8])),
                     34, "#ffd54a"),
                text("AdBreakCounter", "",
                     placed(rect([0, 1], [0.5, 1], [20, -110], [0, -60]),
                            portrait=([0, 1], [0.5, 1], [20, -92], [0, -48]),
                            landscape=([0.4, 1], [0.6, 1], [0, -52], [0, -8])),
                     40),
                text("AdBreakCoins", "Coins: 0",
                     placed(rect([0.5, 1], [1, 1], [0, -110], [-20, -60]),
                            portrait=([0.5, 1], [1, 1], [0, -92], [-20, -48]),
                            landscape=([0.6, 1], [1, 1], [0, -52], [-16, -8])),
                     26, "#ffd54a"),
                button("AdBreakVideoButton", "WATCH AD +100",
                       placed(rect([0, 0], [0.5, 0], [20, 20], [-10, 90]),
                              portrait=([0, 0], [0.5, 0], [20, 12], [-10, 76]),
                              landscape=([0, 0], [0.5, 0], [16, 12], [-8, 76])),
                       GREEN, [call(path, "showrewarded", "AdLoopController"), hide]),
                button("AdBreakContinueButton", "CONTINUE",
                       placed(rect([0.5, 0], [1, 0], [10, 20], [-20, 90]),
                              portrait=([0.5, 0], [1, 0], [10, 12], [-20, 76]),
                              landscape=([0.5, 0], [1, 0], [8, 12], [-16, 76])),
                       BLUE, [call(path, "showinterstitial", "AdLoopController"), hide]),
            ]}]}


def hud():
    hud_path = "/HUD"
    ui = call(hud_path, "PauseBtn", "UIManager")
    instruction = {
        "name": "InstructionPanel", "active": False,
        "components": [centred(PANEL_WIDTH, 400, order=10), {"type": "Image", "color": PANEL},
                       {"type": "HudPanel"}],
        "children": [
            text("Title", "Find the needle!", rect([0, 1], [1, 1], [20, -80], [-20, -16]), 36,
                 "#ffd54a"),
            text("Body", "Aim at a prop in the haystack and press PICK.\n"
                         "Turn away and press THROW to toss it aside.\n"
                         "Clear the whole haystack and the needle shows up: pick it to win.",
                 rect([0, 0], [1, 1], [24, 90], [-24, -86]), 22),
            button("InstructionOkButton", "OK", rect([0.5, 0], [0.5, 0], [-90, 16], [90, 80]),
                   GREEN, [call("/HUD/InstructionPanel", "Hide", "HudPanel")]),
        ]}
    pause = {
        "name": "PausePanel", "active": False,
        "components": [full(order=20), {"type": "Image", "color": "#000000b3"}],
        "children": [
            text("Title", "Paused", centred(400, 80, y=150), 48),
            button("ResumeButton", "RESUME", centred(300, 70, y=60), GREEN,
                   [call(hud_path, "Resume", "UIManager")]),
            button("RestartButton", "RESTART", centred(300, 70, y=-30), ORANGE,
                   [call(hud_path, "Restart", "UIManager")]),
            button("HomeButton", "HOME", centred(300, 70, y=-120), BLUE,
                   [call(hud_path, "Home", "UIManager")]),
        ]}
    complete = {
        "name": "LevelCompletePanel", "active": False,
        # Opaque: nothing of the level or the ad-break panel shows through it.
        "components": [full(order=30), {"type": "Image", "color": "#0b3d1cff"},
                       {"type": "HudPanel"}],
        "children": [
            text("Title", "Level Complete!", centred(PANEL_WIDTH, 64, y=165), 48, "#ffd54a"),
            text("Body", "You found the needle in the haystack.", centred(PANEL_WIDTH, 64, y=100),
                 26),
            text("CoinsEarned", "", centred(PANEL_WIDTH, 44, y=45), 30, "#ffd54a"),
            button("PlayAgainButton", "PLAY AGAIN", centred(320, 70, y=-35), ORANGE,
                   [call(hud_path, "Restart", "UIManager")]),
            button("MenuButton", "MAIN MENU", centred(320, 70, y=-120), BLUE,
                   [call(hud_path, "Home", "UIManager")]),
        ]}
    # The first-run hint: a label only (no button, no input), below the crosshair, clear of
    # the pile and of the buttons; on a tall screen just above the bottom controls.
    hint = {
        "name": "FirstTimeHint",
        "components": [full(order=8),
                       {"type": "FirstTimeHint", "player": "/Player", "box": "/HUD/FirstTimeHint/HintBox",
                        "label": "/HUD/FirstTimeHint/HintBox/HintText",
                        "hideWhile": "/HUD/InstructionPanel"}],
        "children": [{
            "name": "HintBox", "active": False,
            "components": [placed(centred(340, 60, y=-170),
                                  portrait=([0.5, 0], [0.5, 0], [-170, 215], [170, 275])),
                           {"type": "Image", "color": "#101828d9", "blocksInput": False}],
            "children": [text("HintText", "Aim at the pile", full(), 30, "#ffe27a")]}]}
    counter = {
        "name": "PropCounter",
        # On a tall screen it reaches from the left edge to the pause button (a phone 320
        # points wide has no room for both at their desktop widths).
        "components": [placed(rect([0, 1], [0, 1], [20, -78], [300, -20], order=4),
                              portrait=([0, 1], [1, 1], [20, -78], [-110, -20])),
                       {"type": "Image", "color": "#101828cc", "blocksInput": False},
                       {"type": "Text", "text": "", "fontSize": 28, "color": "#ffe27a"},
                       {"type": "PropCounter", "haystack": "/Haystack",
                        "label": "/HUD/PropCounter"}]}
    banner = {
        "name": "CelebrationBanner", "active": False,
        "components": [centred(PANEL_WIDTH, 120, y=125, order=25),
                       {"type": "Image", "color": "#101828e6", "blocksInput": False}],
        "children": [
            text("CelebrationTitle", "Needle found!", rect([0, 0.5], [1, 1], [10, 0], [-10, -6]),
                 40, "#ffe27a"),
            text("CelebrationCoins", "", rect([0, 0], [1, 0.5], [10, 6], [-10, 0]), 32,
                 "#ffffff")]}
    return {
        "name": "HUD",
        "components": [
            {"type": "Canvas", "sortOrder": 0},
            dict(full(), minButtonMm=MIN_BUTTON_MM),
            {"type": "UIManager", "pickbutton": "/HUD/PickButton",
             "throwbutton": "/HUD/ThrowButton", "pausePanel": "/HUD/PausePanel",
             "instructionpanel": "/HUD/InstructionPanel"},
        ],
        "children": [
            {"name": "Crosshair", "components": [centred(8, 8), {"type": "Image",
                                                                 "color": "#ffffffcc"}]},
            # On a tall screen narrower and lower, to the right of the touch joystick (bottom
            # left) with room above them for the first-run hint.
            button("PickButton", "PICK",
                   placed(rect([1, 0], [1, 0], [-270, 150], [-50, 235]),
                          portrait=([1, 0], [1, 0], [-146, 124], [-16, 194])), GREEN),
            button("ThrowButton", "THROW",
                   placed(rect([1, 0], [1, 0], [-270, 50], [-50, 135]),
                          portrait=([1, 0], [1, 0], [-146, 40], [-16, 110])), RED),
            button("PauseButton", "II", rect([1, 1], [1, 1], [-100, -100], [-24, -24], order=5),
                   SLATE, [ui]),
            counter, hint, ad_break(), instruction, pause, banner, complete,
        ]}


# --- World ------------------------------------------------------------------------------------

def static_box(name, position, scale, rgb, rotation=None, texture=None):
    mesh = {"type": "MeshRenderer", "mesh": "Box", "color": colour(rgb)}
    if texture:
        mesh["texture"] = texture
    o = {"name": name, "position": r3(position), "scale": r3(scale),
         "components": [{"type": "BoxCollider"}, mesh]}
    if rotation:
        o["rotation"] = r3(rotation)
    return o


def world():
    h = ROOM_HALF
    objs = [
        {"name": "Sun", "rotation": [50, -30, 0],
         "components": [{"type": "DirectionalLight", "intensity": 1.0, "ambient": 0.4}]},
        static_box("Floor", [0, -0.1, 0], [2 * h, 0.2, 2 * h], [0.42, 0.62, 0.28],
                   texture="Grass"),
        static_box("WallNorth", [0, 1.5, h], [2 * h, 3, 0.3], [0.62, 0.45, 0.3], texture="Wood"),
        static_box("WallSouth", [0, 1.5, -h], [2 * h, 3, 0.3], [0.62, 0.45, 0.3], texture="Wood"),
        static_box("WallEast", [h, 1.5, 0], [0.3, 3, 2 * h], [0.58, 0.42, 0.28], texture="Wood"),
        static_box("WallWest", [-h, 1.5, 0], [0.3, 3, 2 * h], [0.58, 0.42, 0.28], texture="Wood"),
        static_box("Barn", [-9, 2, 11], [6, 4, 4], [0.7, 0.2, 0.16], texture="Wood"),
        static_box("BarnRoof", [-9, 4.3, 11], [6.4, 0.6, 4.4], [0.36, 0.36, 0.4], texture="Metal"),
        static_box("Cart", [8, 0.5, 9], [2.4, 1.0, 1.4], [0.55, 0.38, 0.22], [0, 25, 0],
                   texture="Wood"),
    ]
    return objs


def player(first_person, start=None):
    walker = []
    if first_person:
        edge = ROOM_HALF - 0.6
        walker = [{"type": "FirstPersonController", "view": "/Player/PlayerCamera",
                   "boundsMin": [-edge, 0, -edge], "boundsMax": [edge, 0, edge]}]
    return {
        "name": "Player", "tag": "Player", "layer": 2, "position": r3(start or PLAYER_START),
        "components": walker + [
            {"type": "Playercontroller", "holdPoint": "/Player/PlayerCamera/HoldPoint",
             "playerCamera": "/Player/PlayerCamera",
             "onLevelComplete": [call("/Effects", "Play", "LevelCelebration")]},
            {"type": "CapsuleCollider", "radius": 0.35, "height": 1.8, "center": [0, 0.9, 0]},
        ],
        "children": [{
            "name": "PlayerCamera", "tag": "MainCamera", "layer": 2,
            "position": [0, EYE_HEIGHT, 0],
            "components": [{"type": "Camera", "fieldOfView": 60, "nearClip": 0.1,
                            "farClip": 200, "background": "#8cc4ee"}],
            # Low and to the right of the view at any aspect (HeldItemView keeps it there).
            "children": [{"name": "HoldPoint", "position": [0.75, -0.48, 1.3],
                          "components": [{"type": "HeldItemView", "distance": 1.3,
                                          "viewportX": 0.8, "viewportY": 0.18,
                                          "view": "/Player/PlayerCamera"}]}],
        }]}


# --- Haystack ---------------------------------------------------------------------------------

PROP_KINDS = [
    # name, mesh, collider, base scale, colour, weight, texture
    ("HayBale", "Bale", "box", (0.5, 0.28, 0.3), (0.9, 0.76, 0.4), 5, "Straw"),
    ("Sack", "Sack", "box", (0.36, 0.36, 0.36), (0.72, 0.6, 0.42), 2, "Burlap"),
    ("Bucket", "Bucket", "sphere", (0.3, 0.3, 0.3), None, 2, "Metal"),
    ("Log", "Stick", "capsule", (0.22, 0.3, 0.22), (0.5, 0.34, 0.2), 2, "Wood"),
]
# Painted pails: red, blue, yellow, green.
BALL_COLOURS = [(0.78, 0.22, 0.18), (0.25, 0.45, 0.75), (0.88, 0.72, 0.2), (0.3, 0.6, 0.32)]


def heap_size(count):
    """Base radius and height of the heap: the standard size up to HEAP_FULL props, grown with
    the cube root of the count beyond it (large levels for benchmarks)."""
    grow = max(1.0, count / HEAP_FULL) ** (1 / 3)
    return HEAP_RADIUS * grow, HEAP_HEIGHT * grow


def heap_points(rng, count):
    radius, height = heap_size(count)
    points = []
    # Props already placed, by grid cell of MIN_SPACING: the spacing test looks at neighbours only.
    cells = {}
    tries = 0
    while len(points) < count and tries < 200000 + 100 * count:
        tries += 1
        x = rng.uniform(-radius, radius)
        z = rng.uniform(-radius, radius)
        y = rng.uniform(0.15, height)
        if (x * x + z * z) / radius ** 2 + (y / height) ** 2 > 1.0:
            continue
        cell = (int(math.floor(x / MIN_SPACING)), int(math.floor(y / MIN_SPACING)),
                int(math.floor(z / MIN_SPACING)))
        near = (p for dx in (-1, 0, 1) for dy in (-1, 0, 1) for dz in (-1, 0, 1)
                for p in cells.get((cell[0] + dx, cell[1] + dy, cell[2] + dz), ()))
        if any((x - p[0]) ** 2 + (y - p[1]) ** 2 + (z - p[2]) ** 2 < MIN_SPACING ** 2
               for p in near):
            continue
        points.append((x, y, z))
        cells.setdefault(cell, []).append((x, y, z))
    if len(points) < count:
        raise SystemExit("heap too dense: placed %d of %d props" % (len(points), count))
    return points


def collider_for(kind):
    if kind == "box":
        return {"type": "BoxCollider"}
    if kind == "sphere":
        return {"type": "SphereCollider", "radius": 0.5}
    return {"type": "CapsuleCollider", "radius": 0.5, "height": 2, "direction": 1}


def prop(rng, index, point):
    weights = [k[5] for k in PROP_KINDS]
    name, mesh, collider, base, rgb, _, texture = rng.choices(PROP_KINDS, weights)[0]
    s = rng.uniform(0.85, 1.2)
    scale = [b * s for b in base]
    if rgb is None:
        rgb = rng.choice(BALL_COLOURS)
    return {
        "name": "%s_%03d" % (name, index), "position": r3(point),
        "rotation": r3([rng.uniform(-35, 35), rng.uniform(0, 360), rng.uniform(-35, 35)]),
        "scale": r3(scale),
        "components": [
            {"type": "MeshRenderer", "mesh": mesh, "color": colour(vary(rng, rgb)),
             "texture": texture},
            collider_for(collider),
            {"type": "Rigidbody", "mass": round(rng.uniform(0.2, 0.32), 3)},
            {"type": "Hitobjects", "itemType": "Simple"},
            {"type": "PropItem"},
            {"type": "Outline"},
        ]}


def breakable(rng, index, point):
    shards = []
    for k in range(5):
        a = 2 * math.pi * k / 5 + rng.uniform(-0.3, 0.3)
        shards.append({
            "name": "Shard_%d" % k,
            "position": r3([0.45 * math.cos(a), rng.uniform(-0.35, 0.1), 0.45 * math.sin(a)]),
            "rotation": r3([rng.uniform(0, 90), rng.uniform(0, 360), rng.uniform(0, 90)]),
            "scale": r3([rng.uniform(0.25, 0.4), rng.uniform(0.12, 0.2), rng.uniform(0.2, 0.35)]),
            "components": [{"type": "MeshRenderer", "mesh": "Box", "color": "#b5562f",
                            "texture": "Clay"}]})
    return {
        "name": "Pot_%d" % index, "position": r3(point),
        "scale": [0.38, 0.38, 0.38],
        "components": [
            {"type": "MeshRenderer", "mesh": "Sphere", "color": "#c8683a", "texture": "Clay"},
            {"type": "SphereCollider", "radius": 0.5},
            {"type": "Rigidbody", "mass": 0.3},
            {"type": "Hitobjects", "itemType": "Breakable"},
            {"type": "PropItem"},
            {"type": "Outline", "color": [1.0, 0.5, 0.1, 1.0]},
        ],
        "children": [{"name": "Broken", "active": False, "children": shards}]}


def hay_bed(rng, radius=HEAP_RADIUS):
    straw = []
    for k in range(14):
        a = rng.uniform(0, 2 * math.pi)
        d = rng.uniform(radius * 0.6, radius * 1.15)
        straw.append({
            "name": "Straw_%02d" % k,
            "position": r3([d * math.cos(a), 0.03, d * math.sin(a)]),
            "rotation": [0, round(rng.uniform(0, 360), 1), 0],
            "scale": r3([0.05, 0.03, rng.uniform(0.5, 0.9)]),
            "components": [{"type": "MeshRenderer", "mesh": "Box", "color": "#e0c468",
                            "texture": "Straw"}]})
    # The haystack's base: a low mound of loose hay under the heap, hiding the needle, on a
    # wider skirt of flattened straw.
    return {"name": "HayBed", "children": [
        {"name": "Bed", "position": [0, 0.04, 0],
         "scale": r3([2 * radius + 0.6, 0.04, 2 * radius + 0.6]),
         "components": [{"type": "MeshRenderer", "mesh": "Cylinder", "color": "#d4b24f",
                         "texture": "Straw"}]},
        {"name": "Mound", "position": [0, 0.3, 0],
         "scale": r3([2 * radius * 0.92, 0.6, 2 * radius * 0.92]),
         "components": [{"type": "MeshRenderer", "mesh": "Mound", "color": "#d9b95a",
                         "texture": "Straw"}]},
    ] + straw}


def needle():
    return {
        "name": "Needle", "tag": "Needle", "position": [0, 0.06, 0], "rotation": [0, 35, 0],
        "scale": [0.04, 0.04, 0.7],
        "components": [
            {"type": "MeshRenderer", "mesh": "Box", "color": "#dfe6ee"},
            # Wider than the needle itself so that it can be aimed at.
            {"type": "BoxCollider", "size": [3, 3, 1]},
            {"type": "Rigidbody", "mass": 0.2},
            {"type": "Hitobjects", "itemType": "Simple"},
            {"type": "Outline", "color": [0.3, 0.9, 1.0, 1.0]},
        ]}


def haystack(rng, count):
    points = heap_points(rng, count)
    # Breakables sit among the outer props, so that they are thrown early.
    outer = sorted(range(count), key=lambda i: -math.dist(points[i], (0, 0, 0)))
    breakables = min(BREAKABLES, max(1, count // 4))
    step = min(7, count // breakables)
    breakable_at = set(outer[k * step] for k in range(breakables))
    props = []
    pots = 0
    for i, p in enumerate(points):
        if i in breakable_at:
            props.append(breakable(rng, pots, p))
            pots += 1
        else:
            props.append(prop(rng, i, p))
    return {
        "name": "Haystack", "position": [0, 0, 0],
        "components": [{"type": "HaystackManager", "haystackVisual": "/Haystack/HayBed",
                        "needleObject": "/Haystack/Needle"}],
        "children": [hay_bed(rng, heap_size(count)[0]), {"name": "Props", "children": props}, needle()]}


def effects():
    """The feedback objects: the effects channel, the particle emitters the renderer draws,
    GameFeel (pick, throw, break and needle feedback) and LevelCelebration (confetti, fanfare,
    coins, then the level-complete panel)."""
    def emitter(name, **fields):
        return {"name": name, "components": [dict({"type": "ParticleEmitter"}, **fields)]}
    return {
        "name": "Effects",
        "components": [
            {"type": "AudioSource"},
            {"type": "GameFeel", "player": "/Player", "haystack": "/Haystack",
             "sfxSource": "/Effects", "puff": "/Effects/BreakPuff",
             "trail": "/Effects/ThrowTrail", "glint": "/Effects/NeedleGlint"},
            {"type": "LevelCelebration", "confetti": "/Effects/Confetti", "sfxSource": "/Effects",
             "banner": "/HUD/CelebrationBanner",
             "bannerText": "/HUD/CelebrationBanner/CelebrationCoins",
             "panel": "/HUD/LevelCompletePanel",
             "panelCoinsText": "/HUD/LevelCompletePanel/CoinsEarned"},
        ],
        "children": [
            emitter("BreakPuff", count=28, speed=2.2, spread=1.0, gravity=-3.0, drag=2.5,
                    life=0.9, size=0.09, color=[0.92, 0.8, 0.5, 0.9],
                    colorAlt=[0.75, 0.45, 0.25, 0.9]),
            emitter("ThrowTrail", count=0, speed=0, gravity=0, drag=0, life=0.7, size=0.05,
                    color=[1.0, 0.95, 0.7, 0.9], colorAlt=[1.0, 0.85, 0.5, 0.9], glow=True),
            emitter("NeedleGlint", count=36, speed=1.6, spread=1.0, direction=[0, 1, 0],
                    gravity=0.0, drag=2.0, life=1.2, size=0.07, color=[0.8, 0.95, 1.0, 1.0],
                    colorAlt=[1.0, 1.0, 0.8, 1.0], glow=True),
            emitter("Confetti", count=90, speed=3.2, spread=0.7, direction=[0, 1, 0],
                    gravity=-3.5, drag=1.2, life=2.0, size=0.06, color=[1.0, 0.3, 0.3, 1.0],
                    colorAlt=[0.3, 0.6, 1.0, 1.0]),
        ]}


def scene(seed, count, first_person=True, start=None):
    rng = random.Random(seed)
    return {
        "name": "GamePlay",
        "layers": {"0": "Default", "2": "Ignore Raycast", "8": "HoldItem"},
        # The HUD comes before the player so that its buttons are found before the player's
        # controller wires them.
        "objects": world() + [hud(), player(first_person, start), haystack(rng, count), effects()],
    }


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--seed", type=int, default=DEFAULT_SEED)
    ap.add_argument("--props", type=int, default=DEFAULT_PROPS)
    ap.add_argument("--no-first-person-controller", dest="first_person_controller",
                    action="store_false", help="leave out the walk-and-look component")
    ap.add_argument("--player-z", type=float, default=PLAYER_START[2],
                    help="where the player starts on the Z axis (default %(default)s)")
    ap.add_argument("--out", default=os.path.join(here, "..", "data", "scenes", "GamePlay.json"))
    args = ap.parse_args()
    if not 1 <= args.props <= MAX_PROPS:
        raise SystemExit("--props must be between 1 and %d" % MAX_PROPS)
    start = [PLAYER_START[0], PLAYER_START[1], args.player_z]
    doc = scene(args.seed, args.props, args.first_person_controller, start)
    tmp = args.out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(doc, f, indent=1)
        f.write("\n")
    os.replace(tmp, args.out)
    print("wrote %s (%d props, seed %d)" % (os.path.normpath(args.out), args.props, args.seed))


if __name__ == "__main__":
    main()
