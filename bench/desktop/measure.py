"""Paired, interleaved timings of tembro-helper and xdotool on one display.

Each round runs every pair once, in alternating order, and records wall
times; the report gives medians, the helper's time beyond its mandated
pauses, and the ratio to xdotool. With a third argument, the build folder
of another helper (the one before a change), that helper runs in every
round as well, and a second table compares the two.
"""
import json
import os
import statistics
import subprocess
import sys
import time

build, rounds = sys.argv[1], int(sys.argv[2])
reference = os.path.join(sys.argv[3], "tembro-helper") if len(sys.argv) > 3 else None
helper = os.path.join(build, "tembro-helper")
client = os.path.join(build, "tembro-xclient")

windows = []
for i in range(12):
    windows += ["--window", f"name=Bench {i},x={40 + 30 * i},y={40 + 20 * i},w=400,h=300"]
# The client's lines go to a file: nothing here reads its events, and a
# pipe nobody drains would stall it.
log = open(os.path.join(os.environ.get("TMPDIR", "/tmp"), f"tembro-bench-{os.getpid()}.log"), "w+b")
xc = subprocess.Popen([client] + windows, stdin=subprocess.PIPE, stdout=log)
for _ in range(100):
    log.seek(0)
    line = log.readline()
    if line.endswith(b"\n"):
        break
    time.sleep(0.05)
assert json.loads(line).get("ready"), line
devnull = open(os.devnull, "wb")

def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=devnull, stderr=devnull, check=True)
    return time.perf_counter() - start

H = lambda cmd, args="{}": [helper, cmd, args]
X = lambda *a: ["xdotool", *a]
# name, helper command, mandated pause (s), xdotool command doing the same
pairs = [
    ("info", H("info"), 0, X("getmouselocation")),
    ("apps", H("apps"), 0, X("search", "--onlyvisible", "--name", ".")),
    ("hit", H("hit", '{"x":300,"y":250}'), 0, X("search", "--onlyvisible", "--name", ".")),
    ("click", H("click", '{"x":300,"y":250}'), 0.080, X("mousemove", "300", "250", "click", "1")),
    ("scroll", H("scroll", '{"x":300,"y":250,"dy":-30}'), 0.102, X("mousemove", "300", "250", "click", "--repeat", "3", "--delay", "0", "5")),
    ("type", H("type", '{"text":"a"}'), 0.006, X("type", "--delay", "0", "a")),
    # A character no key of the layout has: the compiled keymap, a spare
    # keycode, and the wait until the focused client has read it.
    ("type☃", H("type", '{"text":"\u2603"}'), 0.006, X("type", "--delay", "0", "\u2603")),
    ("key", H("key", '{"code":0,"shift":true}'), 0.030, X("key", "--delay", "0", "shift+a")),
    ("nosuch", H("nosuch"), 0, ["/bin/true"]),
]
samples = {name: ([], [], []) for name, *_ in pairs}
for r in range(rounds):
    for name, h, pause, x in pairs:
        order = [(0, h), (1, x)] if r % 2 == 0 else [(1, x), (0, h)]
        if reference:
            order.insert(1, (2, [reference] + h[1:]))
        for side, argv in order:
            samples[name][side].append(timed(argv))

# "work" is the time beyond the pauses and beyond the start-up of a helper
# that does nothing (nosuch): what the command itself costs.
start = statistics.median(samples["nosuch"][0])
print(f"{rounds} interleaved rounds; medians in ms (helper beyond its pauses)")
print(f"{'command':8} {'helper':>8} {'pauses':>7} {'beyond':>7} {'work':>6} {'xdotool':>8} {'ratio':>6}  spread(helper p25-p75)")
for name, h, pause, x in pairs:
    hs, xs, _ = samples[name]
    hm, xm = statistics.median(hs), statistics.median(xs)
    q = statistics.quantiles(hs, n=4)
    beyond = hm - pause
    print(f"{name:8} {hm*1e3:8.2f} {pause*1e3:7.0f} {beyond*1e3:7.2f} {(beyond-start)*1e3:6.2f} {xm*1e3:8.2f} {beyond/xm:6.2f}  "
          f"{q[0]*1e3:.2f}-{q[2]*1e3:.2f}" + ("  (baseline /bin/true)" if name == "nosuch" else ""))
if reference:
    # Per-round ratios of the two helpers, beyond the pauses: each round ran
    # both within a few milliseconds, so most of a busy machine's drift
    # cancels out.
    print(f"\nagainst {reference}: medians in ms beyond the pauses, and of the per-round ratio")
    print(f"{'command':8} {'this':>7} {'that':>7} {'ratio':>6}")
    for name, h, pause, x in pairs:
        hs, _, rs = samples[name]
        ratio = statistics.median((a - pause) / (b - pause) for a, b in zip(hs, rs))
        print(f"{name:8} {(statistics.median(hs) - pause)*1e3:7.2f} {(statistics.median(rs) - pause)*1e3:7.2f} {ratio:6.3f}")
xc.stdin.close()
xc.kill()
xc.wait()
os.unlink(log.name)
