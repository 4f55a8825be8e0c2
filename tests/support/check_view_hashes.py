#!/usr/bin/python3
"""The hashes the build put into the view's header are those of the style sheets and script as
they are: a policy that names another hash would keep a browser from using them.

    check_view_hashes.py VIEW_ASSETS_H VIEW_STYLE_CSS VIEW_SCRIPT_JS COLLECTION_STYLE_CSS
"""
import base64
import hashlib
import re
import sys

header, style, script, collection = sys.argv[1:5]
text = open(header, encoding="utf-8").read()
for name, path in (("kViewStyleHash", style), ("kViewScriptHash", script),
                   ("kCollectionStyleHash", collection)):
    with open(path, "rb") as file:
        expected = "'sha256-" + base64.b64encode(hashlib.sha256(file.read()).digest()).decode() + "'"
    found = re.search(name + r' = "([^"]*)"', text)
    if not found or found.group(1) != expected:
        sys.exit(f"FAIL: {name} is {found.group(1) if found else 'missing'}, not {expected}")
    print(f"{name}: {expected}")
