"""The browser page in Debian's headless chromium, served from 127.0.0.1, against the Linux build.

page_driver.mjs serves the web build's site folder and drives chromium through playwright-core;
nothing the page asks for may leave 127.0.0.1 (and chromium's own calls go to a refusing proxy
on 127.0.0.1). The worked example is typed into the page and into the native Linux build in a
tmux pane (80x25), and after each answer the page's terminal must come to show the same 25 rows,
the cursor on the same cell and shown alike, and every cell in the same PC colours (a blank's
background alone; the terminal's default colours count as the PC's light grey on black; a cell
that blinks on Linux may show either of its two looks, the page drawing blink itself). The
editor's keys are pressed in both, screen by screen; the break, the printed report downloaded in
each character set, the blink, a phone's screen, the offline reload, the page's language and
what the page says where it cannot run are the page's own.

  PYTHONPATH=tests/lib DIPOLO_SITE=build-web/site DIPOLO_NATIVE_BIN=build/dipolo \
      python3 tests/web/test_page.py

DIPOLO_WEB_SHOTS names a folder for the screenshots (the worked example's screens, each beside
the Linux pane's text and its capture with colours, .linux.txt and .linux.ansi); without DIPOLO_SITE the page runs over tests/web/fake_dipolo.js, and only
the tests of the page's own parts run.
"""
import base64
import difflib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
from dipolo_test import screen_comparison, terminal_colours, tmux_pane, worked  # noqa: E402

SITE = os.environ.get("DIPOLO_SITE")
NATIVE = os.environ.get("DIPOLO_NATIVE_BIN")
CHROMIUM = os.environ.get("DIPOLO_CHROMIUM", "/usr/bin/chromium")
SHOTS = os.environ.get("DIPOLO_WEB_SHOTS")
ANSWERS = [worked.SCREEN] + worked.FORM
PRINTED = [worked.PRINTER] + worked.FORM
DEVICE_PROMPT = "ENTRE 0 PARA DATOS"


def missing():
    """What the page's tests lack on this machine, or None."""
    if shutil.which("node") is None:
        return "node is not installed (tools/web-deps installs it)"
    if not os.path.exists(CHROMIUM):
        return "%s is not installed (tools/web-deps installs Debian's chromium)" % CHROMIUM
    if not os.path.isdir(os.path.join(ROOT, "node_modules", "playwright-core")):
        return "node_modules/playwright-core is missing (npm ci)"
    if SITE and not os.path.exists(os.path.join(SITE, "dipolo.wasm")):
        return "%s has no dipolo.wasm (make web)" % SITE
    return None


MISSING = missing()
REAL = bool(SITE)


def fake_site():
    """The page over the stand-in program, in a folder of its own."""
    folder = tempfile.mkdtemp(prefix="dipolo-page-")
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "web_page.py"), folder], check=True)
    shutil.copyfile(os.path.join(HERE, "fake_dipolo.js"), os.path.join(folder, "dipolo.js"))
    with open(os.path.join(folder, "dipolo.wasm"), "wb") as wasm:
        wasm.write(b"\0asm\1\0\0\0")
    return folder


class Page:
    """One chromium and its page, through page_driver.mjs."""

    def __init__(self, site, **open_args):
        self.proc = subprocess.Popen(["node", os.path.join(HERE, "page_driver.mjs"), site],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, cwd=ROOT)
        self._reply()
        self.call("open", **open_args)

    def _reply(self):
        line = self.proc.stdout.readline()
        if not line:
            raise AssertionError("the page driver ended (status %s)" % self.proc.wait())
        reply = json.loads(line)
        if not reply["ok"]:
            raise AssertionError(reply["error"])
        return reply.get("value")

    def call(self, op, **args):
        self.proc.stdin.write(json.dumps(dict(op=op, **args)) + "\n")
        self.proc.stdin.flush()
        return self._reply()

    def js(self, expression):
        return self.call("eval", js=expression)

    def close(self):
        try:
            requests = self.call("requests")
            self.call("close")
        finally:
            self.proc.stdin.close()
            self.proc.wait(timeout=30)
            self.proc.stdout.close()
        return requests

    def screen(self):
        return self.call("screen")

    def text(self):
        return "\n".join(self.screen()["rows"])

    def wait_for(self, predicate, timeout=30.0, what="the page"):
        deadline = time.time() + timeout
        while True:
            screen = self.screen()
            if predicate(screen):
                return screen
            if time.time() > deadline:
                raise AssertionError("timed out waiting for %s; the page shows:\n%s" %
                                     (what, "\n".join(screen["rows"])))
            time.sleep(0.05)

    def wait_js(self, expression, timeout=30.0):
        deadline = time.time() + timeout
        while True:
            value = self.js(expression)
            if value:
                return value
            if time.time() > deadline:
                raise AssertionError("timed out waiting for %s; the page shows:\n%s" %
                                     (expression, self.text()))
            time.sleep(0.05)

    def ended_status(self, timeout=30.0):
        """The status the page says the run ended with."""
        self.wait_js("!document.getElementById('ended').hidden", timeout)
        return self.js("document.getElementById('ended-text').textContent"), \
            self.js("document.body.dataset.status")

    def answer(self, text):
        if text:
            self.call("type", text=text)
        self.call("press", key="Enter")


# The PC colour of a page cell's colour, as the Linux pane's are read back.
def page_pc(mode, value):
    if mode == "default":
        return None
    if mode == "palette":
        return terminal_colours.pc_of(value)
    return terminal_colours.nearest_pc(((value >> 16) & 255, (value >> 8) & 255, value & 255))


def looks(fg, bg, ch):
    """What a cell looks like: the default colours are the PC's light grey on black, and a
    blank shows its background alone."""
    fg = 7 if fg is None else fg
    bg = 0 if bg is None else bg
    return (ch, None if ch == " " else fg, bg)


def page_screen(page):
    s = page.screen()
    cells = [[looks(page_pc(fm, fv), page_pc(bm, bv), ch) for ch, fm, fv, bm, bv, _ in row]
             for row in s["cells"]]
    return [row.ljust(80) for row in s["rows"]], tuple(s["cursor"]), s["visible"], cells


def linux_screen(pane):
    """The pane as page_screen has the page, each cell with whether it blinks; a cell tmux
    leaves out (never written, or erased) is a blank in the default colours."""
    pc = terminal_colours.pc_of
    cells = terminal_colours.parse_styled(pane.styled(), 25, columns=80)
    looked = [[((" ", None, 0), False) if cell is None else
               (looks(pc(cell[1]), pc(cell[2]), cell[0]), cell[4]) for cell in row]
              for row in cells]
    return pane.text(), pane.cursor(), pane.cursor_visible(), looked


def settled(pane, timeout=20.0):
    return screen_comparison.settled(pane, timeout, read=linux_screen)


def same_cell(have, want):
    """A page cell against a Linux cell: the same look, or for a blinking cell its dark phase
    too (a blank, or the character in its background's colour)."""
    look, blink = want
    if have == look:
        return True
    return blink and have[2] == look[2] and (have[0] == " " or have[1] == have[2])


def differences(have, want):
    text_h, cursor_h, visible_h, cells_h = have
    text_w, cursor_w, visible_w, cells_w = want
    problems = []
    if cursor_h != cursor_w or visible_h != visible_w:
        problems.append("cursor %s %s against %s %s" % (
            cursor_h, "shown" if visible_h else "hidden", cursor_w,
            "shown" if visible_w else "hidden"))
    cells = ["row %d column %d: %s against %s" % (r + 1, c + 1, h, w[0])
             for r, (hrow, wrow) in enumerate(zip(cells_h, cells_w))
             for c, (h, w) in enumerate(zip(hrow, wrow)) if not same_cell(h, w)]
    if cells or len(cells_h) != len(cells_w):
        problems.append("\n".join(difflib.unified_diff(text_w, text_h, "linux", "page",
                                                       lineterm="")))
        problems.append("cells (character, foreground, background), page against Linux:\n" +
                        "\n".join(cells[:10]))
    return problems


def linux_pane():
    return screen_comparison.start(NATIVE)


def shot(page, name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        page.call("shot", file=os.path.join(os.path.abspath(SHOTS), name + ".png"),
                  selector="#screen")


@unittest.skipIf(MISSING, MISSING)
class PageCase(unittest.TestCase):
    site = None

    @classmethod
    def setUpClass(cls):
        if SITE:
            cls.site = os.path.abspath(SITE)
        else:
            cls.site = fake_site()

    @classmethod
    def tearDownClass(cls):
        if not SITE:
            shutil.rmtree(cls.site, True)

    def open(self, **args):
        page = Page(self.site, **args)

        def close():
            requests = page.close()
            self.assertEqual(requests["outside"], [], "the page asked for something beyond "
                                                      "127.0.0.1")
        self.addCleanup(close)
        return page

    def started(self, page):
        return page.wait_for(lambda s: DEVICE_PROMPT in "\n".join(s["rows"]),
                             what="the device question")


@unittest.skipUnless(REAL and NATIVE and tmux_pane.tmux_available(),
                     "needs DIPOLO_SITE (the web build's site), DIPOLO_NATIVE_BIN (the Linux "
                     "build to compare with) and tmux")
class AgainstLinux(PageCase):
    def setUp(self):
        self.linux = linux_pane()
        self.addCleanup(self.linux.close)
        self.page = self.open()

    def same_screen(self, when, name=None, timeout=20.0):
        want = settled(self.linux)
        deadline = time.time() + timeout
        while True:
            have = page_screen(self.page)
            problems = differences(have, want)
            if not problems:
                if name:
                    shot(self.page, name)
                    if SHOTS:
                        with open(os.path.join(SHOTS, name + ".linux.txt"), "w") as f:
                            f.write("\n".join(want[0]) + "\n")
                        with open(os.path.join(SHOTS, name + ".linux.ansi"), "w") as f:
                            f.write(self.linux.styled())
                return
            if time.time() > deadline:
                break
            time.sleep(0.05)
        self.fail("%s: the page's screen differs from Linux's\n%s" % (when, "\n".join(problems)))

    def both_started(self):
        self.linux.wait_for(lambda t: DEVICE_PROMPT in t, timeout=30)
        self.started(self.page)

    def type_answer(self, text):
        row = self.linux.cursor()[0]
        if text:
            self.linux.send_text(text)
        self.linux.send("Enter")
        self.page.answer(text)
        self.linux.wait_for_cursor(lambda r, c: r != row)

    def test_the_worked_example_shows_each_screen_as_linux(self):
        self.both_started()
        self.same_screen("the device question", "example-0")
        for n, answer in enumerate(ANSWERS, 1):
            self.type_answer(answer)
            self.same_screen("after the answer %r" % answer, "example-%d" % n)
        self.linux.send_text("2")
        self.linux.send("Enter")
        self.page.answer("2")
        linux_status = screen_comparison.status(self.linux)
        said, status = self.page.ended_status()
        self.assertEqual((status, linux_status), ("0", "0"))
        self.assertIn("0", said)
        print("web typed example: each of the %d screens the same as Linux's (text, cursor, "
              "colours), status %s on both" % (len(ANSWERS) + 1, status), file=sys.stderr)

    def test_the_editors_keys_act_as_on_linux(self):
        self.both_started()
        self.type_answer("0")
        self.type_answer("Dipolo 40 m")
        # The frequency typed, then edited with every key of the editor, a screen for each.
        keys = [("text", "1234"), ("Left", "ArrowLeft"), ("Left", "ArrowLeft"),
                ("BSpace", "Backspace"), ("Home", "Home"), ("DC", "Delete"),
                ("IC", "Insert"), ("text", "9"), ("End", "End"), ("Right", "ArrowRight"),
                ("text", "5"), ("Escape", "Escape"), ("text", "7")]
        for tmux_key, page_key in keys:
            if tmux_key == "text":
                self.linux.send_text(page_key)
                self.page.call("type", text=page_key)
            else:
                self.linux.send(tmux_key)
                self.page.call("press", key=page_key)
            self.same_screen("after %s" % page_key)
        self.type_answer("")
        self.same_screen("after Enter")


@unittest.skipUnless(REAL and NATIVE, "needs DIPOLO_SITE (the web build's site) and "
                                      "DIPOLO_NATIVE_BIN (the Linux build's report)")
class Reports(PageCase):
    def linux_report(self, charset):
        with tempfile.TemporaryDirectory() as folder:
            report = os.path.join(folder, "report.prn")
            env = dict(os.environ, DIPOLO_LPT1=report, DIPOLO_PRINTER_CHARSET=charset)
            subprocess.run([os.path.abspath(NATIVE)], input=("\n".join(PRINTED) + "\n2\n").encode(),
                           env=env, capture_output=True, timeout=30, check=True)
            with open(report, "rb") as f:
                return f.read()

    def test_a_printed_report_downloads_as_linux_prints_it(self):
        page = self.open()
        self.started(page)
        for answer in PRINTED + ["2"]:
            page.answer(answer)
        self.assertEqual(page.ended_status()[1], "0")
        page.wait_js("document.querySelectorAll('#jobs li').length === 1")
        for setting, charset in (("utf8", "UTF-8"), ("cp437", "CP437"), ("ascii", "ASCII")):
            with self.subTest(charset=charset):
                page.js("(() => { const s = document.getElementById('charset'); s.value = %r; "
                        "s.dispatchEvent(new Event('change')); })()" % setting)
                got = page.call("download", selector="#jobs li:first-child .download")
                self.assertEqual(got["name"], "Dipolo_40_m.txt")
                self.assertEqual(base64.b64decode(got["bytes"]), self.linux_report(charset))
        # The print button puts the report in a monospaced page of its own.
        page.js("window.print = () => {}; HTMLIFrameElement.prototype.focus = () => {}")
        page.call("press", key="Tab")
        page.js("document.querySelector('#jobs li .print').click()")
        text = page.wait_js("(() => { const f = document.getElementById('print-frame'); "
                            "return f && f.contentDocument.body.innerText; })()")
        self.assertIn("Dipolo 40 m", text)
        font = page.js("getComputedStyle(document.getElementById('print-frame')"
                       ".contentDocument.querySelector('pre')).fontFamily")
        self.assertIn("monospace", font)

    def test_a_download_is_named_safely_whatever_the_antenna_is_called(self):
        page = self.open()
        self.started(page)
        for answer in ["1", "../a\\b:c*?\"<>| .", "7", "0.5", "14", "50", "100", "2"]:
            page.answer(answer)
        page.wait_js("document.querySelectorAll('#jobs li').length === 1")
        name = page.call("download", selector="#jobs li .download")["name"]
        self.assertRegex(name, r"^[A-Za-z0-9][A-Za-z0-9._-]*$")
        self.assertNotIn("..", name)


class ThePage(PageCase):
    def test_the_dialogue_starts_with_the_keys_on_the_screen_at_80_by_25(self):
        page = self.open()
        screen = self.started(page)
        self.assertEqual((screen["cols"], screen["lines"]), (80, 25))
        self.assertTrue(page.js("document.activeElement.classList.contains('xterm-helper-textarea')"))
        # The whole screen fits the window.
        box = page.js("(() => { const r = document.querySelector('.xterm-screen')"
                      ".getBoundingClientRect(); return [r.right, r.bottom]; })()")
        self.assertLessEqual(box[0], 1280)
        self.assertLessEqual(box[1], 800)
        shot(page, "start")

    def test_the_break_ends_the_run_with_status_130_and_it_starts_again(self):
        for key in ("Control+c", "Control+Pause"):
            with self.subTest(key=key):
                page = self.open()
                self.started(page)
                page.call("press", key=key)
                page.wait_for(lambda s: "*Break*" in "\n".join(s["rows"]) and
                              "Hit any key" in "\n".join(s["rows"]), what="the break's key prompt")
                page.call("press", key="Enter")
                said, status = page.ended_status()
                self.assertEqual(status, "130")
                self.assertIn("130", said)
                page.js("document.getElementById('again').click()")
                self.started(page)
                self.assertTrue(page.js("document.getElementById('ended').hidden"))
                self.assertTrue(page.js(
                    "document.activeElement.classList.contains('xterm-helper-textarea')"))

    def test_the_pages_words_follow_the_browsers_language(self):
        for locale, title, again in (("es-ES", "dipolo, la calculadora de dipolos", "Empezar de nuevo"),
                                     ("en-GB", "dipolo, the dipole calculator", "Start again"),
                                     ("fr-FR", "dipolo, the dipole calculator", "Start again")):
            with self.subTest(locale=locale):
                page = self.open(locale=locale)
                self.started(page)
                self.assertEqual(page.js("document.title"), title)
                self.assertEqual(page.js("document.getElementById('again').textContent"), again)
                if not REAL:  # the stand-in shows the LANG the page gave the run
                    self.assertIn("LANG " + {"es-ES": "es_ES", "en-GB": "en_GB",
                                             "fr-FR": "en_US"}[locale], page.text())

    def test_a_phone_shows_the_prompt_and_what_is_typed(self):
        page = self.open(viewport=[390, 844])
        screen = self.started(page)
        self.assertLess(screen["cols"], 80)
        self.assertGreaterEqual(screen["fontSize"], 11.5)  # 12 px, to a whole pixel a column
        right = page.js("document.querySelector('.xterm-screen').getBoundingClientRect().right")
        self.assertLessEqual(right, 390)
        page.call("type", text="1")
        screen = page.wait_for(lambda s: "? 1" in "\n".join(s["rows"]), what="the typed 1")
        # The window has followed the cursor: the end of the prompt and the 1 show on its row.
        row = next(text for text in screen["rows"] if "? 1" in text)
        self.assertIn("DATOS", row)
        shot(page, "phone")

    def test_a_window_made_narrow_and_wide_again_keeps_the_dialogue_in_view(self):
        page = self.open()
        self.started(page)
        page.call("viewport", size=[390, 844])
        page.wait_for(lambda s: s["cols"] < 80, what="fewer columns")
        page.call("type", text="1")
        screen = page.wait_for(lambda s: "? 1" in "\n".join(s["rows"]), what="the typed 1")
        self.assertLessEqual(page.js("document.querySelector('.xterm-screen')"
                                     ".getBoundingClientRect().right"), 390)
        page.call("viewport", size=[1280, 800])
        screen = page.wait_for(lambda s: s["cols"] == 80 and DEVICE_PROMPT in "\n".join(s["rows"])
                               and "? 1" in "\n".join(s["rows"]), what="the whole screen again")
        self.assertEqual(screen["lines"], 25)

    def test_the_blinking_row_changes_within_half_a_blink(self):
        page = self.open()
        self.started(page)
        if REAL:
            for answer in ANSWERS:
                page.answer(answer)
            page.wait_for(lambda s: "CONTINUO CON OTRO CALCULO" in "\n".join(s["rows"]) or
                          "CONTINUO" in "\n".join(s["rows"]), what="the continue question")
        screen = page.wait_for(lambda s: any("CONTINUO" in t or "Otro" in t for t in s["rows"]),
                               what="the blinking row")
        row = next(n for n, text in enumerate(screen["rows"]) if "CONTINUO" in text or "Otro" in text)
        height = page.js("document.querySelector('.xterm-screen').getBoundingClientRect().height / 25")
        top = page.js("document.querySelector('.xterm-screen').getBoundingClientRect().top")
        half_blink = 16 / 70  # the PC's blink: 16 frames of its 70 Hz display on, 16 off
        with tempfile.TemporaryDirectory() as folder:
            page.js("(() => { const d = document.createElement('div'); d.id = 'blinking-row'; "
                    "d.style = 'position:absolute;left:0;top:%fpx;width:100%%;height:%fpx;"
                    "pointer-events:none'; document.body.append(d); })()" % (top + row * height, height))
            looks = []
            start = time.time()
            for n in range(5):
                time.sleep(max(0.0, start + n * half_blink - time.time()))
                file = os.path.join(folder, "%d.png" % n)
                page.call("shot", file=file, selector="#blinking-row")
                with open(file, "rb") as f:
                    looks.append(f.read())
        # Shots half a blink apart show the row's two looks in turn (a pair may fall across a
        # change and look alike, so not every pair must differ).
        differing = sum(a != b for a, b in zip(looks, looks[1:]))
        self.assertGreaterEqual(differing, 2, "the blinking row looked the same half a blink "
                                              "later (%d of 4 pairs differed)" % differing)

    def test_a_page_opened_once_runs_again_offline(self):
        page = self.open()
        self.started(page)
        page.wait_js("navigator.serviceWorker.ready.then(() => !!navigator.serviceWorker.controller"
                     " || new Promise((r) => navigator.serviceWorker.addEventListener("
                     "'controllerchange', () => r(true))))")
        page.call("offline", value=True)
        page.call("reload")
        self.started(page)
        page.call("type", text="1")
        page.wait_for(lambda s: "? 1" in "\n".join(s["rows"]), what="the typed 1")
        self.assertFalse(page.js("navigator.onLine"))

    def test_the_page_can_be_installed_as_an_app(self):
        page = self.open()
        self.started(page)
        page.wait_js("navigator.serviceWorker.ready.then(() => true)")
        errors = page.call("cdp", method="Page.getInstallabilityErrors")["installabilityErrors"]
        # A test browser's context is a private one, where nothing is installed: that alone.
        self.assertEqual([e for e in errors if e["errorId"] != "in-incognito"], [])
        manifest = page.call("cdp", method="Page.getAppManifest")
        self.assertEqual(manifest.get("errors"), [])

    def test_a_browser_without_webassembly_is_told_what_the_page_needs(self):
        page = self.open(noWasm=True)
        sentence = page.wait_js("document.getElementById('needs').hidden ? '' : "
                                "document.getElementById('needs').textContent")
        self.assertIn("WebAssembly", sentence)

    @unittest.skipUnless(REAL, "the stand-in program loads no .wasm")
    def test_a_page_opened_as_a_file_says_to_serve_its_folder(self):
        page = self.open(url="file://" + os.path.join(self.site, "index.html"))
        sentence = page.wait_js("document.getElementById('needs').hidden ? '' : "
                                "document.getElementById('needs').textContent")
        self.assertIn("http.server", sentence)

    def test_with_scripts_off_the_page_says_it_needs_them(self):
        page = self.open(noScript=True)
        text = page.call("text", selector="main")
        self.assertIn("This page needs JavaScript", text)
        self.assertIn("Esta página necesita JavaScript", text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
