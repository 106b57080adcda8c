"""Paired, interleaved timings of tembro-helper and the plain Wayland tools
on one headless sway.

Each round runs every pair once, in alternating order, and records wall
times; the report gives medians, the helper's time beyond its mandated
pauses and beyond a bare start (the "work" column, as in measure.py), and
the ratio to the plain tool. A third argument names another helper binary
(an older build, say) that runs the same commands in the same rounds, so
that two builds are compared on one machine state.
"""
import json
import os
import statistics
import subprocess
import sys
import time

build, rounds = sys.argv[1], int(sys.argv[2])
helper = os.path.join(build, "tembro-helper")
other = sys.argv[3] if len(sys.argv) > 3 else None
client = os.path.join(build, "tembro-wlclient")

windows = []
for i in range(12):
    windows += ["--window", f"title=Bench {i}" + (",float=1,w=300,h=200" if i % 3 == 0 else "")]
# The client's lines go to a file: nothing here reads its events, and a
# pipe nobody drains would stall it.
log = open(os.path.join(os.environ.get("TMPDIR", "/tmp"), f"tembro-bench-wl-{os.getpid()}.log"), "w+b")
wc = subprocess.Popen([client] + windows, stdin=subprocess.PIPE, stdout=log)
# A keyboard and a pointer, as a person's session has: with one, the seat
# offers a keyboard even while none of its keyboards is the current one,
# which is how the helper finds it after its own keyboard has gone.
devices = subprocess.Popen([client, "--devices", "us"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
ready = False
for _ in range(200):
    log.seek(0)
    if any(b'"ready"' in line for line in log.readlines()):
        ready = True
        break
    time.sleep(0.05)
assert ready, "the test Wayland client did not start"
devnull = open(os.devnull, "wb")

def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=devnull, stderr=devnull, check=True)
    return time.perf_counter() - start

text = "The quick brown fox jumps over 13 dogs!?"
assert len(text) == 40
H = lambda cmd, args="{}": [helper, cmd, args]
# name, helper command, mandated pause (s), plain tool doing the same
pairs = [
    ("apps", H("apps"), 0, ["swaymsg", "-t", "get_tree"]),
    ("type40", H("type", json.dumps({"text": text})), 0.006 * 40, ["wtype", text]),
    ("type", H("type", '{"text":"a"}'), 0.006, ["wtype", "a"]),
    ("key", H("key", '{"code":0,"shift":true}'), 0.030, ["wtype", "-M", "shift", "a", "-m", "shift"]),
    ("click", H("click", '{"x":300,"y":250}'), 0.080, [helper, "nosuch"]),
    ("scroll", H("scroll", '{"x":300,"y":250,"dy":-30}'), 0.102, [helper, "nosuch"]),
    # The same, each run just after the person's keyboard typed (a Shift
    # tap from the devices client), so that the seat has a current keyboard
    # and its keymap is known without the compositor compiling one for the
    # helper's new keyboard first, which the rows above wait for.
    ("key·", H("key", '{"code":0,"shift":true}'), 0.030, ["wtype", "-M", "shift", "a", "-m", "shift"]),
    ("type·", H("type", '{"text":"a"}'), 0.006, ["wtype", "a"]),
    ("info", H("info"), 0, ["swaymsg", "-t", "get_outputs"]),
    ("hit", H("hit", '{"x":300,"y":250}'), 0, ["swaymsg", "-t", "get_tree"]),
    ("nosuch", H("nosuch"), 0, ["/bin/true"]),
]
samples = {name: ([], [], []) for name, *_ in pairs}
for r in range(rounds):
    for name, h, pause, x in pairs:
        runs = [(0, h), (1, x)] + ([(2, [other] + h[1:])] if other else [])
        for side, argv in (runs if r % 2 == 0 else runs[::-1]):
            if name.endswith("·"):
                devices.stdin.write(b"t")
                devices.stdin.flush()
                time.sleep(0.05)  # every client has taken that keyboard's keymap
            samples[name][side].append(timed(argv))

# "work" is the time beyond the pauses and beyond the start-up of a helper
# that does nothing (nosuch): what the command itself costs.
start = statistics.median(samples["nosuch"][0])
print(f"{rounds} interleaved rounds; medians in ms (helper beyond its pauses)")
print(f"{'command':8} {'helper':>8} {'pauses':>7} {'beyond':>7} {'work':>6} {'plain':>8} {'ratio':>6}"
      + (f" {'other':>8} {'o.work':>6}" if other else "") + "  plain tool")
ostart = statistics.median(samples["nosuch"][2]) if other else 0
for name, h, pause, x in pairs:
    hs, xs, os_ = samples[name]
    hm, xm = statistics.median(hs), statistics.median(xs)
    beyond = hm - pause
    line = f"{name:8} {hm*1e3:8.2f} {pause*1e3:7.0f} {beyond*1e3:7.2f} {(beyond-start)*1e3:6.2f} {xm*1e3:8.2f} {beyond/xm:6.2f}"
    if other:
        om = statistics.median(os_)
        line += f" {om*1e3:8.2f} {(om-pause-ostart)*1e3:6.2f}"
    print(line + "  " + " ".join(os.path.basename(a) if a == helper else a for a in x[:3]))
for p in (wc, devices):
    p.stdin.close()
    p.kill()
    p.wait()
os.unlink(log.name)
