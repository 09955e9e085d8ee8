#!/usr/bin/env python3
"""Checks the naming convention of the C++ sources, and with --fix renames what breaks it.

The convention is the one in .clang-tidy (readability-identifier-naming) with two rules
clang-tidy cannot express, applied here to its findings:
  * an accessor, a non-static method with no parameters that is const or returns a
    reference or a pointer, is named like the property it reads, in lowerCamelCase
    (`object()`, `touchCount()`, `isPlaying()`);
  * the names in tools/style/kept_names.txt stay as they are (library hooks that are
    looked up by name, and the names the game's screens are designed with).

  naming.py BUILD_DIR [--jobs N] [--dirs engine,net,...]
      lists each name that breaks the convention as FILE:LINE:COL; status 1 if any.
  naming.py BUILD_DIR --fix [--dirs ...] [--decls-in engine,...] [--keep-out server]
      renames them in place: every declaration under --decls-in, with its uses in every
      file, except a name with a use under a --keep-out folder (listed, left for later);
      then formats the files it changed.
BUILD_DIR holds compile_commands.json. Status 2 when clang-tidy cannot run.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

import yaml

Loader = getattr(yaml, "CSafeLoader", yaml.SafeLoader)
Dumper = getattr(yaml, "CSafeDumper", yaml.SafeDumper)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
KEPT = os.path.join(ROOT, "tools", "style", "kept_names.txt")
MESSAGE = re.compile(r"invalid case style for (?P<kind>[a-z ]+?) '(?P<name>[^']+)'")
CAMEL_BACK = re.compile(r"^[a-z][a-zA-Z0-9]*$")


def load_kept():
    """(path regex, name regex) pairs; a path of * means every file."""
    kept = []
    with open(KEPT, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 2:
                sys.exit(f"{KEPT}:{number}: expected 'PATH NAMES', got {line!r}")
            path = ".*" if parts[0] == "*" else re.escape(parts[0])
            kept.append((re.compile(path + "$"), re.compile("(" + parts[1] + ")$")))
    return kept


def preprocessed_key(entry, salt):
    """A hash of the translation unit as the compiler sees it, or None if it cannot say."""
    args = entry.get("arguments") or shlex.split(entry["command"])
    cmd, skip = [], False
    for a in args:
        if skip:
            skip = False
        elif a == "-o":
            skip = True
        elif a != "-c" and not a.startswith("-o"):
            cmd.append(a)
    proc = subprocess.run(cmd + ["-E"], cwd=entry["directory"], capture_output=True)
    if proc.returncode != 0:
        return None
    # Preprocessing drops comments and spacing, which move clang-tidy's offsets: the
    # bytes of every file of ours that the unit includes are part of the key.
    key = hashlib.sha256(salt + proc.stdout)
    files = set(re.findall(rb'^# \d+ "([^"]+)"', proc.stdout, re.M))
    for name in sorted(files):
        path = os.path.realpath(os.path.join(entry["directory"], name.decode()))
        if path.startswith(ROOT + os.sep) and os.path.isfile(path):
            with open(path, "rb") as f:
                key.update(path.encode() + b"\0" + hashlib.sha256(f.read()).digest())
    return key.hexdigest()


def run_tidy(build, entries, jobs, scratch):
    """Runs the naming check on each translation unit; returns the exported diagnostics.

    A unit whose preprocessed text is unchanged since a former run reuses that run's
    findings (BUILD_DIR/naming-cache), so a second run costs the preprocessing only."""
    tidy = shutil.which("clang-tidy")
    if not tidy:
        print("clang-tidy is missing (scripts/install-deps.sh adds it)")
        sys.exit(2)
    version = subprocess.run([tidy, "--version"], capture_output=True).stdout
    with open(os.path.join(ROOT, ".clang-tidy"), "rb") as f:
        salt = version + f.read()
    cache = os.path.join(build, "naming-cache")
    os.makedirs(cache, exist_ok=True)

    def one(index_entry):
        index, entry = index_entry
        file = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        key = preprocessed_key(entry, salt)
        cached = os.path.join(cache, key + ".yaml") if key else None
        if cached and os.path.exists(cached):
            with open(cached, encoding="utf-8") as f:
                return file, yaml.load(f, Loader=Loader) or [], ""
        out = os.path.join(scratch, f"{index}.yaml")
        proc = subprocess.run(
            [tidy, "-p", build, "--quiet", "--checks=-*,readability-identifier-naming",
             "--extra-arg=-Wno-unknown-warning-option", f"--export-fixes={out}", file],
            capture_output=True, text=True)
        if "clang-diagnostic-error" in proc.stdout:
            return file, None, proc.stdout
        found = []
        if os.path.exists(out):
            with open(out, encoding="utf-8") as f:
                found = (yaml.load(f, Loader=Loader) or {}).get("Diagnostics") or []
        if cached:
            with open(cached + ".part", "w", encoding="utf-8") as f:
                yaml.dump(found, f, Dumper=Dumper)
            os.replace(cached + ".part", cached)
        return file, found, ""

    diagnostics = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for file, found, output in pool.map(one, enumerate(entries)):
            if found is None:
                print(f"{file}: clang-tidy could not compile it:\n{output}")
                sys.exit(2)
            diagnostics.extend(found)
    return diagnostics


def is_accessor(text, offset, name):
    """A non-static method with no parameters, const or returning a reference/pointer.

    `text` is the file's bytes: clang-tidy's offsets count bytes."""
    after = text[offset + len(name):offset + len(name) + 80]
    m = re.match(rb"\s*\(\s*\)\s*(const\b)?", after)
    if not m:
        return False
    start = max(text.rfind(c, 0, offset) for c in (b";", b"{", b"}", b"public:", b"private:",
                                                   b"protected:"))
    before = re.sub(rb"//[^\n]*", b"", text[start + 1:offset]).strip()
    if re.search(rb"\bstatic\b", before):
        return False
    return bool(m.group(1)) or before.endswith((b"&", b"*"))


def line_col(text, offset):
    line = text.count(b"\n", 0, offset) + 1
    return line, offset - (text.rfind(b"\n", 0, offset) + 1) + 1


class Finding:
    def __init__(self, path, offset, kind, name):
        self.path, self.offset, self.kind, self.name = path, offset, kind, name
        self.replacements = set()  # (path, offset, length, text)
        self.fixable = True


def classify(diagnostics, kept):
    texts = {}

    def text_of(path):
        if path not in texts:
            with open(path, "rb") as f:
                texts[path] = f.read()
        return texts[path]

    findings = {}
    for d in diagnostics:
        msg = d.get("DiagnosticMessage", {})
        m = MESSAGE.search(msg.get("Message", ""))
        path = msg.get("FilePath", "")
        if not m or not path.startswith(ROOT + os.sep) or "/build/" in path[len(ROOT):]:
            continue
        rel = os.path.relpath(path, ROOT)
        kind, name = m.group("kind"), m.group("name")
        if any(p.match(rel) and n.match(name) for p, n in kept):
            continue
        offset = msg["FileOffset"]
        if "method" in kind and CAMEL_BACK.match(name) and is_accessor(text_of(path), offset, name):
            continue
        key = (rel, offset, name)
        f = findings.setdefault(key, Finding(rel, offset, kind, name))
        reps = msg.get("Replacements") or []
        if not reps:
            f.fixable = False
        for r in reps:
            f.replacements.add((os.path.relpath(r["FilePath"], ROOT), r["Offset"], r["Length"],
                                r["ReplacementText"]))
    return sorted(findings.values(), key=lambda f: (f.path, f.offset)), text_of


def under(rel, dirs):
    return any(rel == d or rel.startswith(d.rstrip("/") + "/") for d in dirs)


def apply(findings, decls_in, keep_out, text_of):
    """Renames in memory, checks that each replaced span still holds the old name, then
    writes; on any doubt nothing is written."""
    edits, left = {}, []
    for f in findings:
        if decls_in and not under(f.path, decls_in):
            continue
        if not f.fixable or not f.replacements:
            left.append((f, "clang-tidy offers no rename"))
            continue
        if keep_out and any(under(r[0], keep_out) for r in f.replacements):
            left.append((f, "used under " + ",".join(keep_out)))
            continue
        for path, offset, length, new in f.replacements:
            edits.setdefault(path, {})[(offset, length)] = (f.name, new)
    texts = {}
    for path, file_edits in edits.items():
        text = text_of(os.path.join(ROOT, path))
        last = len(text) + 1
        for (offset, length), (old, new) in sorted(file_edits.items(), reverse=True):
            if offset + length > last:
                sys.exit(f"{path}: overlapping renames at byte {offset}: nothing was renamed")
            if text[offset:offset + length] != old.encode():
                sys.exit(f"{path}: byte {offset} no longer holds '{old}' (a stale analysis?): "
                         "nothing was renamed")
            text = text[:offset] + new.encode() + text[offset + length:]
            last = offset
        texts[path] = text
    for path, text in texts.items():
        with open(os.path.join(ROOT, path), "wb") as out:
            out.write(text)
    return sorted(texts), left


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--dirs", default="engine,net,core,quiz,shell,contribute,online,ui,app,"
                                      "bank,tools,server,tests,bench",
                    help="folders whose translation units are checked")
    ap.add_argument("--fix", action="store_true")
    ap.add_argument("--decls-in", default="", help="with --fix: only names declared here")
    ap.add_argument("--keep-out", default="", help="with --fix: never edit these folders")
    args = ap.parse_args()

    db = os.path.join(args.build, "compile_commands.json")
    if not os.path.exists(db):
        print(f"{db} is missing (configure the build first)")
        return 2
    dirs = [d for d in args.dirs.split(",") if d]
    with open(db, encoding="utf-8") as f:
        entries = {}
        for e in json.load(f):
            path = os.path.realpath(os.path.join(e["directory"], e["file"]))
            if path.startswith(ROOT + os.sep) and under(os.path.relpath(path, ROOT), dirs):
                entries.setdefault(path, e)
    files = sorted(entries)

    with tempfile.TemporaryDirectory() as scratch:
        diagnostics = run_tidy(args.build, [entries[p] for p in files], args.jobs, scratch)
    findings, text_of = classify(diagnostics, load_kept())

    if args.fix:
        split = lambda s: [d for d in s.split(",") if d]
        changed, left = apply(findings, split(args.decls_in), split(args.keep_out), text_of)
        if changed and shutil.which("clang-format"):
            subprocess.run(["clang-format", "-i"] + [os.path.join(ROOT, p) for p in changed],
                           check=True)
        print(f"renamed in {len(changed)} files")
        for f, why in left:
            print(f"{f.path}: {f.kind} '{f.name}' not renamed: {why}")
        return 0

    findings = [f for f in findings if under(f.path, dirs)]
    for f in findings:
        line, col = line_col(text_of(os.path.join(ROOT, f.path)), f.offset)
        print(f"{f.path}:{line}:{col}: {f.kind} '{f.name}' breaks the naming convention")
    if findings:
        print(f"naming: {len(findings)} names break the convention (.clang-tidy, "
              "tools/style/naming.py --fix renames them)")
        return 1
    print(f"naming OK: {len(files)} translation units")
    return 0


if __name__ == "__main__":
    sys.exit(main())
