#!/usr/bin/env python3
"""tools/web-page SITE (this file, run by it): fills the folder SITE with the browser page of
dipolo: the page's own files (platform/web/page/), xterm.js's script and style sheet
(node_modules/@xterm/xterm, from `npm ci`; the script made from its module build), and words.js, the page's words in every language
of po/ (the translations of the messages found in the page's scripts, as tools/update-po puts
them in po/LANG.po). The program itself (dipolo.js and dipolo.wasm) is put beside them by the
web build.
"""
import json
import os
import re
import shutil
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
PAGE = os.path.join(ROOT, "platform", "web", "page")
XTERM = os.path.join(ROOT, "node_modules", "@xterm", "xterm")
PAGE_FILES = ["index.html", "page.js", "page.css", "sw.js", "manifest.webmanifest", "icon.svg",
              "icon-192.png", "icon-512.png", "dipolo-mono.woff2", "dipolo-mono.LICENSE"]
XTERM_FILES = [("css/xterm.css", "xterm.css"), ("LICENSE", "xterm.LICENSE")]


def unquote(text):
    """A PO string's content without its quotes, its escapes read."""
    return json.loads(text)


def entries(path):
    """(locations, flags, msgid, msgstr) of each entry of a PO file."""
    entry = None
    field = None

    def done():
        if entry and "msgid" in entry:
            yield entry["locations"], entry["flags"], entry["msgid"], entry.get("msgstr", "")

    entry = {"locations": [], "flags": []}
    with open(path, encoding="utf-8") as po:
        for line in po:
            line = line.strip()
            if not line:
                yield from done()
                entry, field = {"locations": [], "flags": []}, None
            elif line.startswith("#:"):
                entry["locations"] += line[2:].split()
            elif line.startswith("#,"):
                entry["flags"] += [f.strip() for f in line[2:].split(",")]
            elif line.startswith("#"):
                continue
            elif line.startswith("msgid "):
                if "msgid" in entry:  # an entry without the empty line before the next
                    yield from done()
                    entry = {"locations": [], "flags": []}
                field = "msgid"
                entry[field] = unquote(line[6:])
            elif line.startswith("msgstr "):
                field = "msgstr"
                entry[field] = unquote(line[7:])
            elif line.startswith('"') and field:
                entry[field] += unquote(line)
    yield from done()


def words(po_dir):
    """{language: {English text: translation}} of the page's messages."""
    catalogues = {}
    for name in sorted(os.listdir(po_dir)):
        if not name.endswith(".po"):
            continue
        catalogue = {}
        for locations, flags, msgid, msgstr in entries(os.path.join(po_dir, name)):
            page = any(place.startswith("platform/web/page/") for place in locations)
            if page and msgid and msgstr and "fuzzy" not in flags:
                catalogue[msgid] = msgstr
        catalogues[name[:-3]] = catalogue
    return catalogues


def classic_xterm(module):
    """xterm.js's ES module build (smaller than its other build by a quarter) as a plain script
    that sets self.Terminal: the page's scripts stay plain ones, which a page opened as a file
    still runs, to say what it needs. The module's code runs in a function of its own, in
    strict mode as a module's does; its source map is left out."""
    export = re.compile(r"export\s*\{\s*([\w$]+)\s+as\s+Terminal\s*\}\s*;?")
    found = export.findall(module)
    if len(found) != 1 or "import.meta" in module or re.search(r"^\s*import[\s{(]", module, re.M):
        sys.exit("tools/web-page: xterm.mjs is not the single-export module it was")
    body = export.sub("self.Terminal = %s;" % found[0], module)
    body = re.sub(r"^//# sourceMappingURL=.*$", "", body, flags=re.M)
    return "(function () {\n'use strict';\n%s\n})();\n" % body


def main(site):
    os.makedirs(site, exist_ok=True)
    for name in PAGE_FILES:
        shutil.copyfile(os.path.join(PAGE, name), os.path.join(site, name))
    module = os.path.join(XTERM, "lib", "xterm.mjs")
    if not os.path.exists(module):
        sys.exit("tools/web-page: %s is missing: run `npm ci` first" % module)
    with open(module, encoding="utf-8") as f:
        script = classic_xterm(f.read())
    with open(os.path.join(site, "xterm.js"), "w", encoding="utf-8") as out:
        out.write(script)
    for source, name in XTERM_FILES:
        path = os.path.join(XTERM, source)
        if not os.path.exists(path):
            sys.exit("tools/web-page: %s is missing: run `npm ci` first" % path)
        shutil.copyfile(path, os.path.join(site, name))
    text = json.dumps(words(os.path.join(ROOT, "po")), ensure_ascii=False, indent=1,
                      sort_keys=True)
    with open(os.path.join(site, "words.js"), "w", encoding="utf-8") as out:
        out.write("// The page's words in each language, made from po/LANG.po by tools/web-page.\n"
                  "self.dipoloWords = %s;\n" % text)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: tools/web-page SITE")
    main(sys.argv[1])
