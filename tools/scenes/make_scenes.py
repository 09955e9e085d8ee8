#!/usr/bin/env python3
"""Writes the screens' scene files (data/scenes/*.json) from one palette and a few
building blocks, so every screen shares its look, and the text index
(data/text_index.json). Category names and achievement titles come from the C++ tables
(see game_tables.py). The JSON is committed; edit here and run this again."""
import json
import os

import game_tables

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


def button(name, rect, caption, call, color=ANSWER, size=36, keys=None, children=None, text=TEXT, min_size=20, **extra):
    b = {"call": call}
    if keys:
        b["keys"] = keys
    o = obj(name, rect, sprite=panel(color), button=b, **extra)
    # Dark text on the light gold; the caption keeps a margin from the button's edges.
    shadow = SHADOW if text == TEXT else "#00000000"
    kids = [obj(name + "_text", (12, 0, rect[2] - 24, rect[3]),
                label=label(caption, size, text, bold=True, outline=shadow, wrap=False, minSize=min(size, min_size)))]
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
        obj("AnalyticsSession", (0, 0, 0, 0), controller={"class": "AnalyticsSession"}),
        overlay(),
    ]


def overlay():
    """The kept layer above every screen: one dimmed background, the message and the
    loading popups, and the screen fade on top of everything."""
    return obj("Overlay", (0, 0, 720, 1280), controller={"class": "Overlay"}, children=[
        obj("backgroundTweenAlpha", (0, 0, 720, 1280), alpha=0, blocksInput=True,
            sprite={"sprite": "white", "color": "#050a1ccc"},
            tween_alpha={"from": 0, "to": 1, "duration": 0.25, "factor": 0}),
        obj("messageTweenScale", (70, 470, 580, 340), scale=0, blocksInput=True,
            sprite=panel(PANEL, 34),
            tween_scale={"from": 0, "to": 1, "duration": 0.25, "factor": 0}, children=[
                obj("MessageBorder", (0, 0, 580, 340), sprite={"sprite": "outline", "color": GOLD, "border": 30}),
                obj("messageLabel", (30, 24, 520, 200), label=label("", 34, TEXT, bold=True, minSize=20)),
                button("HideMessage", (170, 244, 240, 72), "Închide", "HideMessage", ANSWER, 30,
                       keys=["enter"]),
            ]),
        obj("loadingTweenScale", (110, 540, 500, 200), scale=0, blocksInput=True,
            sprite=panel(PANEL, 34),
            tween_scale={"from": 0, "to": 1, "duration": 0.25, "factor": 0}, children=[
                obj("LoadingIcon", (40, 60, 80, 80), sprite={"sprite": "neuron", "color": GOLD}),
                obj("loadingMessageLabel", (130, 20, 340, 160),
                    label=label("", 32, TEXT, bold=True, minSize=20, align="left")),
            ]),
        obj("fadeOutTweenAlpha", (0, 0, 720, 1280), alpha=0, blocksInput=True,
            sprite={"sprite": "white", "color": DARK},
            tween_alpha={"from": 0, "to": 1, "duration": 0.3, "factor": 0}),
    ])


def background():
    return obj("Background", (0, 0, 720, 1280), sprite={"sprite": "bg"})


def menu():
    items = [
        ("joc", "Joacă", GREEN, 46),
        ("categorii", "Alege categoriile", ANSWER, 36),
        ("OnlineButtonClick", "Joacă online", ANSWER, 36),
        ("fapte", "Realizări", ANSWER, 36),
        ("adaug", "Adaugă întrebări", ANSWER, 36),
        ("statistici", "Statistici", ANSWER, 36),
        ("setari", "Setări", ANSWER, 36),
        ("ajut", "Părerea ta", ANSWER, 36),
    ]
    buttons = []
    y = 400
    for call, caption, color, size in items:
        h = 110 if call == "joc" else 80
        buttons.append(button(call, (110, y, 500, h), caption, call, color, size))
        y += h + 12
    objects = persistent_services() + [
        background(),
        obj("Menu", (0, 0, 720, 1280), controller={"class": "Menu"}, children=[
            obj("Logo", (285, 90, 150, 150), sprite={"sprite": "neuron", "color": GOLD}),
            obj("Title", (60, 250, 600, 100),
                label=label("Quizdor", 86, GOLD, bold=True, outline=SHADOW, wrap=False, minSize=56)),
            obj("Subtitle", (60, 345, 600, 50),
                label=label("Cât de multe știi? Pune-ți neuronii la treabă!", 26, MUTED, wrap=False, minSize=15)),
            *buttons,
            button("like", (210, 1184, 300, 76), "Urmărește-ne", "like", PANEL, 26),
        ]),
        consent_popup(),
    ]
    return {"name": "meniu", "objects": objects}


def answer(letter, y):
    name, hl, lab = letter, letter + "2", "label" + letter
    key = {"A": ["a", "1"], "B": ["b", "2"], "C": ["c", "3"], "D": ["d", "4"]}[letter]
    return obj(name, (40, y, 640, 112), sprite=panel(ANSWER),
               button={"call": "select" + letter, "keys": key},
               tween_scale={"from": 0, "to": 1, "duration": 0.35, "factor": 1},
               children=[
                   obj(hl, (0, 0, 640, 112), untinted=True, sprite={"sprite": "highlight", "color": GOLD, "border": 30, "alpha": 0}),
                   obj("Letter" + letter, (18, 16, 80, 80), sprite={"sprite": "circle", "color": GOLD},
                       label=label(letter, 40, DARK, bold=True, wrap=False)),
                   obj(lab, (116, 6, 444, 100), label=label("", 32, TEXT, minSize=20, align="left")),
                   # The reveal's mark: ✓ on a right answer, ✗ on a wrong pick.
                   obj("Mark" + letter, (564, 24, 64, 64), untinted=True, sprite={"sprite": "circle", "color": "#ffffff00"},
                       label=label("", 44, GREEN, bold=True, wrap=False, minSize=30)),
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
                # Between the reveal's two buttons, which come up over this row.
                obj("TimeOffLabel", (240, 186, 240, 50), active=False,
                    label=label("Fără cronometru", 22, MUTED, bold=True, wrap=False, minSize=14)),
                # The question.
                obj("QuestionPanel", (30, 250, 660, 310), sprite=panel(NAVY, 34), children=[
                    obj("labelEnunt", (30, 20, 600, 270), label=label("", 40, TEXT, minSize=24),
                        tween_scale={"from": 0.85, "to": 1, "duration": 0.35, "factor": 1}),
                ]),
                # The explanation: over the question, so the lit right answer stays in view.
                # Before the answers, so its Enter wins over the final answer's.
                explanation_panel((30, 246, 660, 330)),
                answer("A", 585), answer("B", 712), answer("C", 839), answer("D", 966),
                # On the reveal: "De ce?" and the discreet "Raportează", over the timer row.
                *reveal_tools(176),
                # Lifelines and the final answer.
                obj("Sprite_fifty", (30, 1118, 150, 112), sprite=panel(PANEL), button={"call": "OnFiftyButtonClick", "shrinkOnClick": True},
                    tween_scale={"from": 0.6, "to": 1, "duration": 0.3, "factor": 1}, children=[
                        obj("FiftyText", (0, 0, 150, 112), label=label("50:50", 36, GOLD, bold=True, wrap=False, minSize=24)),
                        obj("FiftyUsedMark", (0, 76, 150, 34), active=False,
                            label=label("folosit", 24, MUTED, bold=True, wrap=False)),
                    ]),
                button("SpriteRaspunsFinal", (196, 1118, 328, 112), "Răspuns final", "OnFinalAsnwerClick", GREEN, 32,
                       keys=["enter"]),
                obj("Sprite_pass", (540, 1118, 150, 112), sprite=panel(PANEL), button={"call": "OnPassButtonClick", "shrinkOnClick": True},
                    tween_scale={"from": 0.6, "to": 1, "duration": 0.3, "factor": 1}, children=[
                        obj("PassText", (0, 0, 150, 112), label=label("Pas", 36, GOLD, bold=True, wrap=False, minSize=24)),
                        obj("PassUsedMark", (0, 76, 150, 34), active=False,
                            label=label("folosit", 24, MUTED, bold=True, wrap=False)),
                    ]),
                # The message popup: over the header, so it never hides the question or
                # the answers; fades in on a message and out again by itself.
                obj("SpriteMsg", (20, 14, 680, 222), alpha=0, sprite=panel("#22346e", 34),
                    tween_alpha={"from": 0, "to": 1, "duration": 0.3, "factor": 0, "holdThenReverse": 2.6},
                    children=[
                        obj("MsgBorder", (0, 0, 680, 222), sprite={"sprite": "outline", "color": GOLD, "border": 30}),
                        obj("labelMsg", (24, 12, 632, 198), label=label("", 32, TEXT, bold=True, minSize=20)),
                    ]),
            ]),
    ]
    objects.append(report_card())
    return {"name": "joc", "objects": objects}


def explanation_panel(rect):
    """The explanation of the revealed question, with its close button."""
    w, h = rect[2], rect[3]
    return obj("ExplanationPanel", rect, active=False, sprite=panel("#22346e", 34), children=[
        obj("ExplanationBorder", (0, 0, w, h), sprite={"sprite": "outline", "color": GOLD, "border": 30}),
        obj("ExplanationTitle", (30, 12, w - 60, 48), label=label("De ce?", 32, GOLD, bold=True, wrap=False)),
        obj("explanationLabel", (30, 60, w - 60, h - 150), label=label("", 30, TEXT, minSize=20)),
        button("CloseExplanation", ((w - 260) // 2, h - 84, 260, 72), "Continuă", "CloseExplanation",
               ANSWER, 28, keys=["enter"]),
    ])


def quiet_button(name, rect, caption, call, **extra):
    """A discreet button: the panel colour, muted text, a thin outline."""
    b = button(name, rect, caption, call, PANEL, 26, **extra)
    b["children"][0]["label"]["color"] = MUTED
    b["children"].append(obj(name + "_border", (0, 0, rect[2], rect[3]),
                             sprite={"sprite": "outline", "color": "#4a5a8c", "border": 30}))
    return b


def reveal_tools(y, why_x=30, why_w=200, why_call="OnDeCeClick", report_call="OpenReport"):
    """"De ce?" and "Raportează": shown on the reveal only."""
    # 72 px tall, as every control: a finger's width.
    why = button("DeCe", (why_x, y, why_w, 72), "De ce?", why_call, GOLD, 28, active=False)
    why["children"][0]["label"]["color"] = DARK
    why["children"][0]["label"]["outline"] = "#00000000"
    return [why, quiet_button("reportButton", (490, y, 200, 72), "Raportează", report_call, active=False,
                              min_size=16)]


REPORT_REASONS = ["Răspunsul marcat e greșit", "Mai multe răspunsuri sunt corecte",
                  "Greșeală de scriere", "Informație depășită", "Altceva"]


def report_card():
    """The report card: a modal card over the whole screen; the form with the five reasons
    and an optional text, and the outcome face that replaces it once sent."""
    w, h = 620, 820
    form = [
        obj("ReportTitle", (30, 24, 560, 56), label=label("Raportează întrebarea", 36, GOLD, bold=True, wrap=False, minSize=24)),
        obj("ReportHint", (30, 84, 560, 36), label=label("Ce nu e în regulă?", 24, MUTED, wrap=False, minSize=16)),
    ]
    for i, caption in enumerate(REPORT_REASONS):
        name = "reportReason%d" % i
        form.append(obj(name, (30, 130 + i * 78, 560, 72), sprite=panel(ANSWER, 26),
                        toggle={"call": "ChooseReason%d" % i, "onColor": GREEN, "offColor": ANSWER,
                                "mark": name + "_mark"},
                        children=[
                            obj(name + "_mark", (12, 14, 44, 44), active=False,
                                sprite={"sprite": "circle", "color": TEXT},
                                label=label("✓", 30, GREEN, bold=True, wrap=False)),
                            obj(name + "_text", (66, 0, 480, 72),
                                label=label(caption, 26, TEXT, bold=True, align="left", wrap=False, minSize=16)),
                        ]))
    form += [
        obj("reportText", (30, 530, 560, 140), sprite=panel(NAVY, 30),
            input={"label": "reportTextLabel", "maxLength": 300, "multiline": True},
            children=[
                obj("reportText_border", (0, 0, 560, 140), sprite={"sprite": "outline", "color": MUTED, "border": 30}),
                form_label("reportTextLabel", (20, 10, 520, 120), "Detalii (opțional)", 24, valign="top"),
            ]),
        obj("reportTextCount", (330, 674, 260, 30), label=label("0/300", 20, MUTED, align="right", wrap=False, minSize=14)),
        button("CancelReport", (30, 720, 270, 84), "Renunță", "CancelReport", ANSWER, 30),
        button("SendReport", (320, 720, 270, 84), "Trimite", "SendReport", GREEN, 30, keys=["enter"]),
    ]
    result = [
        obj("reportMessage", (40, 180, 540, 340), label=label("", 34, TEXT, bold=True, minSize=20)),
        button("CloseReport", (160, 600, 300, 90), "Închide", "CloseReport", ANSWER, 32, keys=["enter"]),
    ]
    return obj("ReportPanel", (0, 0, 720, 1280), active=False, blocksInput=True,
               sprite={"sprite": "white", "color": "#050a1ccc"}, controller={"class": "ReportCard"},
               children=[obj("ReportBox", (50, 230, w, h), sprite=panel(PANEL, 34), children=[
                   obj("ReportBorder", (0, 0, w, h), sprite={"sprite": "outline", "color": GOLD, "border": 30}),
                   obj("ReportForm", (0, 0, w, h), children=form),
                   obj("ReportResult", (0, 0, w, h), active=False, children=result),
               ])])


def header(title, back_call):
    return [
        button(back_call, (30, 34, 96, 96), "‹", back_call, PANEL, 56),
        obj("Title", (140, 34, 440, 96), label=label(title, 44, GOLD, bold=True, outline=SHADOW, wrap=False, minSize=28)),
    ]


def screen(name, controller, children, extra=None):
    objects = persistent_services() + [
        background(),
        obj(name + "Screen", (0, 0, 720, 1280), controller={"class": controller}, children=children),
    ] + (extra or [])
    return {"name": name, "objects": objects}


ROUND_CATEGORIES = [c.name for c in game_tables.round_categories()]


def categories():
    kids = header("Categorii", "back") + [
        obj("Hint", (40, 140, 640, 50),
            label=label("Atinge categoriile din care vrei întrebări", 26, MUTED, minSize=20)),
    ]
    for i, name in enumerate(ROUND_CATEGORIES):
        col, row = i % 2, i // 2
        x, y = 40 + col * 330, 204 + row * 112
        kids.append(obj(str(i), (x, y, 310, 96), sprite=panel(ANSWER),
                        toggle={"call": "click_categorie", "onColor": GREEN, "offColor": ANSWER,
                                "mark": str(i) + "_mark"},
                        children=[
                            obj(str(i) + "_mark", (12, 22, 52, 52), active=False,
                                sprite={"sprite": "circle", "color": TEXT},
                                label=label("✓", 36, GREEN, bold=True, wrap=False, minSize=24)),
                            # Centred on the button, clear of the tick on its left.
                            obj(str(i) + "_text", (70, 0, 170, 96),
                                label=label(name, 30, TEXT, bold=True, outline=SHADOW, wrap=False, minSize=16)),
                        ]))
    kids.append(obj("AllHint", (40, 1110, 640, 40),
                    label=label("Fără nicio alegere joci cu toate categoriile.", 22, MUTED, minSize=18)))
    kids.append(button("gata", (160, 1160, 400, 96), "Gata", "gata", GOLD, 40, keys=["enter"], text=DARK))
    return screen("CategoriesScene", "categorii", kids)


def switch_row(name, call, caption, y, h=104):
    return obj(name, (40, y, 640, h), sprite=panel(PANEL),
               toggle={"call": call, "track": name + "_track", "onColor": GREEN, "offColor": "#4a557a",
                       "knob": name + "_knob", "knobOffX": 8, "knobOnX": 84,
                       "stateLabel": name + "_state", "onText": "Pornit", "offText": "Oprit"},
               children=[
                   obj(name + "_caption", (26, 0, 308, h), label=label(caption, 34, TEXT, bold=True, align="left", wrap=False, minSize=18)),
                   obj(name + "_state", (344, 0, 122, h), label=label("", 26, MUTED, bold=True, align="right", wrap=False, minSize=16)),
                   obj(name + "_track", (476, (h - 68) // 2, 148, 68), sprite={"sprite": "panel", "color": "#4a557a", "border": 34}, children=[
                       obj(name + "_knob", (8, 6, 56, 56), sprite={"sprite": "circle", "color": TEXT}),
                   ]),
               ])


def settings():
    kids = header("Setări", "OnBackPressed") + [
        switch_row("musicToggle", "ToggleMusic", "Muzică", 146),
        switch_row("soundsToggle", "ToggleSounds", "Efecte sonore", 258),
        switch_row("counterTimeToggle", "ToggleCounterTime", "Cronometru", 370),
        obj("CounterHint", (60, 476, 600, 72),
            label=label("Cel puțin 10 secunde pe întrebare; un răspuns valorează ±2 neuroni.", 22, MUTED, minSize=16)),
        switch_row("vibrationsToggle", "ToggleVibrate", "Vibrații", 552),
        obj("VibrateHint", (60, 658, 600, 40),
            label=label("O vibrație scurtă la un răspuns greșit.", 22, MUTED, minSize=16)),
        switch_row("explanationsToggle", "ToggleExplanations", "Explicații", 702),
        obj("ExplanationsHint", (60, 808, 600, 88),
            label=label("După un răspuns greșit afli de ce e corect răspunsul marcat; „De ce?” îți arată explicația oricând.", 22, MUTED, minSize=16)),
        switch_row("reducedMotionToggle", "ToggleReducedMotion", "Mișcare redusă", 900),
        switch_row("highContrastToggle", "ToggleHighContrast", "Contrast ridicat", 1012),
        obj("TextSizeRow", (40, 1124, 640, 104), sprite=panel(PANEL), children=[
            obj("TextSizeCaption", (30, 0, 300, 104),
                label=label("Mărime text", 34, TEXT, bold=True, align="left", wrap=False, minSize=20)),
            obj("textSizePicker", (340, 12, 284, 80), sprite=panel(ANSWER),
                dropdown={"options": ["100 %", "125 %", "150 %"], "value": "100 %", "call": "OnTextSizeChanged",
                          "valueLabel": "textSizeValue", "rowHeight": 96},
                children=[
                    obj("textSizePicker_border", (0, 0, 284, 80), sprite={"sprite": "outline", "color": MUTED, "border": 30}),
                    obj("textSizeValue", (20, 0, 190, 80),
                        label=label("100 %", 32, TEXT, bold=True, align="left", wrap=False, minSize=20)),
                    obj("textSizeArrow", (220, 0, 50, 80), label=label("▼", 26, GOLD, wrap=False)),
                ]),
        ]),
    ]
    return screen("SettingsScene", "Settings", kids)


def feedback():
    kids = header("Părerea ta", "OnBackPressed") + [
        obj("Intro", (50, 150, 620, 110),
            label=label("Spune-ne ce îți place, ce nu îți place și ce ai vrea în joc. Mesajul se deschide în aplicația ta de e-mail.", 26, MUTED, minSize=20)),
        obj("SuggestionBox", (40, 280, 640, 560), sprite=panel(NAVY, 34),
            input={"label": "Label_sugestie", "maxLength": 1000, "multiline": True, "counter": "SuggestionCount"},
            children=[
                obj("SuggestionBorder", (0, 0, 640, 560), sprite={"sprite": "outline", "color": MUTED, "border": 30}),
                obj("Label_sugestie", (30, 24, 580, 512),
                    label={"text": "Scrie aici sugestia ta…", "placeholder": "Scrie aici sugestia ta…",
                           "size": 30, "color": TEXT, "align": "left", "valign": "top", "minSize": 20}),
            ]),
        obj("SuggestionCount", (480, 846, 200, 36), label=label("", 22, MUTED, align="right", wrap=False)),
        button("SendFeedback", (160, 900, 400, 100), "Trimite", "SendFeedback", GREEN, 40),
    ]
    return screen("FeedbackScene", "feedback", kids)


MEDALS = [(c.medal_object, c.name) for c in game_tables.medal_rows()]

ACHIEVEMENTS = game_tables.achievements()


def achievements():
    kids = header("Realizări", "OnBackPressed") + [
        obj("MedalsCaption", (40, 136, 640, 40), label=label("Medalii: peste 10 % lut, 50 % argint, 80 % aur", 22, MUTED, wrap=False, minSize=16)),
    ]
    for i, (name, caption) in enumerate(MEDALS):
        col, row = i % 5, i // 5
        x, y = 20 + col * 136, 180 + row * 142
        kids.append(obj(name + "_cell", (x, y, 136, 142), children=[
            obj(name, (26, 4, 84, 84), sprite={"sprite": "stea0"}),
            # One size for every caption, "Calculatoare" and "Mondenități" included.
            obj(name + "_caption", (2, 92, 132, 40), label=label(caption, 19, TEXT, wrap=False, minSize=13)),
        ]))
    kids.append(obj("AchievementsCaption", (40, 612, 640, 40),
                    label=label("Realizări deblocate: cu roșu și cu stea", 22, MUTED, wrap=False, minSize=16)))
    per_page = 8
    for p in range(4):
        rows = []
        for k, (key, title, desc) in enumerate(ACHIEVEMENTS[p * per_page:(p + 1) * per_page]):
            y = k * 68
            rows.append(obj(key + "_row", (30, y, 660, 66), sprite=panel(PANEL, 24), children=[
                obj(key + "_star", (10, 9, 48, 48), sprite={"sprite": "stea0"}),
                obj(key, (70, 2, 580, 34), label=label(title, 26, TEXT, bold=True, align="left", wrap=False, minSize=16)),
                obj(key + "_desc", (70, 36, 580, 28), label=label(desc, 21, MUTED, align="left", wrap=False, minSize=14)),
            ]))
        kids.append(obj("Page" + str(p), (0, 656, 720, 550), active=(p == 0), children=rows))
    kids += [
        button("PreviousPage", (150, 1196, 110, 76), "‹", "PreviousPage", PANEL, 48),
        obj("PageLabel", (270, 1196, 180, 76), label=label("1 / 4", 30, TEXT, bold=True, wrap=False, minSize=20)),
        button("NextPage", (460, 1196, 110, 76), "›", "NextPage", PANEL, 48),
    ]
    return screen("fapte", "fapte", kids)


CATEGORIES = [c.name for c in game_tables.categories()]


def form_label(name, rect, placeholder, size, **kw):
    return obj(name, rect, label={"text": placeholder, "placeholder": placeholder, "size": size,
                                  "color": TEXT, "align": "left", "minSize": 18, **kw})


def counter(name, rect):
    return obj(name, rect, label=label("", 20, MUTED, align="right", wrap=False))


def picker(name, rect, options, call, label_name, placeholder, size, row_height):
    w, h = rect[2], rect[3]
    return obj(name, rect, sprite=panel(PANEL),
               dropdown={"options": options, "call": call, "rowHeight": row_height},
               children=[
                   obj(name + "_border", (0, 0, w, h), sprite={"sprite": "outline", "color": MUTED, "border": 30}),
                   form_label(label_name, (20, 0, w - 76, h), placeholder, size, bold=True, wrap=False, minSize=16),
                   obj(name + "_arrow", (w - 56, 0, 40, h), label=label("▼", 26, GOLD, wrap=False)),
               ])


def trimite_cuvant():
    """The add-question form: the question, four answers, a category and the right
    letter; small counters show the room left while typing."""
    kids = header("Adaugă întrebări", "back") + [
        obj("Hint", (40, 136, 640, 40),
            label=label("Propune o întrebare; dacă e bună, intră în joc.", 22, MUTED, wrap=False, minSize=15)),
        obj("Input_intrebare", (40, 184, 640, 200), sprite=panel(NAVY, 34),
            input={"label": "Label_intrebare", "maxLength": 160, "multiline": True, "counter": "Count_intrebare"},
            children=[
                obj("Input_intrebare_border", (0, 0, 640, 200), sprite={"sprite": "outline", "color": MUTED, "border": 30}),
                form_label("Label_intrebare", (24, 14, 592, 150), "Scrie aici întrebarea", 30, valign="top", minSize=20),
                counter("Count_intrebare", (440, 164, 180, 30)),
            ]),
    ]
    for i, letter in enumerate("ABCD"):
        y = 404 + i * 116
        kids.append(obj("Input_" + letter, (40, y, 640, 100), sprite=panel(ANSWER),
                        input={"label": "Label_" + letter, "maxLength": 50, "counter": "Count_" + letter},
                        children=[
                            obj("Letter_" + letter, (14, 16, 68, 68), sprite={"sprite": "circle", "color": GOLD},
                                label=label(letter, 36, DARK, bold=True, wrap=False)),
                            form_label("Label_" + letter, (98, 6, 430, 88), "Varianta " + letter, 28),
                            counter("Count_" + letter, (530, 60, 96, 30)),
                        ]))
    kids += [
        # The two pickers one above the other, in the answers' type size.
        picker("Sprite_alegecategoria", (40, 880, 640, 84), CATEGORIES, "alege_categoria",
               "Label_alegecategorie", "Alege categoria", 28, 78),
        picker("Sprite_corect", (40, 976, 640, 84), ["A", "B", "C", "D"], "raspunsul_corect",
               "Label_corect", "Răspuns corect", 28, 84),
        button("trimite_intrebare", (160, 1072, 400, 96), "Trimite", "trimite_intrebare", GREEN, 40),
        # The message popup: a fade toggled once per message, below the form so it
        # never hides what the player typed.
        obj("SpriteMsg", (30, 1178, 660, 96), alpha=0, sprite=panel("#22346e", 34),
            tween_alpha={"from": 0, "to": 1, "duration": 0.3, "factor": 0},
            children=[
                obj("MsgBorder", (0, 0, 660, 96), sprite={"sprite": "outline", "color": GOLD, "border": 30}),
                obj("LabelMsg", (24, 4, 612, 88), label=label("", 28, TEXT, bold=True, minSize=16)),
            ]),
    ]
    objects = persistent_services() + [
        background(),
        obj("AddQuestion", (0, 0, 720, 1280), audio=[{"role": "audio", "volume": 1.0}],
            controller={"class": "adaug", "clips": {"sunet_msg": CLIPS["sunet_msg"]}}, children=kids),
    ]
    return {"name": "trimite_cuvant", "objects": objects}


def consent_popup():
    """The privacy consent popup: over a dimmed background on the main menu until the
    player answers once."""
    return obj("GdprPopup", (0, 0, 720, 1280), controller={"class": "GdprPopup"}, children=[
        obj("backgroundTweenAlpha", (0, 0, 720, 1280), alpha=0, blocksInput=True,
            sprite={"sprite": "white", "color": "#050a1ccc"},
            tween_alpha={"from": 0, "to": 1, "duration": 0.25, "factor": 0}),
        obj("popupTweenScale", (50, 300, 620, 680), scale=0, blocksInput=True, sprite=panel(PANEL, 34),
            tween_scale={"from": 0, "to": 1, "duration": 0.3, "factor": 0}, children=[
                obj("GdprBorder", (0, 0, 620, 680), sprite={"sprite": "outline", "color": GOLD, "border": 30}),
                obj("GdprTitle", (30, 24, 560, 70), label=label("Confidențialitatea ta", 38, GOLD, bold=True, wrap=False, minSize=24)),
                obj("GdprText", (40, 100, 540, 250),
                    label=label("Ca să facem jocul mai bun, Quizdor poate trimite statistici anonime despre ecranele pe care le deschizi. Le trimitem doar dacă ești de acord; poți juca la fel în ambele cazuri.", 26, TEXT, minSize=18)),
                button("ViewPrivacyPolicy", (60, 370, 500, 76), "Politica de confidențialitate", "ViewPrivacyPolicy", NAVY, 26),
                button("AcceptGDPR", (60, 470, 500, 86), "Sunt de acord", "AcceptGDPR", GREEN, 32, keys=["enter"]),
                button("DeclineGdpr", (60, 572, 500, 76), "Nu, mulțumesc", "DeclineGdpr", ANSWER, 28),
            ]),
    ])


def lobby():
    """The online lobby: the player's name, the category and creation of a new game,
    and the scrolling list of games (rows made from the template, arranged by the
    list's grid)."""
    row_h, gap = 104, 12
    kids = header("Joacă online", "OnBackButtonClick") + [
        obj("NicknameCaption", (44, 146, 632, 34),
            label=label("Numele tău", 24, MUTED, bold=True, align="left", wrap=False, minSize=16)),
        obj("NicknameField", (40, 182, 640, 84), sprite=panel(NAVY, 34),
            input={"label": "labelNickname", "maxLength": 24},
            children=[
                obj("NicknameBorder", (0, 0, 640, 84), sprite={"sprite": "outline", "color": MUTED, "border": 30}),
                obj("labelNickname", (28, 0, 584, 84),
                    label={"text": "New Player", "placeholder": "New Player", "size": 34, "color": TEXT,
                           "bold": True, "align": "left", "wrap": False, "minSize": 22}),
            ]),
        obj("CategoryCaption", (44, 284, 632, 34),
            label=label("Categoria jocului nou", 24, MUTED, bold=True, align="left", wrap=False, minSize=16)),
        obj("CategoryPicker", (40, 320, 420, 88), sprite=panel(ANSWER),
            controller={"class": "CategoryPicker"},
            dropdown={"options": ["Toate"], "value": "Toate", "call": "OnCategorySelected",
                      "target": "LobbyScreen", "valueLabel": "selectedCategoryLabel", "rowHeight": 78},
            children=[
                obj("selectedCategoryLabel", (24, 0, 330, 88),
                    label=label("Toate", 32, TEXT, bold=True, align="left", wrap=False, minSize=20)),
                obj("CategoryArrow", (356, 0, 50, 88), label=label("▾", 40, GOLD, bold=True, wrap=False)),
            ]),
        button("CreateGame", (476, 320, 204, 88), "Creează", "CreateGame", GREEN, 34),
        obj("GamesCaption", (44, 434, 400, 60),
            label=label("Jocuri", 36, GOLD, bold=True, align="left", wrap=False, outline=SHADOW, minSize=24)),
        button("RefreshList", (420, 428, 260, 76), "Reîmprospătează", "RefreshList", PANEL, 26, min_size=16),
        obj("ListViewport", (30, 512, 660, 640), sprite=panel(DARK, 30),
            scroll={"content": "scrollView"}, children=[
                obj("scrollView", (0, 0, 660, 640),
                    grid={"columns": 1, "cellWidth": 660, "cellHeight": row_h + gap}),
            ]),
        obj("rowPrefab", (0, 0, 660, row_h), template=True, sprite=panel(ANSWER, 26), children=[
            obj("gameTitleLabel", (26, 8, 560, 52),
                label=label("", 30, TEXT, bold=True, align="left", wrap=False, minSize=20)),
            obj("statusLabel", (26, 58, 330, 38), label=label("", 24, MUTED, align="left", wrap=False, minSize=18)),
            obj("progressLabel", (360, 58, 226, 38), label=label("", 22, MUTED, align="right", wrap=False, minSize=16)),
            obj("openMark", (596, 0, 50, row_h), active=False, label=label("›", 60, GOLD, bold=True, wrap=False)),
        ]),
        # Over the empty list: what to do when there is nothing to join yet.
        obj("emptyListLabel", (60, 760, 600, 120), active=False,
            label=label("Niciun joc încă. Creează unul!", 30, MUTED, bold=True, minSize=20)),
        obj("ListHint", (40, 1160, 640, 36),
            label=label("Atinge un joc deschis ca să intri în el.", 22, MUTED, minSize=18)),
        obj("onlineNoticeLabel", (40, 1196, 640, 76), active=False,
            label=label("", 22, RED, bold=True, minSize=16)),
        alert_banner((20, 1160, 680, 100)),
    ]
    objects = persistent_services() + [
        background(),
        obj("LobbyScreen", (0, 0, 720, 1280), controller={"class": "Lobby"}, children=kids),
    ]
    return {"name": "LobbyScene", "objects": objects}


def alert_banner(rect):
    """What the online screens must tell at once (the connection, the other player, a
    refusal): a red bar over the screen's top, shown only while there is something."""
    return obj("alertBanner", rect, active=False, sprite=panel(RED, 26), children=[
        obj("alertLabel", (16, 0, rect[2] - 32, rect[3]),
            label=label("", 28, TEXT, bold=True, outline=SHADOW, minSize=18)),
    ])


def match_answer(letter, y):
    """An answer of the match in the round's look, plus the names of who picked it."""
    a = answer(letter, y)
    a.pop("tween_scale", None)
    # Clear of the answer's border and of its ✓/✗ mark on the right.
    a["children"].append(obj("Marks" + letter, (300, 78, 250, 28),
                             label=label("", 22, GOLD, bold=True, align="right", wrap=False, minSize=14)))
    return a


def online_game():
    """The match screen: the countdown at the top, the game's name and progress, the two
    players with their scores (made from the template, arranged by the grid), the
    question with its four answers and "Răspuns final" as in the round, and the results."""
    board = obj("MatchBoard", (0, 372, 720, 908), active=False,
                sprite={"sprite": "white", "color": "#00000000"}, children=[
                    obj("QuestionPanel", (30, 0, 660, 250), sprite=panel(NAVY, 34), children=[
                        obj("labelEnunt", (30, 16, 600, 218), label=label("", 38, TEXT, minSize=22)),
                    ]),
                    # The closed question's explanation, over it until the next one opens.
                    explanation_panel((30, 0, 660, 250)),
                    match_answer("A", 270), match_answer("B", 392), match_answer("C", 514), match_answer("D", 636),
                    button("SpriteRaspunsFinal", (196, 770, 328, 100), "Răspuns final", "OnFinalAsnwerClick",
                           GREEN, 32, keys=["enter"]),
                ])
    # The board goes when the results show, so the panel needs to block nothing and the
    # back key and Enter reach the screen.
    results = obj("ResultsPanel", (60, 380, 600, 640), active=False,
                  sprite=panel(NAVY, 34), children=[
                      obj("ResultsBorder", (0, 0, 600, 640), sprite={"sprite": "outline", "color": GOLD, "border": 30}),
                      obj("ResultsTitle", (30, 36, 540, 60), label=label("Meciul s-a încheiat", 36, MUTED, bold=True, wrap=False)),
                      obj("labelWinner", (30, 110, 540, 90),
                          label=label("", 48, GOLD, bold=True, outline=SHADOW, minSize=26)),
                      obj("labelScores", (30, 220, 540, 220), label=label("", 34, TEXT, minSize=20)),
                      button("BackToLobby", (130, 480, 340, 104), "Înapoi la listă", "OnResultsBackClick", GREEN, 32,
                             keys=["enter"]),
                  ])
    kids = [
        button("OnBackButtonClick", (30, 34, 96, 96), "‹", "OnBackButtonClick", PANEL, 56),
        # On the reveal, beside the countdown (which shows nothing then).
        *reveal_tools(60, why_x=140, why_w=140),
        obj("CountdownDisc", (290, 24, 140, 140), sprite={"sprite": "circle", "color": PANEL}, children=[
            obj("countdownUILabel", (0, 0, 140, 140), label=label("", 64, GOLD, bold=True, wrap=False, outline=SHADOW)),
        ]),
        obj("gameNameLabel", (40, 172, 640, 46),
            label=label("Joc online", 32, TEXT, bold=True, outline=SHADOW, wrap=False, minSize=20)),
        obj("matchStatusLabel", (40, 220, 640, 40), label=label("Se conectează…", 26, MUTED, wrap=False, minSize=18)),
        obj("playersGrid", (40, 268, 640, 96), grid={"columns": 2, "cellWidth": 328, "cellHeight": 96}),
        obj("playerPrefab", (0, 0, 312, 88), template=True, sprite=panel(ANSWER, 26), children=[
            obj("PlayerBadge", (12, 16, 56, 56), sprite={"sprite": "neuron", "color": GOLD}),
            obj("nameLabel", (76, 0, 160, 88),
                label=label("", 30, TEXT, bold=True, align="left", wrap=False, minSize=16)),
            obj("scoreLabel", (236, 0, 64, 88), label=label("", 40, GOLD, bold=True, wrap=False, minSize=20)),
        ]),
        obj("MatchHint", (40, 420, 640, 120),
            label=label("Meciul începe când intră și al doilea jucător. Înapoi la listă: butonul ‹.",
                        26, MUTED, minSize=18)),
        board,
        results,
        alert_banner((20, 170, 680, 96)),
    ]
    objects = persistent_services() + [
        background(),
        obj("OnlineGameScreen", (0, 0, 720, 1280), controller={"class": "OnlineGame"}, children=kids),
    ]
    objects.append(report_card())
    return {"name": "OnlineGame", "objects": objects}

def statistics():
    """The player's own statistics: four figures, a bar per category with its rate and
    medal, the last 30 days as a chart, the fastest right answer and the lifelines."""
    kids = header("Statistici", "OnBackPressed")
    tiles = [("statAnswered", "Răspunsuri"), ("statRate", "Corecte"),
             ("statBest", "Cea mai bună serie"), ("statCurrent", "Seria de acum")]
    for i, (name, caption) in enumerate(tiles):
        x, y = 40 + (i % 2) * 330, 140 + (i // 2) * 106
        kids.append(obj(name + "Tile", (x, y, 310, 96), sprite=panel(PANEL), children=[
            obj(name, (12, 0, 124, 96), label=label("0", 44, GOLD, bold=True, wrap=False, minSize=22)),
            obj(name + "Caption", (140, 0, 160, 96), label=label(caption, 22, MUTED, bold=True, align="left", minSize=14)),
        ]))
    kids.append(obj("CategoriesCaption", (40, 352, 640, 34),
                    label=label("Pe categorii: răspunsuri corecte și medalia", 22, MUTED, bold=True, align="left", wrap=False, minSize=14)))
    for c, name in enumerate(ROUND_CATEGORIES):
        y = 390 + c * 38
        n = str(c)
        kids += [
            obj("catName" + n, (40, y, 200, 36), label=label(name, 22, TEXT, align="left", wrap=False, minSize=14)),
            obj("catTrack" + n, (250, y + 10, 300, 16), sprite={"sprite": "bar", "color": DARK, "border": 8}),
            obj("catBar" + n, (250, y + 10, 300, 16), sprite={"sprite": "bar", "color": GREEN, "border": 8, "fill": 0}),
            obj("catRate" + n, (556, y, 92, 36), label=label("–", 22, TEXT, bold=True, align="right", wrap=False, minSize=14)),
            obj("catMedal" + n, (654, y + 1, 34, 34), sprite={"sprite": "stea0"}),
        ]
    kids += [
        obj("ChartCaption", (40, 968, 380, 34),
            label=label("Ultimele 30 de zile", 22, MUTED, bold=True, align="left", wrap=False, minSize=14)),
        obj("chartScale", (420, 968, 260, 34), label=label("", 20, MUTED, align="right", wrap=False, minSize=13)),
        obj("ChartPanel", (40, 1006, 640, 120), sprite=panel(DARK, 20)),
    ]
    for d in range(30):
        x = 48 + d * 21
        kids += [
            obj("day" + str(d), (x, 1014, 17, 104), sprite={"sprite": "bar", "color": MUTED, "border": 8, "fill": 0, "vertical": True}),
            obj("dayRight" + str(d), (x, 1014, 17, 104), sprite={"sprite": "bar", "color": GREEN, "border": 8, "fill": 0, "vertical": True}),
        ]
    kids += [
        obj("chartFirst", (40, 1128, 160, 30), label=label("", 18, MUTED, align="left", wrap=False, minSize=12)),
        obj("ChartLegend", (200, 1128, 320, 30), label=label("gri: răspunsuri · verde: corecte", 18, MUTED, wrap=False, minSize=12)),
        obj("ChartToday", (520, 1128, 160, 30), label=label("azi", 18, MUTED, align="right", wrap=False, minSize=12)),
        obj("statFastest", (40, 1164, 640, 44), label=label("", 24, TEXT, align="left", wrap=False, minSize=14)),
        obj("statLifelines", (40, 1212, 640, 44), label=label("", 24, TEXT, align="left", wrap=False, minSize=14)),
    ]
    return screen("StatisticsScene", "Statistici", kids)


def touch_scroll():
    """The UI utilities on a screen of their own: the touch-scrolled list window with 100
    rows, and two spark bursts, the left one at the default queue (hidden under the
    window) and the right one raised above the window by a render-queue override."""
    style = lambda bg, text=TEXT: {"background": bg, "hover": "#3a58a8", "active": "#1b2b5c", "text": text}
    kids = header("Listă tactilă", "back") + [
        obj("TouchScrollList", (0, 0, 0, 0), touchScroll={
            "numRows": 100, "rowSize": [600, 84], "windowMargin": [30, 150],
            "listMargin": [30, 70], "scrollPosition": [0, 0], "inertiaDuration": 0.75,
            "skin": {"window": {"background": "#101a3cf5", "text": TEXT},
                     "title": {"background": PANEL, "text": GOLD},
                     "button": style(ANSWER), "fontSize": 30, "rounding": 12},
            "selectedStyle": {"background": GOLD, "hover": GOLD, "active": "#d99a22", "text": DARK},
        }),
        obj("SparksUnder", (110, 560, 160, 160),
            particles={"count": 40, "lifetime": 1.0, "speed": 380, "size": 22, "color": GREEN}),
        obj("SparksAbove", (450, 560, 160, 160),
            particles={"count": 40, "lifetime": 1.0, "speed": 380, "size": 22, "color": GOLD},
            setRenderQueue={"renderQueue": 4100}),
        obj("Hint", (40, 1140, 640, 120),
            label=label("Trage lista cu degetul sau cu mouse-ul; scânteile aurii au coada de "
                        "randare 4100, deasupra ferestrei.", 24, MUTED, minSize=18)),
    ]
    return screen("TouchScroll", "TouchScrollScreen", kids)


# The high-contrast palette (data/palette.json): every scene colour, as the
# engine draws it when "Contrast ridicat" is on. Panels go black so text on them reads
# at 7:1 or more; the controls get outlines of their own from the engine.
HIGH_CONTRAST = {
    "sprites": {NAVY: "#000000", PANEL: "#000000", ANSWER: "#000000", DARK: "#000000",
                "#22346e": "#000000", "#4a557a": "#6b6b6b", "#050a1c": "#000000",
                GREEN: "#005c2e", RED: "#a30000", GOLD: "#ffd54a", MUTED: "#ffffff",
                "#101a3c": "#000000", "#33c47a": "#4dff88", "#e0605c": "#ff5c5c",
                # The house ad's card and its creatives' accents.
                "#21335c": "#000000", "#f5a623": "#ffd54a", "#5ec8f2": "#8fe0ff", "#7ad67a": "#9ff09f"},
    "texts": {TEXT: "#ffffff", MUTED: "#e6e6e6", GOLD: "#ffd54a", DARK: "#000000",
              GREEN: "#005c2e", RED: "#ff9090", "#1e7d4a": "#005c2e", "#b02a2a": "#8b0000",
              "#f5a623": "#ffd54a", "#141a2e": "#000000", "#ebf0ff": "#ffffff",
              "#5ec8f2": "#8fe0ff", "#7ad67a": "#9ff09f"},
    "background": "#000000",
    "outline": "#ffffff",
    "disabledOutline": "#a0a0a0",
}


def write(scene, root=ROOT):
    path = os.path.join(root, scene["name"] + ".json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(scene, f, ensure_ascii=False, indent=1)
        f.write("\n")


if __name__ == "__main__":
    # An argument writes the scenes into another folder (the test that the committed
    # JSON is what this script makes).
    import sys
    root = sys.argv[1] if len(sys.argv) > 1 else ROOT
    os.makedirs(root, exist_ok=True)
    for s in (menu(), joc(), categories(), settings(), feedback(), achievements(), trimite_cuvant(),
              lobby(), online_game(), touch_scroll(), statistics()):
        write(s, root)
    # The palette sits beside the scenes' folder (data/palette.json); into another
    # folder it goes with the scenes.
    palette = os.path.join(ROOT, "..", "palette.json") if root == ROOT else os.path.join(root, "palette.json")
    with open(palette, "w", encoding="utf-8") as f:
        json.dump(HIGH_CONTRAST, f, ensure_ascii=False, indent=1)
        f.write("\n")
    # The text names of the achievements screen (the round categories' counter keys in
    # lower case) point at the bank's own files, beside the palette.
    index = os.path.join(os.path.dirname(palette), "text_index.json")
    with open(index, "w", encoding="utf-8") as f:
        json.dump({c.text_name: c.bank_file for c in game_tables.round_categories()}, f,
                  ensure_ascii=False, indent=2)
        f.write("\n")
    print("scenes written to", os.path.normpath(root))
