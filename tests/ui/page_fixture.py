"""What every test of the app's page shares: the page's texts as the tests
read them, a headless Chromium (Debian's, through Selenium) on a scratch
NAS (tests/support/scratch_nas.py), and PageTest, the base of the page's
tests, with its checks: axe-core (from tests/ui/node_modules, which
scripts/install-deps.sh fills) audits a state, the layout has no text cut or
on top of another, a screenshot of each state goes to ORVANE_SCREENSHOTS.
A test may give the page a clock that it moves (fake_clock.js).
"""
import base64
import glob
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from scratch_nas import AS_ROOT, Nas, end_processes, processes_naming, scratch_prefix  # noqa: E402

SHOTS = os.environ.get("ORVANE_SCREENSHOTS", "")
UI = os.path.join(HERE, "..", "..", "ui")
AXE_JS = os.path.join(HERE, "node_modules", "axe-core", "axe.min.js")
FAKE_CLOCK_JS = os.path.join(HERE, "fake_clock.js")
POLL_SECONDS = 3
# How long a page waits for its first answer of orvane on a busy machine:
# a first look that comes later is no fault of the page's.
FIRST_ANSWER_SECONDS = 30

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


def browser(width=1000, height=1300, dark=False):
    """A headless Chromium with a profile of its own (driver.orvane_profile),
    which each of its processes names on its command line."""
    profile = tempfile.mkdtemp(prefix=scratch_prefix("chrome"))
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=%d,%d" % (width, height), "--user-data-dir=" + profile):
        options.add_argument(flag)
    if AS_ROOT:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    try:
        driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"),
                                  options=options)
    except Exception:
        end_processes(processes_naming(profile), "a browser that did not start")
        shutil.rmtree(profile, ignore_errors=True)
        raise
    driver.orvane_profile = profile
    driver.set_script_timeout(30)
    scheme(driver, dark)
    return driver


def end_browser(driver):
    """Quits the browser, whatever state it is in; "" when it and its
    driver ended, else a sentence naming what had to be killed by its pid."""
    try:
        driver.quit()
    except Exception:  # a browser that hangs or has gone: its processes are ended below
        pass
    pids = processes_naming(driver.orvane_profile)
    service = driver.service.process
    if service is not None and service.poll() is None:
        pids.append(service.pid)
    fault = end_processes(pids, "the browser")
    if service is not None:
        service.poll()
    shutil.rmtree(driver.orvane_profile, ignore_errors=True)
    return fault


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


class PageTest(unittest.TestCase):
    """A scratch NAS for each test, and the browsers that it opens."""

    def setUp(self):
        self.nas = Nas()
        self.addCleanup(self.nas.close)
        self.requests = []
        self.english = said("en")
        self.cgi = os.path.join(self.nas.pkg, "web", "cgi-bin", "orvane")

    def open(self, fragment="", clock=False, **kwargs):
        """The page in a new browser; with clock, on a clock that the test
        moves (fake_clock.js), which follows the real one until stopped."""
        driver = browser(**kwargs)
        self.addCleanup(lambda: self.assertEqual(end_browser(driver), ""))
        if clock:
            with open(FAKE_CLOCK_JS, encoding="utf-8") as f:
                driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": f.read()})
        driver.get(self.nas.page_url() + fragment)
        return driver

    def open_waiting(self, **kwargs):
        """The page, once it shows the client waiting to be bound."""
        driver = self.open(**kwargs)
        self.wait_text(driver, "headline", self.english["headline.waiting"], FIRST_ANSWER_SECONDS)
        return driver

    def return_to_tab(self, driver):
        """The page's tab hidden and shown again, as a switch of tabs does."""
        driver.execute_script(SET_HIDDEN_JS, True)
        driver.execute_script(SET_HIDDEN_JS, False)

    def next_round(self, driver):
        """Moves the page's stopped fake clock on to its next timer, and waits
        for the round of polling that it starts to end."""
        driver.execute_script("orvaneClock.advance(orvaneClock.next())")
        self.settle(driver)

    def settle(self, driver):
        """Waits until the page on a fake clock has no request under way."""
        self.wait(driver, 30, lambda: driver.execute_script("return orvaneClock.settled()"),
                  "the page's requests never ended")

    def acts_in_a_minute(self, driver):
        """Stops the page's fake clock and moves it on, one timer at a time,
        through a minute from the first timer due: the acts that the page
        asked orvane for meanwhile (as the browser sent them). An event of
        the page's own (a hidden tab, a click) may not come in between."""
        self.settle(driver)
        driver.execute_script("orvaneClock.stop()")
        asked = len(self.acts(driver))
        left = None  # of the minute, once the first timer is due
        while True:
            due = driver.execute_script("return orvaneClock.next()")
            if due is None or (left is not None and due >= left):
                break
            driver.execute_script("orvaneClock.advance(arguments[0])", due)
            left = 60000 if left is None else left - due
            self.settle(driver)
        return self.act_names(driver)[asked:]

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

    def act_names(self, driver):
        return [re.search(r"act=(\w+)", body)[1] for body in self.acts(driver)]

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
