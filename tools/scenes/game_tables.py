"""The game's tables as the C++ holds them, read from the source so the scenes never
carry a copy: the categories (bank/categories.h) and the achievements
(quiz/achievements.cpp). Each table is an array of rows that begin with string
literals; a row the pattern misses shows up as a count that differs from the array's
declared size, and the generator stops with both numbers."""
import os
import re

SOURCE = os.path.join(os.path.dirname(__file__), "..", "..")

# One C++ string literal, or several adjacent ones (clang-format may split a long one).
_STRING = r'(?:"(?:[^"\\]|\\.)*"\s*)+'


def _text(literals):
    out = ""
    for piece in re.findall(r'"((?:[^"\\]|\\.)*)"', literals):
        if re.search(r'\\[^"\\]', piece):
            raise ValueError("an escape other than \\\" or \\\\ in " + piece)
        out += piece.replace('\\"', '"').replace("\\\\", "\\")
    return out


def _table(path, array, element, row):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        source = f.read()
    head = re.search(r"std::array<%s,\s*(\d+)>\s+%s\s*=\s*\{\{" % (element, array), source)
    if not head:
        raise SystemExit("%s: no array %s of %s" % (path, array, element))
    body = source[head.end():source.index("}};", head.end())]
    rows = re.findall(row, body)
    if len(rows) != int(head.group(1)):
        raise SystemExit("%s: %d rows of %s read, the array holds %s" %
                         (path, len(rows), array, head.group(1)))
    return rows


class Category:
    def __init__(self, name, counter, bank_file, round_index, medal_row):
        self.name = name
        self.counter = counter
        self.bank_file = bank_file
        self.round = round_index
        self.medal_row = medal_row
        # Derived as bank/categories.h derives them (TextName, MedalObject).
        self.text_name = counter.lower()
        self.medal_object = counter.capitalize()


def categories():
    """The bank's categories in bank order."""
    rows = _table("bank/categories.h", "kCategories", "Category",
                  r'\{\s*"([^"]*)"\s*,\s*"([^"]*)"\s*,\s*"([^"]*)"\s*,\s*(-1|k\w+)\s*,\s*(-?\d+)\s*\}')
    out, next_round = [], 0
    for name, counter, bank_file, round_index, medal_row in rows:
        # Round indices follow bank order (a static_assert in the header holds it).
        r = -1 if round_index == "-1" else next_round
        next_round += r >= 0
        out.append(Category(name, counter, bank_file, r, int(medal_row)))
    return out


def round_categories():
    return [c for c in categories() if c.round >= 0]


def medal_rows():
    return sorted((c for c in categories() if c.medal_row >= 0), key=lambda c: c.medal_row)


def achievements():
    """(key, title, description) of every achievement, in rule order."""
    rows = _table("quiz/achievements.cpp", "kAchievements", "AchievementInfo",
                  r'\{\s*"([A-Z0-9]+)"\s*,\s*(%s),\s*(%s),\s*\[\]' % (_STRING, _STRING))
    return [(key, _text(title), _text(desc)) for key, title, desc in rows]
