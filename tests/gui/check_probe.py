"""Checks the page probe's report (the JSON after "valdrin: eval ")."""
import json
import sys

line = next((l for l in open(sys.argv[1], encoding="utf-8") if l.startswith("valdrin: eval ")), None)
if line is None:
    sys.exit("no eval line")
r = json.loads(line[len("valdrin: eval "):])
problems = []
def expect(what, ok):
    if not ok:
        problems.append(what)
expect("scan_text answers", r["scan"]["ok"] and json.loads(r["scan"]["value"])["findings"])
expect("bad args reject with one JSON string",
       not r["bad_args"]["ok"] and isinstance(json.loads(r["bad_args"]["error"]), str))
expect("unknown command rejects", not r["unknown"]["ok"] and "no_such_command" in r["unknown"]["error"])
expect("clipboard plugin refused", not r["clipboard"]["ok"] and "not allowed" in r["clipboard"]["error"])
expect("window close refused", not r["close"]["ok"] and "not allowed" in r["close"]["error"])
expect("file: url refused", not r["file_url"]["ok"] and "Not allowed to open url" in r["file_url"]["error"])
expect("app version answers", r["version"] == {"ok": True, "value": '"0.1.1"'})
expect("local storage keeps a value", r["storage"] == "kept")
expect("bridge object is frozen", r["frozen"] is True)
expect("page origin is secure", r["secure"] is True)
expect("the Regex Builder preview answers", r["preview"] is True)
# The probe gives up after 10 s; the bounds catch a hang, not a slow machine.
expect("a backtracking preview ends and never holds the page up",
       r["stopped"] is True and r["longest_pause_ms"] < 5000)
for p in problems:
    print("probe: " + p + " failed: " + json.dumps(r))
sys.exit(1 if problems else 0)
