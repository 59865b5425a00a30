#!/usr/bin/env python3
"""The real program in a real (virtual) display, used as a person would use its window.

Run inside an X server of its own (xvfb-run -a). Starts openbox, so that window operations
behave as on a desktop, then:
  1. the shipped program: its window appears, undecorated, 800 x 600; the page is painted
     from the embedded files (a screenshot that is not blank is kept); dragging the page's
     title bar moves the window; the page's close button, pressed next, ends the process;
     when the page's web process dies, a notice replaces the page and its button closes the
     window;
  2. the automation build under WebKitWebDriver: the page came from the program's own
     origin; commands make the round trip through the shell (an application command, an
     unknown name, a refused plugin command, the open-file dialog); the page's files come with
     their content type in the headers; the bare origin opens the page; navigation elsewhere is
     refused; the window manager's close ends the process;
  3. timing: from the start of the process to the page's first command, and peak memory.

usage: window_test.py PROGRAM AUTOMATION_PROGRAM OUT_DIR [--timing-only RUNS]
"""

import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import xwd_image  # noqa: E402

failures = []


def check(condition, message):
    print(("ok   " if condition else "FAIL ") + message, flush=True)
    if not condition:
        failures.append(message)


def wait_for(what, probe, timeout=30.0, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(interval)
    raise TimeoutError(f"timed out waiting for {what}")


def xdotool(*args):
    result = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=30)
    return result.stdout.strip()


def program_window(pid):
    ids = xdotool("search", "--onlyvisible", "--pid", pid, "--name", "^Quorvane$").split()
    return ids[0] if ids else None


def geometry(window):
    values = {}
    for line in xdotool("getwindowgeometry", "--shell", window).splitlines():
        key, _, value = line.partition("=")
        values[key] = int(value)
    return values


def screenshot(window):
    """The window's image, or None when xwd wrote nothing: it can fail while the window's
    contents are being replaced, as when the page's web process has just died."""
    dump = subprocess.run(["xwd", "-silent", "-id", str(window)], capture_output=True, timeout=30).stdout
    return xwd_image.read_xwd(dump) if dump else None


def painted(window):
    """A screenshot of the window once the page has drawn more than a blank surface."""
    shot = screenshot(window)
    return shot if shot and xwd_image.distinct_colors(shot[2], 200) >= 200 else None


def changed(window, rows):
    """A screenshot of the window once it no longer shows `rows`."""
    shot = screenshot(window)
    return shot if shot and shot[2] != rows else None


def drag_title_bar(window, dx, dy):
    """Presses on the page's title bar, moves the pointer by (dx, dy) and lets go; answers how
    far the window moved. Screen coordinates: the window moves under the pointer."""
    before = geometry(window)
    grab_x, grab_y = before["X"] + 300, before["Y"] + 18
    xdotool("mousemove", grab_x, grab_y)
    time.sleep(0.2)
    xdotool("mousedown", 1)
    time.sleep(0.5)
    for step in range(1, 11):
        xdotool("mousemove", grab_x + dx * step // 10, grab_y + dy * step // 10)
        time.sleep(0.05)
    time.sleep(0.3)
    xdotool("mouseup", 1)
    time.sleep(0.5)
    after = geometry(window)
    return after["X"] - before["X"], after["Y"] - before["Y"]


def program_env(home):
    env = dict(os.environ)
    env.update(HOME=str(home), NO_AT_BRIDGE="1", GSETTINGS_BACKEND="memory")
    env.pop("QV_AUTOMATION_OPEN_FILE", None)
    return env


def ended(process, timeout):
    try:
        process.wait(timeout=timeout)
        return True
    except subprocess.TimeoutExpired:
        return False


def stop(process):
    if process.poll() is None:
        process.kill()
        process.wait()


def launch(program, home, stderr_path):
    """Starts the program as a desktop would, its error stream kept in a file."""
    return subprocess.Popen([program], env=program_env(home), stdout=subprocess.DEVNULL,
                            stderr=open(stderr_path, "wb"))


def shipped_program(program, out_dir, home):
    print("-- the shipped program", flush=True)
    process = launch(program, home, out_dir / "quorvane.stderr")
    try:
        window = wait_for("the window", lambda: program_window(process.pid))
        size = geometry(window)
        check((size["WIDTH"], size["HEIGHT"]) == (800, 600), f"the window is 800 x 600 (got {size})")
        frame = xdotool("search", "--onlyvisible", "--name", "^Quorvane$").split()
        check(len(frame) == 1, "one window titled Quorvane")

        width, height, rows = wait_for("the page to paint", lambda: painted(window), timeout=30, interval=0.5)
        xwd_image.write_png(out_dir / "window.png", width, height, rows)
        check(True, f"the page painted the window ({out_dir / 'window.png'})")

        # The page's title bar: press, move, release. The window follows the pointer.
        # Twice: a press after a drag must count like any other.
        for drag in ("a first", "a second"):
            moved = drag_title_bar(window, 120, 60)
            check(moved == (120, 60), f"{drag} drag of the title bar moves the window with the pointer (by {moved})")

        # A click is over before the page asks to drag: the window must not stick to the pointer.
        before = geometry(window)
        xdotool("mousemove", before["X"] + 300, before["Y"] + 18)
        xdotool("click", 1)
        time.sleep(0.5)
        for step in range(1, 6):
            xdotool("mousemove", before["X"] + 300 + 20 * step, before["Y"] + 18 + 10 * step)
            time.sleep(0.05)
        time.sleep(0.5)
        after = geometry(window)
        check((after["X"], after["Y"]) == (before["X"], before["Y"]),
              f"a click on the title bar leaves the window where it is ({before['X']},{before['Y']} -> "
              f"{after['X']},{after['Y']})")

        # The close button at the title bar's right end; the first press after a drag must count.
        xdotool("mousemove", "--window", window, 776, 18)
        time.sleep(0.2)
        xdotool("click", 1)
        check(ended(process, 15), "the page's close button ends the process")
        check(process.returncode == 0, f"the process ended normally (exit code {process.returncode})")
    finally:
        stop(process)


def web_processes(pid):
    found = []
    for child in descendants(pid):
        try:
            if pathlib.Path(f"/proc/{child}/comm").read_text().startswith("WebKitWebProc"):
                found.append(child)
        except OSError:
            pass
    return found


def crashed_page(program, out_dir, home):
    print("-- the page's web process crashes", flush=True)
    process = launch(program, home, out_dir / "quorvane-crash.stderr")
    try:
        window = wait_for("the window", lambda: program_window(process.pid))
        _, _, page = wait_for("the page to paint", lambda: painted(window), timeout=30, interval=0.5)
        victims = web_processes(process.pid)
        check(len(victims) == 1, f"the page runs in one web process ({victims})")
        for victim in victims:
            os.kill(victim, signal.SIGKILL)

        # A notice takes the dead page's place, with a button that closes the window.
        width, height, rows = wait_for("the notice to paint", lambda: changed(window, page), timeout=15, interval=0.5)
        xwd_image.write_png(out_dir / "page-stopped.png", width, height, rows)
        check(True, f"the window no longer shows the dead page ({out_dir / 'page-stopped.png'})")
        xdotool("windowactivate", "--sync", window)
        xdotool("key", "Return")
        check(ended(process, 15), "the notice's button, which has the focus, closes the window")
        check(process.returncode == 0, f"the process ended normally (exit code {process.returncode})")
    finally:
        stop(process)


class WebDriver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as answer:
                return json.loads(answer.read() or b"null")
        except urllib.error.HTTPError as error:
            raise RuntimeError(f"{method} {path}: {error.code} {error.read().decode(errors='replace')}") from None

    def start(self, binary):
        capabilities = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": []}}}}
        self.session = self.request("POST", "/session", capabilities)["value"]["sessionId"]

    def run_async(self, script, *args):
        return self.request("POST", f"/session/{self.session}/execute/async",
                            {"script": script, "args": list(args)})["value"]

    def run(self, script, *args):
        return self.request("POST", f"/session/{self.session}/execute/sync",
                            {"script": script, "args": list(args)})["value"]


# Sends one message as the page's bridge does and waits for its answer, leaving the page's
# own bookkeeping in place for every other id.
CALL = """
const [cmd, args, done] = arguments;
const ipc = window.__qv_ipc;
const id = 1000000 + Math.floor(Math.random() * 1000000);
const resolve = ipc.resolve, reject = ipc.reject;
const finish = (answer) => { ipc.resolve = resolve; ipc.reject = reject; done(answer); };
ipc.resolve = (i, value) => i === id ? finish({resolved: value}) : resolve.call(ipc, i, value);
ipc.reject = (i, text) => i === id ? finish({rejected: text}) : reject.call(ipc, i, text);
window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({id, cmd, args}));
"""


# Fetches the bare origin, "/" and each file the document names, as [path, status, type].
FETCH_PAGE_FILES = """
const done = arguments[arguments.length - 1];
const named = [...document.querySelectorAll('script[src], link[href]')]
  .map((e) => e.getAttribute('src') || e.getAttribute('href'));
const paths = ['', '/', '/index.html', ...named];
Promise.all(paths.map((p) => fetch(p === '' ? 'app://localhost' : p).then(
  (r) => [p, r.status, r.headers.get('content-type')],
  (e) => [p, 0, String(e)]))).then(done);
"""

EXPECTED_TYPES = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml"}


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def automation_program(automation, out_dir, home):
    print("-- the automation build under WebDriver", flush=True)
    port = free_port()
    chosen = out_dir / "rows.csv"
    chosen.write_text("name\nA\n")
    env = program_env(home)
    env["QV_AUTOMATION_OPEN_FILE"] = str(chosen)
    driver_log = open(out_dir / "webdriver.log", "wb")
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, stdout=driver_log,
                              stderr=subprocess.STDOUT)
    try:
        client = WebDriver(port)
        wait_for("WebKitWebDriver", lambda: _answers(client), timeout=20)
        client.start(automation)
        pid = int(wait_for("the program", lambda: _child_of(driver.pid, "quorvane-automation"), timeout=20))

        wait_for("the page to mount", lambda: client.run("return document.getElementById('root')?.children.length > 0"))
        where = client.run("return location.href")
        check(where == "app://localhost/index.html", f"the page came from the program's own origin ({where})")
        check(client.run("return window.isSecureContext && typeof navigator.clipboard?.writeText === 'function'"),
              "the page may use the clipboard (a secure context)")

        calls = [
            ("get_file_sheets", {"path": str(chosen)}, {"resolved": ["CSV Data"]}),
            ("Authenticate", {}, {"rejected": "Command Authenticate not found"}),
            ("plugin:window|set_title", {"label": "main", "value": "x"},
             {"rejected": "Command plugin:window|set_title not allowed by ACL"}),
            ("plugin:dialog|open", {"options": {"multiple": False, "filters": [{"name": "CSV", "extensions": ["csv"]}]}},
             {"resolved": str(chosen)}),
            ("plugin:event|listen", {"event": "import-progress", "target": {"kind": "Any"}, "handler": 999},
             None),
        ]
        for cmd, args, expected in calls:
            answer = client.run_async(CALL, cmd, args)
            if expected is None:
                check(isinstance(answer.get("resolved"), int), f"{cmd} makes the round trip ({answer})")
            else:
                check(answer == expected, f"{cmd} makes the round trip ({answer})")

        # Every file of the page, and the document by the bare origin too, comes with its type
        # in the answer's headers, where the page's own requests read it.
        served = client.run_async(FETCH_PAGE_FILES)
        for path, status, content_type in served:
            expected = EXPECTED_TYPES.get(pathlib.PurePosixPath(path).suffix, "text/html")
            check((status, content_type) == (200, expected),
                  f"{path or 'the bare origin'} is served as {expected} ({status}, {content_type})")
        check(len(served) >= 4, f"the document's script and style sheet were among them ({len(served)} files)")

        # The origin alone, as a person might type it, opens the page as "/" does.
        client.run("location.href = 'app://localhost'; return null")
        try:
            wait_for("the page to mount from the bare origin", lambda: client.run(
                "return location.href === 'app://localhost' && document.getElementById('root')?.children.length > 0"),
                timeout=10)
            check(True, "the bare origin opens the page")
        except TimeoutError:
            check(False, f"the bare origin opens the page (at {client.run('return location.href')})")

        here = client.run("return location.href")
        client.run("location.href = 'https://example.com/'; return null")
        time.sleep(1.0)
        where = client.run("return location.href")
        check(where == here, f"navigation away from the page is refused ({where})")

        window = wait_for("the window", lambda: program_window(pid))
        xdotool("windowactivate", "--sync", window)
        xdotool("key", "--clearmodifiers", "alt+F4")
        check(wait_for("the program to end", lambda: not pathlib.Path(f"/proc/{pid}").exists()
                       or _state(pid) == "Z", timeout=15), "the window manager's close ends the process")
    finally:
        driver.terminate()
        ended(driver, 10)
        stop(driver)


def _answers(client):
    try:
        return client.request("GET", "/status", timeout=2)
    except (OSError, RuntimeError):
        return None


def _child_of(parent, name):
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        command = stat[stat.index("(") + 1: stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == parent and name.startswith(command):
            return entry.name
    return None


def _state(pid):
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
        return stat[stat.rindex(")") + 2]
    except OSError:
        return "gone"


def peak_rss_kib(pid):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


def descendants(pid):
    children = []
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
                children.append(int(entry.name))
                children += descendants(int(entry.name))
    return children


def timing(automation, out_dir, home, runs=3):
    print("-- timing", flush=True)
    results = []
    for run in range(runs):
        ready = out_dir / f"ready-{run}"
        ready.unlink(missing_ok=True)
        env = program_env(home)
        env["QV_AUTOMATION_READY_FILE"] = str(ready)
        started = time.time_ns()
        process = subprocess.Popen([automation], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for("the page's first command", lambda: ready.exists() and ready.read_text().strip(), timeout=30,
                     interval=0.01)
            first = (int(ready.read_text()) - started) / 1e6
            time.sleep(2.0)  # let the page settle before reading the peaks
            ui = peak_rss_kib(process.pid)
            helpers = sum(peak_rss_kib(child) for child in descendants(process.pid))
            results.append((first, ui, helpers))
        finally:
            window = program_window(process.pid)
            if window:
                xdotool("windowactivate", "--sync", window)
                xdotool("key", "--clearmodifiers", "alt+F4")
            if not ended(process, 10):
                stop(process)
    results.sort()
    first, ui, helpers = results[len(results) // 2]
    print(f"time from start to the page's first command: {first:.0f} ms (median of {runs}: "
          + ", ".join(f"{r[0]:.0f}" for r in results) + ")")
    print(f"peak RSS: UI process {ui / 1024:.0f} MiB; with its web and network processes {(ui + helpers) / 1024:.0f} MiB")


def main():
    program, automation, out = sys.argv[1:4]
    timing_runs = int(sys.argv[5]) if sys.argv[4:5] == ["--timing-only"] else None
    out_dir = pathlib.Path(out)
    out_dir.mkdir(parents=True, exist_ok=True)
    home = pathlib.Path(tempfile.mkdtemp(prefix="qv-home-"))
    window_manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, env=dict(os.environ, HOME=str(home)))
    try:
        time.sleep(1.0)
        if timing_runs:
            timing(automation, out_dir, home, timing_runs)
        else:
            shipped_program(program, out_dir, home)
            crashed_page(program, out_dir, home)
            automation_program(automation, out_dir, home)
            timing(automation, out_dir, home)
    except Exception as error:  # a hang or a crash is a failure, with its reason
        check(False, f"{type(error).__name__}: {error}")
    finally:
        window_manager.terminate()
        ended(window_manager, 5)
        shutil.rmtree(home, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "window test: all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
