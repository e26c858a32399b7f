#!/usr/bin/env python3
"""Writes a dpkg status file of what a minimal Debian system has: the
packages that are essential or of required priority, with what they depend
on, taken from this machine's status file. apt run against it shows what a
package would bring onto a fresh machine, whatever this one has installed.

    tests/package/minimal_status.py > status
"""
import re
import sys

STATUS = "/var/lib/dpkg/status"


def fields(stanza):
    out = {}
    for line in re.split(r"\n(?! )", stanza):
        key, sep, value = line.partition(":")
        if sep:
            out[key] = value.strip()
    return out


def depended_on(f):
    names = []
    for key in ("Depends", "Pre-Depends"):
        for alternatives in f.get(key, "").split(","):
            for alternative in alternatives.split("|"):
                name = alternative.strip().split(" ")[0].split(":")[0]
                if name:
                    names.append(name)
    return names


def main():
    installed, providers = {}, {}
    for stanza in open(STATUS, encoding="utf-8").read().split("\n\n"):
        if not stanza.strip():
            continue
        f = fields(stanza)
        if "install ok installed" not in f.get("Status", ""):
            continue
        installed[f["Package"]] = (f, stanza)
        for provided in f.get("Provides", "").split(","):
            provided = provided.strip().split(" ")[0]
            if provided:
                providers.setdefault(provided, []).append(f["Package"])
    base = {name for name, (f, _) in installed.items()
            if f.get("Essential") == "yes" or f.get("Priority") == "required"}
    todo = list(base)
    while todo:
        for dep in depended_on(installed[todo.pop()][0]):
            for name in ([dep] if dep in installed else []) + providers.get(dep, []):
                if name not in base:
                    base.add(name)
                    todo.append(name)
    sys.stdout.write("\n\n".join(installed[name][1] for name in sorted(base)) + "\n")


if __name__ == "__main__":
    main()
