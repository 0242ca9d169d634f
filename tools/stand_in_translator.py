#!/usr/bin/env python3
"""Stand-in for the external translator, used only by the tests.

The real translator is not part of this project.  This script speaks its
generate command line, prints compact one-line JSON progress events among
plain lines, and on success copies the project's interpreter-only sources
(dispatch_v2.c, module_v2.c) into --out-dir.

Exit status: 0 success, 2 bad usage, 3 when --expected-crc32 or
--expected-sha256 does not match the ROM.

Test controls (environment):
  STAND_IN_GEN_SOURCE  folder holding dispatch_v2.c and module_v2.c
                       (default: ../src/gen beside this script's folder)
  STAND_IN_EMIT        file whose lines are printed verbatim first
  STAND_IN_EXIT        exit with this status after the emitted lines
  STAND_IN_HANG        a folder: the stand-in and a child it starts (as a
                       translator starts its tools) run until a signal ends
                       them.  Each notes a SIGTERM in <folder>/signalled-main
                       or <folder>/signalled-child and ends with status 143;
                       <folder>/running (their two process ids) appears
                       once both are ready for it.
"""
import hashlib
import json
import os
import shutil
import signal
import sys
import time
import zlib


def event(kind, **fields):
    fields = dict(event=kind, **fields)
    print(json.dumps(fields, separators=(",", ":")), flush=True)


def usage(message):
    print("usage error: " + message, flush=True)
    event("error", message="usage: " + message)
    return 2


def note_and_end(folder, role):
    def handler(signum, frame):
        with open(os.path.join(folder, "signalled-" + role), "w") as f:
            f.write(str(signum))
        os._exit(143)
    signal.signal(signal.SIGTERM, handler)


def hang(folder):
    note_and_end(folder, "main")
    ready = os.path.join(folder, "child-ready")
    child = os.fork()
    if child == 0:
        note_and_end(folder, "child")
        open(ready, "w").close()
        while True:
            signal.pause()
    while not os.path.exists(ready):
        time.sleep(0.01)
    event("phase", phase="Translating", pct=0.3, message="Translating banks")
    with open(os.path.join(folder, "running.tmp"), "w") as f:
        f.write("%d %d\n" % (os.getpid(), child))
    os.rename(os.path.join(folder, "running.tmp"), os.path.join(folder, "running"))
    while True:
        signal.pause()


def main(argv):
    for a in argv:
        print("arg: " + a, flush=True)
    if os.environ.get("STAND_IN_HANG"):
        hang(os.environ["STAND_IN_HANG"])
    emit = os.environ.get("STAND_IN_EMIT")
    if emit:
        with open(emit, encoding="utf-8") as f:
            for line in f:
                sys.stdout.write(line)
        sys.stdout.flush()
    forced = os.environ.get("STAND_IN_EXIT")
    if forced:
        return int(forced)
    if not argv or argv[0] != "generate":
        return usage("the first argument must be generate")
    opts = {}
    flags = set()
    valued = {"--project-root", "--rom", "--cfg-dir", "--out-dir", "--funcs-h",
              "--expected-crc32", "--expected-sha256"}
    i = 1
    while i < len(argv):
        a = argv[i]
        if a in valued:
            if i + 1 >= len(argv):
                return usage(a + " needs a value")
            opts[a] = argv[i + 1]
            i += 2
        elif a in ("--cfg-roots", "--json-progress"):
            flags.add(a)
            i += 1
        else:
            return usage("unknown argument " + a)
    for need in ("--project-root", "--rom", "--cfg-dir", "--out-dir"):
        if need not in opts:
            return usage(need + " is required")
    root = opts["--project-root"]
    try:
        with open(opts["--rom"], "rb") as f:
            rom = f.read()
    except OSError as e:
        event("error", message="cannot read ROM: %s" % e)
        return 1
    event("phase", phase="Verifying", pct=0.1)
    crc = opts.get("--expected-crc32")
    if crc and int(crc, 16) != zlib.crc32(rom):
        event("error", message="CRC-32 mismatch")
        return 3
    sha = opts.get("--expected-sha256")
    if sha and sha.lower() != hashlib.sha256(rom).hexdigest():
        event("error", message="SHA-256 mismatch")
        return 3
    event("phase", phase="Translating", pct=0.5, message="Translating banks")
    src = os.environ.get("STAND_IN_GEN_SOURCE") or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src", "gen")
    out = os.path.join(root, opts["--out-dir"])
    os.makedirs(out, exist_ok=True)
    for name in ("dispatch_v2.c", "module_v2.c"):
        shutil.copyfile(os.path.join(src, name), os.path.join(out, name))
    event("log", message="wrote %s" % out)
    event("phase", phase="Done", pct=1.0)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
