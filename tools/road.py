#!/usr/bin/env python3
"""Walks one road (tests/e2e/roads/*.road) through the running program.

It sets up a simulated machine (world, router simulator, HTTP server,
settings), starts zavmo in the X server of $DISPLAY and drives it with real
pointer and key events (xdotool) at the widgets the road names by page and
object name; their places come from the forms in resources/ui. The demo and
the end-to-end tests walk the same files. At the end it quits the program,
writes the routers' states to ROOT/routers.json and the program's exit code
to ROOT/zavmo.exit, and stops the simulators.

  road.py ROAD --root DIR --bin DIR [--first-address 127.0.0.2] [--shots DIR]
          [--docs DIR] [--interactive]

Road lines (shell words; '#' starts a comment; $NAME is a router's address,
$NAME.mac its MAC, $NAME.ssid its WiFi name now):
  world PATH JSON            a field of the world before the start
  router NAME [JSON]         a router of the simulator (address given here)
  fault JSON | http JSON     a router fault | a rule of the HTTP server
  setting KEY VALUE          a settings entry before the start
  desk                       a notification area (for the tray icon)
  start | restart | quit     start the program | quit and start it | quit it
  await COND [within S]      wait for COND (default 90 s)
  click PAGE.WIDGET | click PAGE@X,Y | type PAGE.WIDGET TEXT | key KEYS
  do ACTION [; ACTION]... until COND   repeat the actions until COND holds
  ctl ARGS... | routerctl ARGS... | httpctl ARGS...   the machine's or a simulator's control
  minimise | tray-quit       minimise as the system does | quit from the tray
  sleep S                    give the user's pause (no check waits on it)
  shot NAME [readme] | say TEXT
  expect ... | secret ...    for the tests' checks, not walked
Conditions: log "TEXT" [N] (at least N lines, default 1), exited,
  journal KIND [FIELD=VALUE]... , request ACTION [N] (executed ones),
  world PATH JSON.
"""
import argparse
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
UI_DIR = os.path.join(SOURCE, "resources", "ui")
ADMIN_PASSWORD = "quince-Admin-77"

BASE_WORLD = {
    "windows": {"major": 6, "minor": 1, "build": 7601, "versionError": 0},
    "user": {"admin": True},
    "elevation": {"answer": "accept"},
    # The program's publisher, trusted as its installer registers it.
    "trust": {"publishers": ["333dc902af30e4bc2993a3fa55e4276c1dc0eb81148bf96708f0fd1654705049"]},
    "wlan": {
        "service": {"state": "running", "disabled": False},
        "radio": True,
        "interfaces": [{"guid": "{6B2F4E1A-93C7-4D58-A0E2-5F17C3B9D864}",
                        "description": "Simulated Wireless Network Adapter"}],
        "networks": [],
        "profiles": [],
    },
}


class RoadFailed(Exception):
    pass


def set_path(doc, path, value):
    keys = path.split(".")
    for k in keys[:-1]:
        if isinstance(doc, list):
            doc = doc[int(k)]
        else:
            doc = doc.setdefault(k, {})
    if isinstance(doc, list):
        doc[int(keys[-1])] = value
    else:
        doc[keys[-1]] = value


def get_path(doc, path):
    for k in path.split("."):
        if isinstance(doc, list):
            i = int(k)
            doc = doc[i] if i < len(doc) else None
        elif isinstance(doc, dict):
            doc = doc.get(k)
        else:
            return None
    return doc


def as_json(text):
    try:
        return json.loads(text)
    except ValueError:
        return text


def form_point(page, widget):
    """Centre of a widget of a form, in the form's coordinates, and the form's size."""
    tree = ET.parse(os.path.join(UI_DIR, page + ".ui"))
    top = tree.getroot().find("widget")

    def rect(w):
        r = w.find("./property[@name='geometry']/rect")
        if r is None:
            return (0, 0, 0, 0)
        return tuple(int(r.find(k).text) for k in ("x", "y", "width", "height"))

    def walk(w, ox, oy):
        x, y, width, height = rect(w)
        if w.get("name") == widget:
            return (ox + x + width // 2, oy + y + height // 2)
        for child in w.findall("widget"):
            found = walk(child, ox + x, oy + y)
            if found:
                return found
        return None

    size = rect(top)[2:]
    found = None
    for child in top.findall("widget"):
        found = walk(child, 0, 0)
        if found:
            break
    if not found:
        raise RoadFailed("no widget %s in the form %s" % (widget, page))
    return found, size


class Walker:
    def __init__(self, args):
        self.args = args
        self.root = os.path.abspath(args.root)
        self.bin = os.path.abspath(args.bin)
        self.log = os.path.join(self.root, "Users/User/AppData/Local/Temp/zavmo.log")
        self.world = json.loads(json.dumps(BASE_WORLD))
        self.routers = {}  # name -> config
        self.faults = []
        self.rules = [{"path": "*", "contentType": "text/plain", "body": "online"},
                      {"path": "/k7045/cn/*", "status": 404}]
        self.settings = {}
        self.sims = []
        self.zavmo = None
        self.desk = None
        self.tray_icon = None
        self.window = None
        self.http = ""
        self.started = False
        base = args.first_address.rsplit(".", 1)
        self.prefix, self.next_host = base[0] + ".", int(base[1])
        self.env = dict(os.environ)
        self.env["ZAVMO_STANDIN_ROOT"] = self.root
        self.env["PATH"] = self.bin + os.pathsep + self.env.get("PATH", "")
        self.env.setdefault("XDG_RUNTIME_DIR", os.path.join(self.root, "runtime"))
        self.env.setdefault("QT_QPA_PLATFORM", "xcb")
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)

    # --- helpers

    def subst(self, text):
        for name in sorted(self.routers, key=len, reverse=True):
            text = text.replace("$" + name + ".mac", self.routers[name]["mac"])
            if "$" + name + ".ssid" in text:
                state = json.loads(self.routerctl("get", self.routers[name]["address"]))["router"]
                text = text.replace("$" + name + ".ssid", state["ssid"])
            text = text.replace("$" + name, self.routers[name]["address"])
        return text

    def run(self, argv, check=True, capture=True):
        p = subprocess.run(argv, env=self.env, stdout=subprocess.PIPE if capture else None,
                           stderr=subprocess.PIPE if capture else None, timeout=30)
        if check and p.returncode != 0:
            raise RoadFailed("%s failed: %s" % (" ".join(argv), (p.stderr or b"").decode(errors="replace")))
        return (p.stdout or b"").decode(errors="replace")

    def xdotool(self, *argv):
        return self.run(["xdotool"] + [str(a) for a in argv])

    def alive(self):
        return self.zavmo is not None and self.zavmo.poll() is None

    def log_text(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def wait(self, cond, secs, what):
        end = time.monotonic() + secs
        while True:
            if cond():
                return
            if time.monotonic() > end:
                raise RoadFailed("waited %g s for %s" % (secs, what))
            time.sleep(0.05)

    def start_sim(self, name, argv):
        out = open(os.path.join(self.root, name + ".out"), "w+")
        p = subprocess.Popen(argv, env=self.env, stdout=out, stderr=subprocess.STDOUT)
        self.sims.append(p)

        def ready():
            out.seek(0)
            text = out.read()
            if p.poll() is not None:
                raise RoadFailed("%s ended: %s" % (name, text))
            return '"ready":true' in text

        self.wait(ready, 20, name + " to listen")
        out.seek(0)
        return out.read()

    def routerctl(self, *argv):
        return self.run([os.path.join(self.bin, "zavmo-routersim"), "ctl",
                         os.path.join(self.root, ".objects/routersim.ctl")] + list(argv))

    # --- set-up and start

    def setup(self):
        with open(os.path.join(self.root, "world.json"), "w") as f:
            os.chmod(f.name, 0o600)
            json.dump(self.world, f)
        line = self.start_sim("httpsim", [os.path.join(self.bin, "zavmo-httpsim"), "--listen",
                                          self.prefix + "1:0", "--record",
                                          os.path.join(self.root, "http.jsonl")] +
                              sum([["--rule", json.dumps(r)] for r in self.rules], []))
        self.http = re.search(r'"listen":\["([0-9.]+:[0-9]+)"\]', line).group(1)
        if self.routers:
            argv = [os.path.join(self.bin, "zavmo-routersim"), "--record",
                    os.path.join(self.root, "router.jsonl")]
            for config in self.routers.values():
                argv += ["--router", json.dumps(config)]
            for fault in self.faults:
                argv += ["--fault", fault]
            self.start_sim("routersim", argv)
        first = next(iter(self.routers.values()), None)
        settings = {"RouterHostName": (first["address"] if first else self.prefix + "250") + ":5000",
                    "UpdateHost": self.http, "InternetCheckHost": self.http}
        settings.update(self.settings)
        os.makedirs(os.path.join(self.root, "Users/Public"), exist_ok=True)
        with open(os.path.join(self.root, "Users/Public/TamrixConfig.ini"), "w") as f:
            f.write("[Config]\n" + "".join("%s=%s\n" % kv for kv in settings.items()))

    def start_program(self):
        shown = self.log_text().count("main window shown")
        out = open(os.path.join(self.root, "zavmo.out"), "a")
        self.zavmo = subprocess.Popen([os.path.join(self.bin, "zavmo")], env=self.env, stdout=out,
                                      stderr=subprocess.STDOUT)
        try:
            self.wait(lambda: not self.alive() or self.log_text().count("main window shown") > shown, 60,
                      "the window to show")
        except RoadFailed:
            self.dump_stacks()
            raise
        if not self.alive():
            raise RoadFailed("zavmo ended at start-up")
        self.window = None
        self.wait(self.locate_window, 20, "the window to map")

    def dump_stacks(self):
        """Where a program that does not get on is stuck, for the failure's report."""
        if self.alive() and shutil.which("gdb"):
            with open(os.path.join(self.root, "zavmo.out"), "a") as out:
                subprocess.run(["gdb", "-batch", "-p", str(self.zavmo.pid), "-ex", "thread apply all bt"],
                               stdout=out, stderr=subprocess.STDOUT, timeout=60, check=False)

    def locate_window(self):
        try:
            ids = self.xdotool("search", "--onlyvisible", "--pid", self.zavmo.pid).split()
        except RoadFailed:
            return False
        for wid in ids:
            try:
                geo = dict(kv.split("=", 1) for kv in self.xdotool("getwindowgeometry", "--shell", wid).split())
            except RoadFailed:
                continue
            w, h = int(geo["WIDTH"]), int(geo["HEIGHT"])
            if w >= 600 and h >= 300:
                self.window = (int(wid), int(geo["X"]), int(geo["Y"]), w, h)
                return True
        return False

    def stop_program(self, how="broadcast"):
        if not self.alive():
            return
        if how == "broadcast":
            self.run([os.path.join(self.bin, "standin-ctl"), "quit"], check=False)
        try:
            self.zavmo.wait(30)
        except subprocess.TimeoutExpired:
            self.zavmo.kill()
            self.zavmo.wait(10)
            raise RoadFailed("zavmo did not end on the quit broadcast")

    def write_exit(self):
        if self.zavmo is not None and self.zavmo.poll() is not None:
            with open(os.path.join(self.root, "zavmo.exit"), "w") as f:
                f.write(str(self.zavmo.returncode))

    def finish(self):
        try:
            if self.alive():
                self.stop_program()
        except (RoadFailed, subprocess.TimeoutExpired) as e:
            print("at the end: %s" % e, file=sys.stderr, flush=True)
            raise
        finally:
            self.write_exit()
            if self.routers and self.sims:
                try:
                    with open(os.path.join(self.root, "routers.json"), "w") as f:
                        f.write(self.routerctl("routers"))
                except (RoadFailed, subprocess.TimeoutExpired):
                    pass
            for p in self.sims + ([self.desk] if self.desk else []):
                if p.poll() is None:
                    p.terminate()
                    try:
                        p.wait(5)
                    except subprocess.TimeoutExpired:
                        p.kill()
                        p.wait(5)
            if self.zavmo is not None and self.zavmo.poll() is None:
                self.zavmo.kill()
                self.zavmo.wait(10)

    # --- input

    def screen_point(self, target):
        if not self.window:
            raise RoadFailed("no window to click in")
        _, wx, wy, ww, wh = self.window
        if "@" in target:
            page, xy = target.split("@", 1)
            x, y = (int(v) for v in xy.split(","))
            tree = ET.parse(os.path.join(UI_DIR, page + ".ui"))
            r = tree.getroot().find("widget").find("./property[@name='geometry']/rect")
            size = (int(r.find("width").text), int(r.find("height").text))
        else:
            page, widget = target.split(".", 1)
            (x, y), size = form_point(page, widget)
        # A popup form sits in the middle of the client area; the main page fills it.
        ox = (ww - size[0]) // 2 if size[0] < ww else 0
        oy = (wh - size[1]) // 2 if size[1] < wh else 0
        return wx + ox + x, wy + oy + y

    def click(self, target, button=1):
        x, y = self.screen_point(target)
        self.xdotool("mousemove", x, y, "sleep", "0.1", "click", button)
        time.sleep(0.3)  # the page's reaction before the next input; not a check

    def type_into(self, target, text):
        self.click(target)
        self.xdotool("key", "ctrl+a", "BackSpace")
        self.xdotool("type", "--delay", "20", "--", text)

    def minimise(self):
        self.run([os.path.join(self.bin, "zavmo-e2e-desk"), "iconify", str(self.window[0])])

    def tray_quit(self):
        if not self.desk:
            raise RoadFailed("the road has no notification area (desk)")
        if self.tray_icon is None:
            self.minimise()
            out = os.path.join(self.root, "desk.out")

            def docked():
                with open(out) as f:
                    for line in f:
                        if '"docked"' in line:
                            self.tray_icon = json.loads(line)
                            return True
                return False

            self.wait(docked, 20, "the tray icon")
        icon = self.tray_icon
        menus = set()
        for _ in range(10):
            self.xdotool("mousemove", icon["x"] + icon["size"] // 2, icon["y"] + icon["size"] // 2, "sleep", "0.1",
                         "click", 3)
            end = time.monotonic() + 3
            while time.monotonic() < end and not menus:
                time.sleep(0.1)
                try:
                    ids = self.xdotool("search", "--onlyvisible", "--pid", self.zavmo.pid).split()
                except RoadFailed:
                    ids = []
                for wid in ids:
                    if int(wid) == icon["docked"]:
                        continue
                    try:
                        geo = dict(kv.split("=", 1)
                                   for kv in self.xdotool("getwindowgeometry", "--shell", wid).split())
                    except RoadFailed:
                        continue  # gone meanwhile
                    if int(geo["WIDTH"]) < 600 and int(geo["HEIGHT"]) < 300:
                        menus.add((int(geo["X"]), int(geo["Y"]), int(geo["WIDTH"]), int(geo["HEIGHT"])))
            if menus:
                break
        if not menus:
            raise RoadFailed("the tray icon's menu did not open")
        mx, my, mw, mh = sorted(menus)[0]
        self.shoot("tray-menu", False)
        self.xdotool("mousemove", mx + mw // 2, my + mh // 2, "sleep", "0.2", "click", 1)
        self.wait(lambda: not self.alive(), 30, "zavmo to end from the tray menu")

    def shoot(self, name, readme):
        if self.args.shots:
            os.makedirs(self.args.shots, exist_ok=True)
            out = os.path.join(self.args.shots, name + ".png")
            subprocess.run("xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > %s" % shlex.quote(out),
                           shell=True, env=self.env, check=False)
            print("Screenshot: " + out, flush=True)
        if readme and self.args.docs and self.window:
            os.makedirs(self.args.docs, exist_ok=True)
            out = os.path.join(self.args.docs, name + ".png")
            # The window alone, in few colours: small enough to keep in the tree.
            subprocess.run("xwd -silent -id %d | xwdtopnm 2>/dev/null | pnmscale 0.625 2>/dev/null"
                           " | pnmquant 64 2>/dev/null | pnmtopng -compression 9 > %s"
                           % (self.window[0], shlex.quote(out)), shell=True, env=self.env, check=False)
            print("README picture: " + out, flush=True)

    # --- conditions

    def condition(self, words):
        kind = words[0]
        if kind == "log":
            n = int(words[2]) if len(words) > 2 else 1
            return lambda: self.log_text().count(words[1]) >= n, "log line %r x%d" % (words[1], n)
        if kind == "exited":
            return lambda: not self.alive(), "zavmo to end"
        if kind == "journal":
            fields = dict(as_pair(w) for w in words[2:])
            return lambda: bool(journal_matches(self.root, words[1], fields)), "journal %s" % " ".join(words[1:])
        if kind == "request":
            n = int(words[2]) if len(words) > 2 else 1
            return (lambda: len([r for r in read_lines(os.path.join(self.root, "router.jsonl"))
                                 if r.get("action") == words[1] and r.get("executed")]) >= n,
                    "router request %s x%d" % (words[1], n))
        if kind == "world":
            want = as_json(words[2])

            def holds():
                try:
                    with open(os.path.join(self.root, "world.json")) as f:
                        return get_path(json.load(f), words[1]) == want
                except (OSError, ValueError):
                    return False

            return holds, "world %s = %s" % (words[1], words[2])
        raise RoadFailed("unknown condition " + kind)

    # --- the road

    def action(self, words):
        verb = words[0]
        if verb == "click":
            self.click(words[1])
        elif verb == "rclick":
            self.click(words[1], 3)
        elif verb == "type":
            self.type_into(words[1], words[2])
        elif verb == "key":
            self.xdotool("key", *words[1:])
        elif verb == "ctl":
            self.run([os.path.join(self.bin, "standin-ctl")] + words[1:])
        elif verb == "routerctl":
            self.routerctl(*words[1:])
        elif verb == "httpctl":
            self.run([os.path.join(self.bin, "zavmo-httpsim"), "ctl",
                      os.path.join(self.root, ".objects/httpsim.ctl")] + words[1:])
        elif verb == "shot":
            self.shoot(words[1], "readme" in words[2:])
        elif verb == "say":
            print(" ".join(words[1:]), flush=True)
        elif verb == "minimise":
            self.minimise()
        elif verb == "sleep":
            time.sleep(float(words[1]))
        else:
            raise RoadFailed("unknown action " + verb)

    def step(self, words, interactive):
        verb = words[0]
        if verb in ("expect", "secret"):
            return True
        if not self.started:
            if verb == "world":
                set_path(self.world, words[1], as_json(self.subst(words[2])))
            elif verb == "router":
                config = json.loads(words[2]) if len(words) > 2 else {}
                config.setdefault("address", self.prefix + str(self.next_host))
                self.next_host += 1
                config.setdefault("mac", "A0B1C2D3E4F%X" % len(self.routers))
                config.setdefault("adminPassword", ADMIN_PASSWORD)
                self.routers[words[1]] = config
            elif verb == "fault":
                self.faults.append(self.subst(words[1]))
            elif verb == "http":
                self.rules.append(json.loads(words[1]))
            elif verb == "setting":
                self.settings[words[1]] = self.subst(words[2])
            elif verb == "desk":
                out = open(os.path.join(self.root, "desk.out"), "w+")
                self.desk = subprocess.Popen([os.path.join(self.bin, "zavmo-e2e-desk"), "tray", "1100", "0"],
                                             env=self.env, stdout=out, stderr=subprocess.STDOUT)
                self.wait(lambda: open(out.name).read().count('"ready"') > 0 or self.desk.poll() is not None,
                          10, "the notification area")
            elif verb == "start":
                self.setup()
                self.started = True
                self.start_program()
                if interactive:
                    return False
            else:
                raise RoadFailed("%s before start" % verb)
            return True
        if verb == "restart":
            self.stop_program()
            self.start_program()
        elif verb == "quit":
            self.stop_program()
        elif verb == "tray-quit":
            self.tray_quit()
        elif verb == "await":
            secs = 90.0
            if "within" in words:
                i = words.index("within")
                secs = float(words[i + 1])
                words = words[:i]
            cond, what = self.condition([self.subst(w) for w in words[1:]])
            self.wait(cond, secs, what)
        elif verb == "do":
            i = words.index("until")
            cond, what = self.condition([self.subst(w) for w in words[i + 1:]])
            actions, current = [], []
            for w in words[1:i]:
                if w == ";":
                    actions.append(current)
                    current = []
                else:
                    current.append(self.subst(w))
            actions.append(current)
            for _ in range(8):
                if cond():
                    break
                for a in actions:
                    self.action(a)
                end = time.monotonic() + 3
                while time.monotonic() < end and not cond():
                    time.sleep(0.05)
            if not cond():
                raise RoadFailed("no effect of %s: %s" % (" ; ".join(" ".join(a) for a in actions), what))
        elif verb == "shot":
            self.shoot(words[1], "readme" in words[2:])
        elif verb == "say":
            print(" ".join(words[1:]), flush=True)
        else:
            self.action([self.subst(w) for w in words])
        return True


def as_pair(word):
    k, v = word.split("=", 1)
    return k, as_json(v)


def read_lines(path):
    out = []
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                line = line.strip()
                if line:
                    try:
                        out.append(json.loads(line))
                    except ValueError:
                        pass
    except OSError:
        pass
    return out


def journal_matches(root, kind, fields):
    return [e for e in read_lines(os.path.join(root, "journal.jsonl"))
            if e.get("kind") == kind and all(e.get(k) == v for k, v in fields.items())]


def parse(path):
    steps = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            words = shlex.split(line, comments=True)
            if words:
                steps.append((n, words))
    return steps


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("road")
    ap.add_argument("--root", required=True)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--first-address", default="127.0.0.2")
    ap.add_argument("--shots")
    ap.add_argument("--docs")
    ap.add_argument("--interactive", action="store_true",
                    help="set up and start, then leave the window to the user until the program ends")
    args = ap.parse_args()
    for tool in ("xdotool", "xwd"):
        if not shutil.which(tool):
            print("%s is not installed (tools/install-deps.sh installs it)" % tool, file=sys.stderr)
            return 2
    walker = Walker(args)
    line = 0
    try:
        for line, words in parse(args.road):
            if not walker.step(words, args.interactive):
                print("zavmo is running (pid %d) on the simulated PC in %s" % (walker.zavmo.pid, walker.root),
                      flush=True)
                walker.zavmo.wait()
                break
        walker.finish()
    except (RoadFailed, subprocess.TimeoutExpired, OSError, ValueError, KeyError, IndexError) as e:
        print("%s:%d: %s" % (args.road, line, e), file=sys.stderr, flush=True)
        walker.shoot("failed", False)
        try:
            walker.finish()
        except (RoadFailed, subprocess.TimeoutExpired):
            pass
        try:
            with open(os.path.join(walker.root, "zavmo.out"), errors="replace") as f:
                out = f.read()[-3000:]
            print("zavmo's output:\n" + out, file=sys.stderr, flush=True)
        except OSError:
            pass
        return 1
    except KeyboardInterrupt:
        walker.finish()
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
