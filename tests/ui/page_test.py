"""The app's page in a real browser (Debian's headless Chromium through
Selenium), against lighttpd serving the package's own snippet, the shipped
orvane and the stand-in client, with axe-core auditing every state. Run as
root, lighttpd drops to www-data.

    page_test.py [Page.test_NAME ... | Texts.test_NAME ...]

Paths come from the environment that CTest sets: ORVANE_BUILD (the build
folder), ORVANE_PREFIX and NAS_PLATFORM_PREFIX (the build's prefixes of the
package and the platform), ORVANE_SCREENSHOTS (where each state's screenshot
is kept) and the test programs (WITH_SETTINGS_DIR, NAS_SESSION_BIN,
ONDRELD_BIN, ONDRELCTL_BIN, ORVANESERVICE_BIN). axe-core comes from
tests/ui/node_modules (scripts/install-deps.sh).
"""
import base64
import glob
import grp
import http.client
import json
import math
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

BUILD = os.environ.get("ORVANE_BUILD", "")
SHOTS = os.environ.get("ORVANE_SCREENSHOTS", "")
HERE = os.path.dirname(os.path.abspath(__file__))
UI = os.path.join(HERE, "..", "..", "ui")
AXE_JS = os.path.join(HERE, "node_modules", "axe-core", "axe.min.js")
WEB_USER = "www-data"
WEB_SERVER_CONF = os.path.join(HERE, "..", "..", "scripts", "web-server-conf.sh")
AS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
POLL_SECONDS = 3
# Every language that the page ships: the files of ui/lang, as the build installs them.
LANGUAGES = sorted(os.path.basename(p)[:-len(".json")] for p in glob.glob(os.path.join(UI, "lang", "*.json")))
PLACEHOLDER = re.compile(r"\{\w+\}")


def texts_of(language):
    with open(os.path.join(UI, "lang", language + ".json"), encoding="utf-8") as f:
        return json.load(f)


def said(language):
    """A language's texts as the page says them: {check} is the check of
    the package where the build installs it (index.html names that folder)."""
    check = os.environ["ORVANE_PREFIX"] + "/init/orvane.sh check"
    return {key: text.replace("{check}", check) for key, text in texts_of(language).items()}


def pseudo_texts():
    """English made 40 % longer and put in brackets, its letters accented so
    that a text the page does not translate stands out; placeholders stay."""
    accents = str.maketrans("aceinorsuyACEINORSUY", "àçéîñöŕšûýÀÇÉÎÑÖŔŠÛÝ")
    pseudo = {}
    for key, text in texts_of("en").items():
        parts = PLACEHOLDER.split(text)
        marks = PLACEHOLDER.findall(text)
        body = "".join(part.translate(accents) + (marks[i] if i < len(marks) else "") for i, part in enumerate(parts))
        extra = math.ceil(0.4 * len(text))
        pseudo[key] = "[" + body + (" " + ("ẋẋẋẋ " * extra)[:extra - 1] if extra > 1 else "") + "]"
    return pseudo


class Texts(unittest.TestCase):
    """The language files against English, the reference."""

    def test_every_language_has_the_keys_and_placeholders_of_english(self):
        english = texts_of("en")
        self.assertIn("en", LANGUAGES)
        for language in LANGUAGES:
            texts = texts_of(language)
            with self.subTest(language=language):
                self.assertEqual(sorted(set(english) - set(texts)), [], "keys missing")
                self.assertEqual(sorted(set(texts) - set(english)), [], "keys that English lacks")
                for key, text in texts.items():
                    self.assertTrue(text.strip(), key + " is empty")
                    self.assertEqual(sorted(PLACEHOLDER.findall(text)), sorted(PLACEHOLDER.findall(english[key])),
                                     "placeholders of " + key)
                    # The page names the check with the package's full path, as {check}.
                    self.assertNotIn("init/orvane.sh", text, key)

    def test_every_key_that_the_page_uses_is_in_english(self):
        english = texts_of("en")
        with open(os.path.join(UI, "index.html"), encoding="utf-8") as f:
            used = set(re.findall(r'data-t(?:-label)?="([^"]+)"', f.read()))
        script = ""
        for module in sorted(glob.glob(os.path.join(UI, "*.js"))):
            with open(module, encoding="utf-8") as f:
                script += f.read()
        # Keys are every dotted literal (but the session storage's names and
        # the prefixes that keys are built from) and the literals that t,
        # showHeadline and signOut get; the step keys are built from STEPS. A
        # cause ("cause.N", "unbind.cause.N") is known by its key alone.
        used |= {k for k in re.findall(r"'([a-z_]+(?:\.[\w-]+)+\.?)'", script)
                 if not k.startswith("orvane.") and not k.endswith(".")}
        used |= set(re.findall(r"\b(?:t|showHeadline|signOut)\('([^']+)'", script))
        used |= {"step." + name for name in re.findall(r"'(\w+)'", re.search(r"STEPS = \[([^\]]*)\]", script)[1])}
        self.assertGreater(len(used), 40)
        self.assertEqual(sorted(used - set(english)), [])
        # A cause's key names a client result, which the page reads off error_msg.
        for key in english:
            if "cause." in key:
                self.assertRegex(key, r"^(unbind\.)?cause\.-[1-9]\d*$")


def unreachable_by(user, paths):
    """None when user may open every path (search a folder, run a program);
    else one sentence that names the user, the first path that it cannot
    reach and the folder on the way that stops it."""
    def opens(path):
        return subprocess.run(["setpriv", "--reuid=" + user, "--regid=" + user, "--init-groups",
                               "test", "-x", path]).returncode == 0
    for path in paths:
        if not opens(path):
            closed = path
            while closed != "/" and not opens(os.path.dirname(closed)):
                closed = os.path.dirname(closed)
            return "%s cannot reach %s%s." % (user, path, "" if closed == path else ": it may not open " + closed)
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Nas:
    """The package and the platform's stand-ins installed into a scratch
    folder under /tmp (which the web server's user reaches wherever the
    checkout lies), its session store, the stand-in client's home and a
    lighttpd that serves the package's snippet (scripts/web-server-conf.sh)."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="orvane-page-", dir="/tmp")
        os.chmod(self.dir, 0o755)
        root = os.path.join(self.dir, "root")
        for component in ("app", "dev"):
            subprocess.run(["cmake", "--install", BUILD, "--component", component], check=True,
                           env=dict(os.environ, DESTDIR=root), stdout=subprocess.DEVNULL)
        self.pkg = root + os.environ["ORVANE_PREFIX"]
        platform = root + os.environ["NAS_PLATFORM_PREFIX"]
        self.store = self.path("sessions", 0o750)
        self.home = self.path("client", 0o2770)
        self.settings = self.path("settings", 0o2775)
        shutil.copy(self.pkg + "/conf/orvane.conf.default", self.settings + "/orvane.conf")
        # The scratch folder's own copy of the client program, so that a test can uninstall it.
        self.program = platform + "/libexec/ondrel/ondreld"
        self.port = free_port()
        conf = [WEB_SERVER_CONF, "--package", self.pkg, "--state", self.dir, "--port", str(self.port)]
        for name, value in (("NAS_SESSION_STORE", self.store), ("ONDREL_HOME", self.home),
                            ("ONDREL_PROGRAM", self.program), ("LD_LIBRARY_PATH", platform + "/lib")):
            conf += ["--env", "%s=%s" % (name, value)]
        if AS_ROOT:
            web = pwd.getpwnam(WEB_USER)
            for folder in (self.store, self.home, self.settings):
                os.chown(folder, 0, web.pw_gid)
            unreachable = unreachable_by(WEB_USER, [self.pkg + "/web/cgi-bin/orvane", platform + "/lib",
                                                    self.program, self.store, self.home, self.settings])
            if unreachable:
                raise RuntimeError(unreachable)
            conf += ["--user", WEB_USER, "--group", WEB_USER]
        self.token = self.session()
        with open(self.path_of("lighttpd.conf"), "w") as out:
            subprocess.run(conf, check=True, stdout=out)
        self.server = None
        self.start_server()

    def path_of(self, name):
        return os.path.join(self.dir, name)

    def path(self, name, mode):
        p = self.path_of(name)
        os.mkdir(p)
        os.chmod(p, mode)
        return p

    def session(self):
        return subprocess.run([os.environ["NAS_SESSION_BIN"], "create", "--user", "admin"], check=True,
                              capture_output=True, text=True,
                              env={"NAS_SESSION_STORE": self.store}).stdout.strip()

    def revoke(self):
        subprocess.run([os.environ["NAS_SESSION_BIN"], "revoke", self.token], check=True,
                       env={"NAS_SESSION_STORE": self.store})

    def start_server(self):
        self.server = subprocess.Popen([os.environ["WITH_SETTINGS_DIR"], self.settings, "/usr/sbin/lighttpd", "-D",
                                        "-f", self.path_of("lighttpd.conf")], start_new_session=True)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("lighttpd did not come up")

    def stop_server(self):
        os.killpg(self.server.pid, signal.SIGTERM)
        self.server.wait(10)

    def ctl(self, *args, check=True):
        return subprocess.run([os.environ["ONDRELCTL_BIN"], *args], env={"ONDREL_HOME": self.home},
                              capture_output=True, text=True, check=check)

    def client_state(self):
        shown = self.ctl("show", check=False)
        if shown.returncode != 0:
            return None
        return dict(line.split("=", 1) for line in shown.stdout.splitlines())

    def close(self):
        self.stop_server()
        subprocess.run([os.environ["ORVANESERVICE_BIN"], "stop"], env={"ONDREL_HOME": self.home})
        shutil.rmtree(self.dir, ignore_errors=True)

    def page_url(self):
        return "http://127.0.0.1:%d/orvane/#sid=%s" % (self.port, self.token)


def browser(width=1000, height=1300, dark=False):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=%d,%d" % (width, height), "--user-data-dir=" + tempfile.mkdtemp(prefix="orvane-chrome-")):
        options.add_argument(flag)
    if AS_ROOT:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                              options=options)
    driver.set_script_timeout(30)
    scheme(driver, dark)
    return driver


def scheme(driver, dark):
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                           {"features": [{"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})


# Every visible piece of text: cut by the window, outside its element's box,
# or on top of another element's text. Returns the faults as sentences.
LAYOUT_FAULTS_JS = """
const faults = [];
const width = document.documentElement.clientWidth;
if (document.documentElement.scrollWidth > width) faults.push('horizontal scroll: ' + document.documentElement.scrollWidth);
const boxes = [];
for (const el of document.querySelectorAll('body *')) {
  if (!el.checkVisibility()) continue;
  const own = el.getBoundingClientRect();
  // A text's box is its font's full height, which may exceed a tight line
  // height without any glyph being cut.
  const slack = 1 + Math.max(0, parseFloat(getComputedStyle(el).fontSize) * 0.3);
  for (const node of el.childNodes) {
    if (node.nodeType !== 3 || !node.textContent.trim()) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const name = (el.id || el.tagName.toLowerCase()) + ' "' + node.textContent.trim().slice(0, 40) + '"';
    for (const r of range.getClientRects()) {
      if (r.width < 1) continue;
      if (r.left < -0.5 || r.right > width + 0.5) faults.push('cut by the window: ' + name);
      else if (r.left < own.left - 1 || r.right > own.right + 1 || r.top < own.top - slack || r.bottom > own.bottom + slack)
        faults.push('outside its box: ' + name + ' ' + [r.left, r.right, r.top, r.bottom, own.left, own.right, own.top, own.bottom].map(Math.round));
      boxes.push({ el, r, name, layer: el.closest('dialog[open]') });
    }
  }
}
for (let i = 0; i < boxes.length; i += 1) {
  for (let j = i + 1; j < boxes.length; j += 1) {
    const a = boxes[i], b = boxes[j];
    if (a.el === b.el || a.layer !== b.layer) continue;
    const w = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left);
    const h = Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top);
    if (w > 1 && h > 1) faults.push('overlap: ' + a.name + ' and ' + b.name);
  }
}
return faults;
"""

AXE_RUN_JS = """
const done = arguments[arguments.length - 1];
axe.run(document).then(
  (result) => done(result.violations.map((v) => v.id + ' (' + v.impact + '): ' +
                                         v.nodes.map((n) => n.target.join(' ')).join(', '))),
  (error) => done(['axe-core failed: ' + error]));
"""

# The left edges, on the screen, of the characters of arguments[1] where it
# first stands in the text of element arguments[0] (null when it is not
# there): in a left-to-right text on one line they grow, one by one.
CHARACTER_LEFTS_JS = """
const el = document.getElementById(arguments[0]), piece = arguments[1];
const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
const at = [];
let text = '';
while (walker.nextNode()) {
  const node = walker.currentNode;
  for (let i = 0; i < node.length; i += 1) at.push([node, i]);
  text += node.data;
}
const start = text.indexOf(piece);
if (start < 0) return null;
const lefts = [];
for (let i = start; i < start + piece.length; i += 1) {
  const range = document.createRange();
  range.setStart(at[i][0], at[i][1]);
  range.setEnd(at[i][0], at[i][1] + 1);
  const box = range.getBoundingClientRect();
  if (box.width > 0) lefts.push(box.left);
}
return lefts;
"""

# Records, after every change of the outcome or the headline, what the two
# say together ([outcome shown, outcome's text, headline]) in
# window.orvaneSaid, so that a test sees each state the page passed through.
RECORD_OUTCOME_AND_HEADLINE_JS = """
window.orvaneSaid = [];
const outcome = document.getElementById('outcome'), headline = document.getElementById('headline');
const record = () => window.orvaneSaid.push([!outcome.hidden, document.getElementById('outcome-text').textContent,
                                             headline.textContent]);
const observer = new MutationObserver(record);
for (const el of [outcome, headline])
  observer.observe(el, { attributes: true, childList: true, characterData: true, subtree: true });
"""

# Makes the page's tab look hidden or shown, as switching tabs does.
SET_HIDDEN_JS = ("Object.defineProperty(document, 'hidden', {value: arguments[0], configurable: true});"
                 "document.dispatchEvent(new Event('visibilitychange'));")


class Page(unittest.TestCase):
    def setUp(self):
        self.nas = Nas()
        self.addCleanup(self.nas.close)
        self.requests = []
        self.english = said("en")
        self.cgi = os.path.join(self.nas.pkg, "web", "cgi-bin", "orvane")

    def open(self, fragment="", **kwargs):
        driver = browser(**kwargs)
        self.addCleanup(driver.quit)
        driver.get(self.nas.page_url() + fragment)
        return driver

    def open_waiting(self, **kwargs):
        """The page, once it shows the client waiting to be bound."""
        driver = self.open(**kwargs)
        self.wait_text(driver, "headline", self.english["headline.waiting"], 10)
        return driver

    def text(self, driver, element_id):
        return driver.find_element(By.ID, element_id).text

    def visible(self, driver, element_id):
        return driver.find_element(By.ID, element_id).is_displayed()

    def wait(self, driver, seconds, condition, message):
        try:
            WebDriverWait(driver, seconds, poll_frequency=0.1).until(lambda d: condition())
        except TimeoutException:
            self.shot(driver, "failed-" + self.id().split(".")[-1])
            self.fail(message() if callable(message) else message)

    def wait_text(self, driver, element_id, text, seconds):
        # The text it says is read when the wait has run out, not before.
        self.wait(driver, seconds, lambda: self.text(driver, element_id) == text,
                  lambda: "%s never said %r; it says %r" % (element_id, text, self.text(driver, element_id)))

    def shot(self, driver, name):
        """A screenshot of the whole page, however long; of the screen alone
        while a dialog is open, whose backdrop covers only the screen."""
        os.makedirs(SHOTS, exist_ok=True)
        path = os.path.join(SHOTS, name + ".png")
        if driver.execute_script("return document.querySelector('dialog[open]') !== null"):
            driver.save_screenshot(path)
            return
        width, height = driver.execute_script("return [innerWidth, document.documentElement.scrollHeight]")
        png = driver.execute_cdp_cmd("Page.captureScreenshot", {
            "captureBeyondViewport": True, "clip": {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(png))

    def audit(self, driver, state):
        """axe-core on the page as it is now: no violation at any impact."""
        if not driver.execute_script("return typeof axe === 'object'"):
            self.assertTrue(os.path.exists(AXE_JS), "no axe-core at %s: run scripts/install-deps.sh" % AXE_JS)
            with open(AXE_JS, encoding="utf-8") as f:
                driver.execute_script(f.read())
        self.assertEqual(driver.execute_async_script(AXE_RUN_JS), [], "axe-core in the state: " + state)

    def assert_laid_out(self, driver, state):
        self.assertEqual(driver.execute_script(LAYOUT_FAULTS_JS), [], "layout of " + state)

    def assert_in_first_view(self, driver, element_id, state):
        """The element is on the screen as the page opens, without scrolling."""
        _, bottom, height = driver.execute_script(
            "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
            "return [r.top + scrollY, r.bottom + scrollY, innerHeight];", element_id)
        self.assertLessEqual(bottom, height, "%s is below the fold (%d of %d px) in %s" % (element_id, bottom, height, state))

    def assert_qr_decodes(self, driver, code, name):
        png = os.path.join(SHOTS, name + ".png")
        os.makedirs(SHOTS, exist_ok=True)
        qr = driver.find_element(By.ID, "qr")
        driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", qr)
        qr.screenshot(png)
        driver.execute_script("scrollTo(0, 0)")
        decoded = subprocess.run(["zbarimg", "--raw", "-q", png], capture_output=True, text=True)
        self.assertEqual(decoded.stdout.strip(), code, "the QR code of " + name)

    def sent(self, driver):
        """Every request that the page (any document of its origin) has made
        so far: (url, method, body). The browser's own pages are left out."""
        origin = "http://127.0.0.1:%d/" % self.nas.port
        for entry in driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent" and \
                    message["params"].get("documentURL", "").startswith(origin):
                request = message["params"]["request"]
                self.requests.append((request["url"], request["method"], request.get("postData", "")))
        return self.requests

    def acts(self, driver):
        return [body for url, method, body in self.sent(driver) if url.endswith("/cgi-bin/orvane")]

    def assert_clean(self, driver, allowed_errors=()):
        """No request left the origin or put the token in its URL, every
        request to orvane was a POST with the token in its body, and the
        browser logged no error but those named."""
        origin = "http://127.0.0.1:%d/" % self.nas.port
        for url, method, body in self.sent(driver):
            self.assertTrue(url.startswith(origin), "a request left the origin: " + url)
            self.assertNotIn(self.nas.token, url)
            if url.endswith("/cgi-bin/orvane"):
                self.assertEqual(method, "POST")
                self.assertIn("sid=" + self.nas.token, body)
        errors = [e["message"] for e in driver.get_log("browser")
                  if e["level"] == "SEVERE" and not any(allowed in e["message"] for allowed in allowed_errors)]
        self.assertEqual(errors, [])

    def no_dashes(self, driver):
        self.assertNotIn("–", driver.find_element(By.TAG_NAME, "body").text, "a row of dashes shows")

    def serve(self, answers):
        """Puts a stand-in in orvane's place, as a broken or failing NAS would
        have: answers maps an act, or "*" (last) for any other, to the CGI
        header lines and the body that the stand-in answers it with."""
        lines = ["#!/bin/sh", 'request=$(head -c "${CONTENT_LENGTH:-0}")', 'case "$request" in']
        for act, (head, body) in answers.items():
            lines += ["  %s) cat <<'EOF'" % ("*" if act == "*" else "*act=%s*" % act), *head, "", body, "EOF", "  ;;"]
        lines.append("esac")
        if not os.path.exists(self.cgi + ".shipped"):
            os.rename(self.cgi, self.cgi + ".shipped")
        with open(self.cgi + ".new", "w") as f:
            f.write("\n".join(lines) + "\n")
        os.chmod(self.cgi + ".new", 0o755)
        os.rename(self.cgi + ".new", self.cgi)

    def test_first_look_and_binding(self):
        driver = self.open()
        self.assertEqual(driver.execute_script("return document.documentElement.lang"), "en")
        self.wait_text(driver, "headline", "Waiting to be bound", 10)
        self.assertEqual(driver.current_url, "http://127.0.0.1:%d/orvane/" % self.nas.port)
        self.assertEqual(driver.execute_script("return sessionStorage.getItem('orvane.sid')"), self.nas.token)
        code = self.nas.client_state()["activate_key"]
        self.assertEqual(self.text(driver, "code"), code)
        self.wait(driver, 5, lambda: "Starting up" in self.text(driver, "steps"), "no set-up steps")
        self.assertEqual(self.text(driver, "f-version"), "1.0.0-standin")
        self.assertEqual(self.text(driver, "f-network"), "Connected")
        self.assertEqual(self.text(driver, "dhcp"), "Network address: fixed (no DHCP)")
        self.assertFalse(self.visible(driver, "unbind-card"), "Unbind… shows for a client that is not bound")
        self.assert_qr_decodes(driver, code, "qr-code")
        self.audit(driver, "waiting to be bound")
        self.shot(driver, "1-waiting-to-be-bound")

        # The client's own texts are shown as they stand.
        self.nas.ctl("bind", "<b>alice</b> & co")
        bound_at = time.monotonic()
        self.wait_text(driver, "headline", "Bound to <b>alice</b> & co", POLL_SECONDS + 1)
        self.assertLessEqual(time.monotonic() - bound_at, POLL_SECONDS + 1)
        self.assertFalse(self.visible(driver, "binding"))
        self.assertEqual(self.text(driver, "f-user"), "<b>alice</b> & co")
        self.assertTrue(self.visible(driver, "unbind"))
        self.nas.ctl("step", "<i>syncing</i>")
        self.wait_text(driver, "step-other", "Current step: <i>syncing</i>", POLL_SECONDS + 1)
        self.nas.ctl("step", "ready")
        self.wait(driver, POLL_SECONDS + 1, lambda: "Ready" in driver.find_element(
            By.CSS_SELECTOR, "#steps [aria-current]").text, "the stepper did not reach Ready")
        self.audit(driver, "bound")
        self.shot(driver, "2-bound")
        self.assert_clean(driver)

    def test_languages_and_layout(self):
        driver = self.open()
        self.wait_text(driver, "headline", "Waiting to be bound", 10)
        code = self.nas.client_state()["activate_key"]
        script = None

        def load(fragment, browser_languages):
            nonlocal script
            if script:
                driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": script})
            script = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
                "source": "Object.defineProperty(navigator, 'languages', {get: () => %s});" % json.dumps(browser_languages)
            })["identifier"]
            driver.get(self.nas.page_url() + fragment)

        # The language that the NAS names wins, then the browser's first one
        # that is shipped, then English.
        for fragment, browser_languages, shown in [
                ("", ["pt-BR", "de-AT", "en"], "de"),
                ("", ["zh-Hans-CN"], "zh-CN"),
                ("", ["zh-TW", "ja-JP"], "ja"),
                ("", ["it-IT"], "en"),
                ("&lang=es", ["fr-CA"], "es"),
                ("&lang=it", ["fr-CA"], "fr"),
                ("&lang=zh-cn", ["de"], "zh-CN")]:
            with self.subTest(fragment=fragment, browser=browser_languages):
                load(fragment, browser_languages)
                self.wait_text(driver, "headline", texts_of(shown)["headline.waiting"], 10)
                self.assertEqual(driver.execute_script("return document.documentElement.lang"), shown)
        # A reload keeps the language that the NAS named for this tab.
        driver.refresh()
        self.wait_text(driver, "headline", texts_of("zh-CN")["headline.waiting"], 10)

        def show(language):
            """Opens the page in a language, the pseudo-language in English's
            place; returns its texts."""
            texts = pseudo_texts() if language == "pseudo" else texts_of(language)
            english = json.dumps(texts if language == "pseudo" else texts_of("en"), ensure_ascii=False).encode("utf-8")
            with open(os.path.join(self.nas.pkg, "web", "lang", "en.json"), "wb") as f:
                f.write(english)
            # For a moment the web server may answer from its cache of the
            # file's old state (its old length, say): wait until it serves
            # what was written.
            url = "http://127.0.0.1:%d/orvane/lang/en.json" % self.nas.port

            def serves_it():
                try:
                    return urllib.request.urlopen(url, timeout=2).read() == english
                except (OSError, http.client.HTTPException):
                    return False
            self.wait(driver, 5, serves_it, "the web server never served the new en.json")
            load("&lang=" + ("en" if language == "pseudo" else language), ["en"])
            return texts

        # Each language, then the pseudo-language, at a phone's and a
        # laptop's width, light and dark.
        sizes = [(360, 740, False), (360, 740, True), (1000, 700, False), (1000, 700, True)]

        def in_every_view(label, more_checks):
            """Lays out and audits the page at each size, light and dark."""
            for width, height, dark in sizes:
                state = "%s at %d px%s" % (label, width, ", dark" if dark else "")
                with self.subTest(state=state):
                    driver.set_window_size(width, height)
                    scheme(driver, dark)
                    self.assert_laid_out(driver, state)
                    self.audit(driver, state)
                    more_checks(state, width, dark)

        for language in LANGUAGES + ["pseudo"]:
            texts = show(language)
            self.wait_text(driver, "headline", texts["headline.waiting"], 10)
            self.wait(driver, 5, lambda: self.visible(driver, "steps-card"), "no set-up steps")
            self.assertEqual(driver.title, texts["title"])

            def code_in_view(state, width, dark):
                self.assert_in_first_view(driver, "code", state)
                if width == 360:
                    self.assert_qr_decodes(driver, code, "qr-" + language + ("-dark" if dark else ""))
                if (width, dark) in [(360, False), (1000, True)]:
                    self.shot(driver, "lang-%s-%d%s" % (language, width, "-dark" if dark else ""))
            in_every_view(language, code_in_view)

        # Bound, with the dialog open, in each language.
        self.nas.ctl("bind", "alice")
        for language in LANGUAGES + ["pseudo"]:
            texts = show(language)
            self.wait_text(driver, "headline", texts["headline.bound"].replace("{user}", "alice"), 10)
            driver.find_element(By.ID, "unbind").click()
            in_every_view("the dialog in " + language, lambda state, width, dark: None)
            self.shot(driver, "lang-%s-dialog" % language)

        # A language file that is missing gives English.
        os.unlink(os.path.join(self.nas.pkg, "web", "lang", "de.json"))
        show("en")
        load("&lang=de", ["de"])
        self.wait_text(driver, "headline", "Bound to alice", 10)
        self.assertEqual(driver.execute_script("return document.documentElement.lang"), "en")
        self.assert_clean(driver, allowed_errors=("lang/de.json",))

    def test_unbinding(self):
        driver = self.open_waiting(height=700)  # a laptop's screen, for what must be in view
        self.nas.ctl("bind", "alice")
        self.wait_text(driver, "headline", "Bound to alice", POLL_SECONDS + 1)
        button = driver.find_element(By.ID, "unbind")

        def confirm_unbinding():
            button.click()
            driver.find_element(By.CSS_SELECTOR, "#confirm button[value=unbind]").click()

        # The client's server cannot be reached: said in words, at once, and
        # the client stays bound.
        self.nas.ctl("server", "down")
        confirm_unbinding()
        self.wait(driver, 5, lambda: self.visible(driver, "outcome"), "no outcome of a failed unbinding")
        self.assertEqual(self.text(driver, "outcome-text"), self.english["unbind.cause.-113"])
        driver.find_element(By.CSS_SELECTOR, "#outcome summary").click()
        self.assertEqual(self.text(driver, "outcome-details"),
                         "error_code 5401, server “ondrel server”: No route to host (-113)")
        self.assertEqual(self.nas.client_state()["bind_status"], "1")
        self.assertFalse(self.visible(driver, "start"))
        self.wait(driver, POLL_SECONDS + 1, lambda: self.visible(driver, "unbind"), "nothing left to unbind")
        self.audit(driver, "unbinding failed")
        self.shot(driver, "5-unbinding-server-unreachable")
        self.nas.ctl("server", "up")

        # The client is not running: the page says so, not that the server
        # failed. Polling is paused (the tab looks hidden) once a round has
        # asked for the step, so that nothing starts the client again.
        driver.execute_script(SET_HIDDEN_JS, True)
        self.wait(driver, POLL_SECONDS + 1, lambda: "act=executing_step" in self.acts(driver)[-1], "no round ended")
        subprocess.run([os.environ["ORVANESERVICE_BIN"], "stop"], env={"ONDREL_HOME": self.nas.home}, check=True)
        confirm_unbinding()
        self.wait_text(driver, "outcome-text", self.english["unbind.cause.-111"], 5)
        self.assertIn("(-111)", self.text(driver, "outcome-details"))
        driver.execute_script(SET_HIDDEN_JS, False)
        self.wait(driver, POLL_SECONDS, lambda: self.nas.client_state() is not None, "the page did not start the client")
        self.wait_text(driver, "headline", "Bound to alice", POLL_SECONDS + 1)

        # Cancelling sends nothing: the next round of polling comes, and no
        # unbinding before it.
        before = len(self.acts(driver))
        button.click()
        dialog = driver.find_element(By.ID, "confirm")
        self.assertTrue(dialog.is_displayed())
        self.assertEqual(driver.switch_to.active_element.text, "Cancel")
        for _ in range(4):  # the focus stays inside the dialog
            driver.switch_to.active_element.send_keys(Keys.TAB)
            self.assertTrue(driver.execute_script("return document.getElementById('confirm').contains(document.activeElement)"))
        self.audit(driver, "dialog")
        self.shot(driver, "4-confirm-unbinding")
        driver.switch_to.active_element.send_keys(Keys.ESCAPE)
        self.assertFalse(dialog.is_displayed())
        self.wait(driver, POLL_SECONDS + 2, lambda: "act=get_information" in " ".join(self.acts(driver)[before:]),
                  "polling did not go on after the dialog closed")
        self.assertNotIn("act=unbind_activate_key", " ".join(self.acts(driver)[before:]))
        self.assertEqual(self.nas.client_state()["bind_status"], "1")

        confirm_unbinding()
        started = time.monotonic()
        self.wait(driver, 2, lambda: self.visible(driver, "progress"), "no progress shown")
        self.wait_text(driver, "progress-text", "Unbinding… 3 s of about 8 s", 5)
        self.assertFalse(button.is_displayed(), "Unbind… shows during the unbinding")
        self.assert_in_first_view(driver, "progress", "unbinding")
        self.audit(driver, "unbinding")
        self.shot(driver, "6-unbinding")
        self.wait(driver, 30, lambda: self.visible(driver, "outcome"), "no outcome")
        self.assertGreaterEqual(time.monotonic() - started, 8)
        self.assertEqual(self.text(driver, "outcome-text"), self.english["unbind.done"])
        self.assertFalse(driver.find_element(By.ID, "outcome-more").is_displayed())
        self.assertIsNone(self.nas.client_state(), "the client still runs")
        self.wait_text(driver, "headline", "The download client is stopped", 5)
        # The next step is in view by the headline, and nothing stands for
        # what is not known.
        self.assert_in_first_view(driver, "start", "unbound")
        self.assertEqual(driver.switch_to.active_element.get_attribute("id"), "start")
        for hidden in ("unbind-card", "state-card", "binding", "steps-card"):
            self.assertFalse(self.visible(driver, hidden), hidden + " shows for a stopped client")
        self.no_dashes(driver)
        self.audit(driver, "unbound")
        self.shot(driver, "7-unbound")
        # It stays stopped: the next round asks only for the step.
        asked = len(self.acts(driver))
        self.wait(driver, POLL_SECONDS + 2, lambda: "act=executing_step" in " ".join(self.acts(driver)[asked:]),
                  "no polling while stopped")
        self.assertNotIn("act=get_information", " ".join(self.acts(driver)[asked:]))
        self.assertIsNone(self.nas.client_state())
        # Three unbindings confirmed, three sent: nothing was sent twice.
        self.assertEqual(len([a for a in self.acts(driver) if "unbind_activate_key" in a]), 3)

        driver.find_element(By.ID, "start").click()
        self.wait_text(driver, "headline", "Waiting to be bound", 10)
        self.assertFalse(self.visible(driver, "outcome-card"))
        self.assertFalse(self.visible(driver, "unbind-card"))
        self.assert_clean(driver)

    def test_client_texts_with_controls(self):
        """A bidi override in the binding code is written out, the same in
        what is shown, what the copy button copies and what the QR code
        holds; one in the user's name never turns the headline's own words
        round (Japanese, where the name comes first)."""
        driver = self.open_waiting()
        self.nas.ctl("set", "activate_key", "ABCD\u202eEFGH")
        shown = "ABCD<U+202E>EFGH"
        self.wait_text(driver, "code", shown, POLL_SECONDS + 1)
        driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": "http://127.0.0.1:%d" % self.nas.port,
            "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        driver.find_element(By.ID, "copy").click()
        self.wait_text(driver, "copy", self.english["binding.copied"], 2)
        copied = driver.execute_async_script(
            "const done = arguments[0]; navigator.clipboard.readText().then(done, (e) => done('no clipboard: ' + e));")
        self.assertEqual(copied, shown)
        self.assert_qr_decodes(driver, shown, "qr-bidi-override")
        self.shot(driver, "16-binding-code-with-a-bidi-override")

        self.nas.ctl("bind", "ab\u202ecd")
        japanese = said("ja")
        driver = self.open(fragment="&lang=ja")
        self.wait_text(driver, "headline", japanese["headline.bound"].replace("{user}", "ab<U+202E>cd"), 10)
        for piece in japanese["headline.bound"].split("{user}"):
            if piece.strip():
                lefts = driver.execute_script(CHARACTER_LEFTS_JS, "headline", piece.strip())
                self.assertIsNotNone(lefts, piece)
                self.assertEqual(len(lefts), len(piece.strip()))
                self.assertTrue(all(a < b for a, b in zip(lefts, lefts[1:])),
                                "the headline's words %r are out of order: %s" % (piece.strip(), lefts))
        self.assertEqual(self.text(driver, "f-user"), "ab<U+202E>cd")
        self.audit(driver, "a user name with a bidi override, Japanese")
        self.shot(driver, "17-user-with-a-bidi-override-ja")
        self.assert_clean(driver)

    def test_long_texts_at_a_phones_width(self):
        """300 characters without a break in every text of the client (as
        far as the client keeps them) wrap at 360 px: no horizontal scroll,
        nothing cut or on top of something else."""
        driver = self.open_waiting(width=360, height=740)
        self.nas.ctl("set", "activate_key", "K" * 300)
        self.wait(driver, POLL_SECONDS + 1, lambda: self.text(driver, "code").startswith("K" * 200), "no long code")
        self.assert_laid_out(driver, "a long binding code at 360 px")
        self.shot(driver, "18-long-code-360")
        self.nas.ctl("bind", "W" * 300)
        for field, value in (("version", "V" * 300), ("download_folder", self.nas.home + "/" + "F" * 210), ("step", "S" * 300)):
            self.nas.ctl("set", field, value)
        self.wait(driver, POLL_SECONDS + 1, lambda: self.text(driver, "headline").startswith("Bound to " + "W" * 200),
                  "no long user in the headline")
        self.wait(driver, POLL_SECONDS + 1, lambda: "S" * 200 in self.text(driver, "step-other"), "no long step")
        self.assert_laid_out(driver, "long texts at 360 px")
        self.assertIn("F" * 200, self.text(driver, "f-folder"))
        self.assertIn("V" * 200, self.text(driver, "f-version"))
        self.shot(driver, "19-long-texts-360")
        self.assert_clean(driver)

    def test_unbinding_while_the_client_hangs(self):
        """The client hangs during the unbinding's wait: the stop then asks,
        waits and signals it. The page waits for orvane's own answer, and
        the headline never says what the outcome denies."""
        driver = self.open_waiting(height=700)
        self.nas.ctl("bind", "alice")
        self.wait_text(driver, "headline", "Bound to alice", POLL_SECONDS + 1)
        driver.execute_script(RECORD_OUTCOME_AND_HEADLINE_JS)
        driver.find_element(By.ID, "unbind").click()
        driver.find_element(By.CSS_SELECTOR, "#confirm button[value=unbind]").click()
        self.wait_text(driver, "progress-text", "Unbinding… 2 s of about 8 s", 5)
        self.nas.ctl("hang", "60")
        started = time.monotonic()
        self.wait(driver, 40, lambda: self.visible(driver, "outcome"), "no outcome")
        print("outcome after %.1f s more: %r" % (time.monotonic() - started, self.text(driver, "outcome-text")))
        self.assertEqual(self.text(driver, "outcome-text"), self.english["unbind.done"])
        self.assertIsNone(self.nas.client_state(), "the client still runs")
        self.assertEqual(self.text(driver, "headline"), self.english["headline.stopped"])
        # And still after the next round of polling.
        asked = len(self.acts(driver))
        self.wait(driver, POLL_SECONDS + 2, lambda: "act=executing_step" in " ".join(self.acts(driver)[asked:]),
                  "no polling after the unbinding")
        self.assertEqual(self.text(driver, "headline"), self.english["headline.stopped"])
        # Not for a moment did the headline say otherwise while the outcome showed.
        for shown, outcome, headline in driver.execute_script("return window.orvaneSaid"):
            if shown:
                self.assertEqual((outcome, headline), (self.english["unbind.done"], self.english["headline.stopped"]))
        self.shot(driver, "20-unbound-after-a-hang")
        self.assert_clean(driver)

    def test_signed_out(self):
        driver = self.open_waiting()
        self.nas.revoke()
        self.wait_text(driver, "headline", "Signed out", POLL_SECONDS + 5)
        self.assertEqual(self.text(driver, "problem-text"), self.english["error.5000"])
        self.assertIn(" " + os.environ["ORVANE_PREFIX"] + "/init/orvane.sh check ", self.text(driver, "problem-text"))
        self.no_dashes(driver)
        self.audit(driver, "signed out")
        self.shot(driver, "8-signed-out")
        # Nothing marks a poll that does not happen: wait two intervals.
        asked = len(self.acts(driver))
        time.sleep(2 * POLL_SECONDS + 1)
        self.assertEqual(len(self.acts(driver)), asked, "the page kept polling after the session ended")
        self.assert_clean(driver)

    def test_polling_pauses_while_hidden(self):
        driver = self.open_waiting()
        driver.execute_script(SET_HIDDEN_JS, True)
        # A round already under way may still end; it ends with the step.
        self.wait(driver, POLL_SECONDS + 1, lambda: "act=executing_step" in self.acts(driver)[-1], "no round ended")
        asked = len(self.acts(driver))
        time.sleep(2 * POLL_SECONDS + 1)  # nothing marks a poll that does not happen
        self.assertEqual(len(self.acts(driver)), asked, "the page polled while its tab was hidden")
        self.nas.ctl("bind", "alice")
        driver.execute_script(SET_HIDDEN_JS, False)
        self.wait_text(driver, "headline", "Bound to alice", 2)
        self.assert_clean(driver)

    def test_client_not_installed(self):
        os.unlink(self.nas.program)
        driver = self.open()
        self.wait_text(driver, "headline", "Not installed", 10)
        self.assertEqual(self.text(driver, "problem-text"), self.english["error.5802"])
        driver.find_element(By.CSS_SELECTOR, "#problem summary").click()
        self.assertIn("Protocol driver not attached (-49)", self.text(driver, "problem-details"))
        self.assertFalse(self.visible(driver, "unbind-card"))
        self.no_dashes(driver)
        self.audit(driver, "not installed")
        self.shot(driver, "9-not-installed")
        self.assert_clean(driver)

    def test_hung_client(self):
        driver = self.open_waiting()
        self.nas.ctl("hang", "30")
        hung_at = time.monotonic()
        # orvane gives up on a hung client within its start bound (about 7 s).
        self.wait(driver, POLL_SECONDS + 12, lambda: self.visible(driver, "problem"), "no error for a hung client")
        self.assertLess(time.monotonic() - hung_at, POLL_SECONDS + 12)
        self.assertEqual(self.text(driver, "problem-text"), self.english["cause.-110"])
        self.assertFalse(self.visible(driver, "state-card"), "facts of an earlier answer still show")
        self.assertFalse(self.visible(driver, "binding"), "the binding code of an earlier answer still shows")
        self.no_dashes(driver)
        started = time.monotonic()
        driver.find_element(By.CSS_SELECTOR, "#problem summary").click()  # the page still answers at once
        self.assertIn("(-110)", self.text(driver, "problem-details"))
        self.assertLess(time.monotonic() - started, 2)
        self.audit(driver, "client not answering")
        self.shot(driver, "10-client-not-answering")
        self.assert_clean(driver)

    def test_client_may_not_reach(self):
        if not AS_ROOT:
            self.skipTest("needs root: an ordinary user's web server runs in a user namespace that owns "
                          "the client's home, so no group or mode keeps it out")
        # The client's home in a group that the web server is not in.
        web_gid = os.stat(self.nas.home).st_gid
        os.chown(self.nas.home, 0, 0)
        driver = self.open(fragment="&lang=de")
        self.wait_text(driver, "problem-text", said("de")["cause.-13"], 10)
        self.assertEqual(self.text(driver, "headline"), texts_of("de")["headline.problem"])
        self.audit(driver, "client may not be reached, German")
        self.shot(driver, "12-client-may-not-reach-the-client")
        os.chown(self.nas.home, 0, web_gid)
        self.wait_text(driver, "headline", texts_of("de")["headline.waiting"], POLL_SECONDS + 2)
        self.assertFalse(self.visible(driver, "problem"))
        self.assert_clean(driver)

    def test_client_exits_at_start(self):
        driver = self.open(fragment="&lang=de")
        self.wait_text(driver, "headline", texts_of("de")["headline.waiting"], 10)
        # A client program that exits as soon as it starts.
        with open(self.nas.program + ".new", "w") as f:
            f.write("#!/bin/sh\necho 'cannot read my settings' >&2\nexit 1\n")
        os.chmod(self.nas.program + ".new", 0o755)
        os.rename(self.nas.program + ".new", self.nas.program)
        subprocess.run([os.environ["ORVANESERVICE_BIN"], "stop"], env={"ONDREL_HOME": self.nas.home}, check=True)
        self.wait_text(driver, "problem-text", said("de")["cause.-3"], POLL_SECONDS + 3)
        driver.find_element(By.CSS_SELECTOR, "#problem summary").click()
        self.assertIn("(-3)", self.text(driver, "problem-details"))
        self.audit(driver, "client exits at its start, German")
        self.shot(driver, "12-client-exits-at-start")
        shutil.copy(os.environ["ONDRELD_BIN"], self.nas.program + ".new")
        os.rename(self.nas.program + ".new", self.nas.program)
        self.wait_text(driver, "headline", texts_of("de")["headline.waiting"], POLL_SECONDS + 2)
        self.assert_clean(driver)

    def test_errors_from_the_nas(self):
        driver = self.open_waiting()
        # orvane that cannot run: the web server answers 500 itself.
        os.chmod(self.cgi, 0o644)
        self.wait_text(driver, "problem-text", self.english["error.http"].replace("{status}", "500"), POLL_SECONDS + 2)
        self.assertEqual(self.text(driver, "headline"), self.english["headline.server_error"])
        self.assertFalse(self.visible(driver, "banner"), "an HTTP error is not a lost connection")
        self.assertFalse(self.visible(driver, "steps-card"), "the steps of an earlier answer still show")
        self.no_dashes(driver)
        self.audit(driver, "HTTP 500")
        self.shot(driver, "13-http-500")
        os.chmod(self.cgi, 0o755)
        # Statuses and replies that a stand-in in orvane's place gives; each
        # is read at once after a reload.
        cases = [
            (["Status: 502 Bad Gateway"], "", "error.http", "502"),
            (["Status: 403 Forbidden"], "", "error.http", "403"),
            (["Status: 404 Not Found"], "", "error.http", "404"),
            (["Content-Type: application/json"],
             '{ "success": false, "error_code": 5010, "error_msg": "Connection refused (-111)" }', "cause.-111", ""),
            (["Content-Type: application/json"],
             '{ "success": false, "error_code": 5401, "error_msg": "No route to host (-113)" }', "cause.-113", ""),
            (["Content-Type: application/json"],
             '{ "success": false, "error_code": 5401, "error_msg": "Input/output error (-5)" }', "error.5401", ""),
        ]
        for head, body, key, status in cases:
            with self.subTest(answer=head[0] + " " + body):
                self.serve({"*": (head, body)})
                driver.refresh()
                self.wait_text(driver, "problem-text", self.english[key].replace("{status}", status), 5)
                self.assertFalse(self.visible(driver, "banner"))
        self.audit(driver, "the last answer of a stand-in")
        os.rename(self.cgi + ".shipped", self.cgi)
        self.wait_text(driver, "headline", "Waiting to be bound", 12)
        self.assert_clean(driver, allowed_errors=("the server responded with a status of",))

    def test_unbinding_failures(self):
        # A stand-in in orvane's place answers for a bound client, and each
        # failed unbinding in turn: the sentence follows the client's result,
        # and the server is blamed only when the result says so.
        json_head = ["Content-Type: application/json"]
        bound = ('{ "success": true, "register_status": 0, "network_status": 1, "bind_status": 1, "disk_status": 1, '
                 '"ever_bind_status": 1, "activate_key": "", "ondrel_version": "1.0.0-standin", "user": "alice", '
                 '"share_folder": "/srv/downloads" }')
        ready = '{ "success": true, "executing_step": "ready", "is_dhcp": false }'
        failed = '{ "success": false, "error_code": %d, %s"error_msg": "%s" }'
        server = '"server": "ondrel server", '
        driver = self.open(height=700)
        for reply, key in [
                (failed % (5401, server, "No route to host (-113)"), "unbind.cause.-113"),
                (failed % (5401, server, "Permission denied (-13)"), "unbind.cause.-13"),
                (failed % (5401, server, "Connection refused (-111)"), "unbind.cause.-111"),
                (failed % (5401, server, "Connection timed out (-110)"), "unbind.cause.-110"),
                (failed % (5401, server, "Input/output error (-5)"), "unbind.failed"),
                (failed % (5401, "", "Connection timed out (-110)"), "unbind.not_stopped"),
                (failed % (5402, "", "Can't create the json object."), "error.5402")]:
            with self.subTest(reply=reply):
                self.serve({"get_information": (json_head, bound), "executing_step": (json_head, ready),
                            "*": (json_head, reply)})
                driver.refresh()
                self.wait_text(driver, "headline", "Bound to alice", 5)
                driver.execute_script(RECORD_OUTCOME_AND_HEADLINE_JS)
                driver.find_element(By.ID, "unbind").click()
                driver.find_element(By.CSS_SELECTOR, "#confirm button[value=unbind]").click()
                self.wait_text(driver, "outcome-text", self.english[key], 5)
                # As the outcome appears, the headline no longer says what
                # held before the unbinding: not bound when the client was
                # unbound, else that the page checks the state.
                first = next(said for said in driver.execute_script("return window.orvaneSaid") if said[0])
                expected = "headline.not_bound" if key == "unbind.not_stopped" else "checking"
                self.assertEqual(first[1:], [self.english[key], self.english[expected]])
                self.assert_in_first_view(driver, "outcome", "a failed unbinding")
                self.assertFalse(self.visible(driver, "start"))
        self.audit(driver, "a failed unbinding")
        self.shot(driver, "15-unbinding-failed")
        self.assert_clean(driver)

    def test_connection_lost_and_back(self):
        driver = self.open_waiting()
        self.nas.stop_server()
        self.wait(driver, POLL_SECONDS + 3, lambda: self.visible(driver, "banner"), "no banner")
        self.assertRegex(self.text(driver, "banner"), r"^Connection to the NAS lost\. Retrying in \d+ s…$")
        self.audit(driver, "connection lost")
        self.shot(driver, "11-connection-lost")
        self.nas.start_server()
        self.wait(driver, 20, lambda: not self.visible(driver, "banner"), "the banner did not go")
        self.assertEqual(self.text(driver, "headline"), "Waiting to be bound")
        # The failed requests are the browser's own log lines; nothing else may be.
        self.assert_clean(driver, allowed_errors=("ERR_CONNECTION_REFUSED",))


if __name__ == "__main__":
    unittest.main()
