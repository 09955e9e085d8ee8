#!/usr/bin/env python3
"""Writes the screens' scene files (data/scenes/*.json) from one palette and a few
building blocks, so every screen shares its look. The JSON is committed; edit here
and run this again."""
import json
import os

ROOT = os.path.join(os.path.dirname(__file__), "..", "..", "data", "scenes")

# Palette
NAVY = "#16224a"
PANEL = "#1f3166"
ANSWER = "#2c4488"
GOLD = "#f5b83d"
GREEN = "#2fae6a"
RED = "#d9534f"
TEXT = "#ffffff"
MUTED = "#b9c6e8"
DARK = "#0e1530"
SHADOW = "#00000088"

CLIPS = {
    "sunet_corect": "sounds/correct.wav",
    "sunet_gresit": "sounds/wrong.wav",
    "sunet_tick": "sounds/tick.wav",
    "sunet_buton": "sounds/select.wav",
    "sunet_msg": "sounds/msg.wav",
    "sound_consecutive": "sounds/streak.wav",
    "sound_intro": "sounds/intro.wav",
}


def obj(name, rect, **parts):
    o = {"name": name, "rect": list(rect)}
    o.update(parts)
    return o


def label(text, size=32, color=TEXT, **kw):
    d = {"text": text, "size": size, "color": color}
    d.update(kw)
    return d


def panel(color, border=30, sprite="panel"):
    return {"sprite": sprite, "color": color, "border": border}


def button(name, rect, caption, call, color=ANSWER, size=36, keys=None, children=None, **extra):
    b = {"call": call}
    if keys:
        b["keys"] = keys
    o = obj(name, rect, sprite=panel(color), button=b, **extra)
    kids = [obj(name + "_text", (0, 0, rect[2], rect[3]),
                label=label(caption, size, bold=True, outline=SHADOW, wrap=False))]
    o["children"] = kids + (children or [])
    return o


def persistent_services():
    """The audio player and the ad service: the first screen brings them, later
    copies destroy themselves."""
    return [
        obj("MediaPlayer", (0, 0, 0, 0),
            audio=[{"role": "audioSource", "volume": 1.0},
                   {"role": "musicSource", "clip": "sounds/music.wav", "clipName": "music",
                    "loop": True, "volume": 0.5}],
            controller={"class": "MediaPlayer", "clips": {"tap": "sounds/tap.wav"}}),
        obj("Ads", (0, 0, 0, 0), controller={"class": "Ads"}),
    ]


def background():
    return obj("Background", (0, 0, 720, 1280), sprite={"sprite": "bg"})


def menu():
    items = [
        ("joc", "Joacă", GREEN, 46),
        ("categorii", "Alege categoriile", ANSWER, 36),
        ("OnlineButtonClick", "Joacă online", ANSWER, 36),
        ("fapte", "Realizări", ANSWER, 36),
        ("adaug", "Adaugă întrebări", ANSWER, 36),
        ("setari", "Setări", ANSWER, 36),
        ("ajut", "Părerea ta", ANSWER, 36),
    ]
    buttons = []
    y = 410
    for call, caption, color, size in items:
        h = 120 if call == "joc" else 88
        buttons.append(button(call, (110, y, 500, h), caption, call, color, size))
        y += h + 16
    objects = persistent_services() + [
        background(),
        obj("Menu", (0, 0, 720, 1280), controller={"class": "Menu"}, children=[
            obj("Logo", (285, 90, 150, 150), sprite={"sprite": "neuron", "color": GOLD}),
            obj("Title", (60, 250, 600, 100),
                label=label("Quizdor", 86, GOLD, bold=True, outline=SHADOW, wrap=False)),
            obj("Subtitle", (60, 345, 600, 50),
                label=label("Cât de multe știi? Pune-ți neuronii la treabă!", 26, MUTED)),
            *buttons,
            button("like", (210, 1186, 300, 64), "Urmărește-ne", "like", PANEL, 26),
        ]),
    ]
    return {"name": "meniu", "objects": objects}


def answer(letter, y):
    name, hl, lab = letter, letter + "2", "label" + letter
    key = {"A": ["a", "1"], "B": ["b", "2"], "C": ["c", "3"], "D": ["d", "4"]}[letter]
    return obj(name, (40, y, 640, 112), sprite=panel(ANSWER),
               button={"call": "select" + letter, "keys": key},
               tween_scale={"from": 0, "to": 1, "duration": 0.35, "factor": 1},
               children=[
                   obj(hl, (0, 0, 640, 112), sprite={"sprite": "highlight", "color": GOLD, "border": 30, "alpha": 0}),
                   obj("Letter" + letter, (18, 16, 80, 80), sprite={"sprite": "circle", "color": GOLD},
                       label=label(letter, 40, DARK, bold=True, wrap=False)),
                   obj(lab, (116, 6, 504, 100), label=label("", 32, TEXT, minSize=20, align="left")),
               ])


def joc():
    objects = persistent_services() + [
        background(),
        obj("Round", (0, 0, 720, 1280), audio=[{"role": "audio", "volume": 1.0}],
            controller={"class": "joc", "clips": CLIPS}, children=[
                # Top bar: back, category, neuron total.
                button("OnBackPressed", (30, 34, 96, 96), "‹", "OnBackPressed", PANEL, 56),
                obj("CategoryPill", (150, 44, 360, 76), sprite=panel(PANEL, 36), children=[
                    obj("labelCategory", (10, 0, 340, 76), label=label("", 30, GOLD, bold=True, wrap=False, minSize=20)),
                ]),
                obj("NeuronBox", (530, 44, 160, 76), sprite=panel(PANEL, 36), children=[
                    obj("NeuronIcon", (14, 12, 52, 52), sprite={"sprite": "neuron", "color": GOLD}),
                    obj("labelNeuron", (66, 0, 86, 76), label=label("0", 32, TEXT, bold=True, wrap=False, minSize=18)),
                ]),
                # Streak bar with its count and particles.
                obj("StreakTrack", (150, 150, 420, 26), sprite={"sprite": "bar", "color": DARK, "border": 11}),
                obj("SpriteConsecutive", (150, 150, 420, 26),
                    sprite={"sprite": "bar", "color": GOLD, "border": 11, "fill": 0},
                    tween_scale={"from": 1, "to": 1.08, "duration": 0.25, "factor": 0}),
                obj("labelConsecutive", (580, 138, 110, 50), label=label("", 34, GOLD, bold=True, wrap=False)),
                obj("StreakCaption", (30, 138, 110, 50), label=label("Serie", 26, MUTED, wrap=False)),
                obj("ParticleConsecutive", (320, 123, 80, 80),
                    particles={"count": 28, "lifetime": 0.9, "speed": 380, "size": 16, "color": GOLD}),
                # Countdown bar.
                obj("TimeTrack", (40, 200, 560, 22), sprite={"sprite": "bar", "color": DARK, "border": 10}),
                obj("Sprite_timp", (40, 200, 560, 22), sprite={"sprite": "bar", "color": GREEN, "border": 10}),
                obj("labelTime", (610, 186, 80, 50), label=label("", 32, TEXT, bold=True, wrap=False)),
                # The question.
                obj("QuestionPanel", (30, 250, 660, 310), sprite=panel(NAVY, 34), children=[
                    obj("labelEnunt", (30, 20, 600, 270), label=label("", 40, TEXT, minSize=24),
                        tween_scale={"from": 0.85, "to": 1, "duration": 0.35, "factor": 1}),
                ]),
                answer("A", 585), answer("B", 712), answer("C", 839), answer("D", 966),
                # Lifelines and the final answer.
                obj("Sprite_fifty", (40, 1118, 160, 112), sprite=panel(PANEL), button={"call": "OnFiftyButtonClick", "shrinkOnClick": True},
                    tween_scale={"from": 0.6, "to": 1, "duration": 0.3, "factor": 1}, children=[
                        obj("FiftyText", (0, 0, 160, 112), label=label("50:50", 36, GOLD, bold=True, wrap=False)),
                    ]),
                button("SpriteRaspunsFinal", (220, 1118, 280, 112), "Răspuns final", "OnFinalAsnwerClick", GREEN, 34,
                       keys=["enter"]),
                obj("Sprite_pass", (520, 1118, 160, 112), sprite=panel(PANEL), button={"call": "OnPassButtonClick", "shrinkOnClick": True},
                    tween_scale={"from": 0.6, "to": 1, "duration": 0.3, "factor": 1}, children=[
                        obj("PassText", (0, 0, 160, 112), label=label("Pas", 36, GOLD, bold=True, wrap=False)),
                    ]),
                # The message popup: fades in on a message and out again by itself.
                obj("SpriteMsg", (50, 400, 620, 330), alpha=0, sprite=panel("#22346e", 34),
                    tween_alpha={"from": 0, "to": 1, "duration": 0.3, "factor": 0, "holdThenReverse": 2.6},
                    children=[
                        obj("MsgBorder", (0, 0, 620, 330), sprite={"sprite": "outline", "color": GOLD, "border": 30}),
                        obj("labelMsg", (30, 20, 560, 290), label=label("", 36, TEXT, bold=True, minSize=22)),
                    ]),
            ]),
    ]
    return {"name": "joc", "objects": objects}


def write(scene):
    path = os.path.join(ROOT, scene["name"] + ".json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(scene, f, ensure_ascii=False, indent=1)
        f.write("\n")


if __name__ == "__main__":
    os.makedirs(ROOT, exist_ok=True)
    for s in (menu(), joc()):
        write(s)
    print("scenes written to", os.path.normpath(ROOT))
