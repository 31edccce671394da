"""The app's page in a real browser (Debian's headless Chromium through
Selenium), against lighttpd serving the package's own snippet, the shipped
orvane and the stand-in client. Run as root, lighttpd drops to www-data.

    page_test.py [Page.test_NAME ...]

Paths come from the environment that CTest sets: ORVANE_BUILD (the build
folder), ORVANE_SCREENSHOTS (where each state's screenshot is kept) and the
test programs (WITH_SETTINGS_DIR, NAS_SESSION_BIN, ONDRELD_BIN, ONDRELCTL_BIN).
"""
import grp
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

BUILD = os.environ["ORVANE_BUILD"]
SHOTS = os.environ["ORVANE_SCREENSHOTS"]
WEB_USER = "www-data"
AS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
POLL_SECONDS = 3

# The lowest contrast ratio (WCAG 2) between the text of any element that
# shows text and the first opaque background behind it.
LOWEST_CONTRAST_JS = """
const luminance = (rgb) => {
  const [r, g, b] = rgb.map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const parse = (css) => css.match(/[\\d.]+/g).map(Number);
let lowest = 21, where = '';
for (const el of document.querySelectorAll('body *')) {
  const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
  if (!own || !el.checkVisibility() || el.closest('button:disabled')) continue;
  let bg = el, back;
  while (bg && (back = parse(getComputedStyle(bg).backgroundColor)).length === 4 && back[3] === 0) bg = bg.parentElement;
  if (!bg) back = parse(getComputedStyle(document.documentElement).backgroundColor);
  const a = luminance(parse(getComputedStyle(el).color).slice(0, 3)), b = luminance(back.slice(0, 3));
  const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
  if (ratio < lowest) { lowest = ratio; where = el.id || el.tagName; }
}
return [lowest, where];
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Nas:
    """The package installed into a scratch folder, its session store, the
    stand-in client's home and a lighttpd that serves the package's snippet."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="orvane-page-")
        os.chmod(self.dir, 0o755)
        root = os.path.join(self.dir, "root")
        subprocess.run(["cmake", "--install", BUILD, "--component", "app"], check=True,
                       env=dict(os.environ, DESTDIR=root), stdout=subprocess.DEVNULL)
        prefix = "/usr/local/Stallway/orvane"
        self.pkg = root + prefix
        self.store = self.path("sessions", 0o750)
        self.home = self.path("client", 0o2770)
        self.settings = self.path("settings", 0o2775)
        self.log = self.path("log", 0o755)
        shutil.copy(self.pkg + "/etc/orvane.conf.default", self.settings + "/orvane.conf")
        # A copy of the client program, so that a test can uninstall it.
        self.program = os.path.join(self.dir, "ondreld")
        shutil.copy(os.environ["ONDRELD_BIN"], self.program)
        privileges = ""
        if AS_ROOT:
            web = pwd.getpwnam(WEB_USER)
            for folder in (self.store, self.home, self.settings):
                os.chown(folder, 0, web.pw_gid)
            os.chown(self.log, web.pw_uid, web.pw_gid)
            privileges = 'server.username = "%s"\nserver.groupname = "%s"\n' % (WEB_USER, WEB_USER)
        self.token = self.session()
        self.port = free_port()
        with open(self.pkg + "/conf/lighttpd-orvane.conf") as shipped:
            snippet = shipped.read().replace(prefix, self.pkg)
        libs = ":".join(os.path.join(BUILD, "platform", p) for p in ("cgi", "client", "settings"))
        with open(self.path_of("lighttpd.conf"), "w") as conf:
            conf.write('server.modules = ("mod_access", "mod_setenv")\n'
                       'server.bind = "127.0.0.1"\nserver.port = %d\n'
                       'server.document-root = "%s"\nserver.errorlog = "%s/error.log"\n%s'
                       'setenv.add-environment = ("NAS_SESSION_STORE" => "%s", "ONDREL_HOME" => "%s",'
                       ' "ONDREL_PROGRAM" => "%s", "LD_LIBRARY_PATH" => "%s")\n%s'
                       % (self.port, self.log, self.log, privileges, self.store, self.home, self.program,
                          libs, snippet))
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
    if dark:
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                               {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
    return driver


class Page(unittest.TestCase):
    def setUp(self):
        self.nas = Nas()
        self.addCleanup(self.nas.close)
        self.requests = []
        self.drivers = []

    def open(self, **kwargs):
        driver = browser(**kwargs)
        self.drivers.append(driver)
        self.addCleanup(driver.quit)
        driver.get(self.nas.page_url())
        return driver

    def open_waiting(self):
        """The page, once it shows the client waiting to be bound."""
        driver = self.open()
        self.wait(driver, 10, lambda: self.text(driver, "headline") == "Waiting to be bound", "page not ready")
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
            self.fail(message)

    def shot(self, driver, name):
        os.makedirs(SHOTS, exist_ok=True)
        driver.save_screenshot(os.path.join(SHOTS, name + ".png"))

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

    def assert_clean(self, driver):
        origin = "http://127.0.0.1:%d/" % self.nas.port
        for url, method, body in self.sent(driver):
            self.assertTrue(url.startswith(origin), "a request left the origin: " + url)
            self.assertNotIn(self.nas.token, url)
            if url.endswith("/cgi-bin/orvane"):
                self.assertEqual(method, "POST")
                self.assertIn("sid=" + self.nas.token, body)
        errors = [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])

    def test_first_look_and_binding(self):
        driver = self.open()
        self.wait(driver, 10, lambda: self.text(driver, "headline") == "Waiting to be bound", "no binding code shown")
        self.assertEqual(driver.current_url, "http://127.0.0.1:%d/orvane/" % self.nas.port)
        self.assertEqual(driver.execute_script("return sessionStorage.getItem('orvane.sid')"), self.nas.token)
        code = self.nas.client_state()["activate_key"]
        self.assertEqual(self.text(driver, "code"), code)
        self.wait(driver, 5, lambda: "Starting up" in self.text(driver, "steps"), "no set-up steps")
        self.assertEqual(self.text(driver, "f-version"), "1.0.0-standin")
        self.assertEqual(self.text(driver, "f-network"), "Connected")
        self.assertEqual(self.text(driver, "dhcp"), "Network address: fixed (no DHCP)")
        qr_png = os.path.join(SHOTS, "qr-code.png")
        os.makedirs(SHOTS, exist_ok=True)
        driver.find_element(By.ID, "qr").screenshot(qr_png)
        decoded = subprocess.run(["zbarimg", "--raw", "-q", qr_png], capture_output=True, text=True)
        self.assertEqual(decoded.stdout.strip(), code)
        lowest, where = driver.execute_script(LOWEST_CONTRAST_JS)
        self.assertGreaterEqual(lowest, 4.5, "text below AA contrast: " + where)
        self.shot(driver, "1-waiting-to-be-bound")

        self.nas.ctl("bind", "alice")
        bound_at = time.monotonic()
        self.wait(driver, POLL_SECONDS + 1, lambda: self.text(driver, "headline") == "Bound to alice",
                  "the page did not notice the binding by itself")
        self.assertLessEqual(time.monotonic() - bound_at, POLL_SECONDS + 1)
        self.assertFalse(self.visible(driver, "binding"))
        self.assertEqual(self.text(driver, "f-user"), "alice")
        self.wait(driver, POLL_SECONDS + 1, lambda: "Ready" in driver.find_element(
            By.CSS_SELECTOR, "#steps [aria-current]").text, "the stepper did not reach Ready")
        self.shot(driver, "2-bound")
        self.assert_clean(driver)

    def test_small_screen_and_dark_scheme(self):
        driver = self.open(width=360, height=900, dark=True)
        self.wait(driver, 10, lambda: self.text(driver, "headline") == "Waiting to be bound", "no binding code shown")
        overflow = driver.execute_script("return document.documentElement.scrollWidth - window.innerWidth")
        self.assertLessEqual(overflow, 0, "the page is wider than a 360 px screen")
        background = driver.execute_script("return getComputedStyle(document.body).backgroundColor")
        self.assertEqual(background, "rgb(18, 20, 23)")
        lowest, where = driver.execute_script(LOWEST_CONTRAST_JS)
        self.assertGreaterEqual(lowest, 4.5, "text below AA contrast in the dark scheme: " + where)
        self.shot(driver, "3-narrow-dark")
        self.assert_clean(driver)

    def test_unbinding(self):
        driver = self.open_waiting()
        self.nas.ctl("bind", "alice")
        self.wait(driver, POLL_SECONDS + 1, lambda: self.text(driver, "headline") == "Bound to alice", "not bound")
        button = driver.find_element(By.ID, "unbind")

        # The client's server cannot be reached: said in words, at once, and
        # the client stays bound.
        self.nas.ctl("server", "down")
        button.click()
        driver.find_element(By.CSS_SELECTOR, "#confirm button[value=unbind]").click()
        self.wait(driver, 5, lambda: self.visible(driver, "outcome"), "no outcome of a failed unbinding")
        self.assertIn("server could not be reached, so the client is still bound", self.text(driver, "outcome-text"))
        driver.find_element(By.CSS_SELECTOR, "#outcome summary").click()
        self.assertEqual(self.text(driver, "outcome-details"),
                         "error_code 5401, server “ondrel server”: No route to host (-113)")
        self.assertEqual(self.nas.client_state()["bind_status"], "1")
        self.shot(driver, "5-unbinding-server-unreachable")
        self.nas.ctl("server", "up")

        # Cancelling sends nothing.
        before = len(self.acts(driver))
        button.click()
        dialog = driver.find_element(By.ID, "confirm")
        self.assertTrue(dialog.is_displayed())
        self.assertEqual(driver.switch_to.active_element.text, "Cancel")
        for _ in range(4):  # the focus stays inside the dialog
            driver.switch_to.active_element.send_keys(Keys.TAB)
            self.assertTrue(driver.execute_script("return document.getElementById('confirm').contains(document.activeElement)"))
        self.shot(driver, "4-confirm-unbinding")
        driver.switch_to.active_element.send_keys(Keys.ESCAPE)
        self.assertFalse(dialog.is_displayed())
        time.sleep(0.5)
        self.assertNotIn("act=unbind_activate_key", " ".join(self.acts(driver)[before:]))
        self.assertEqual(self.nas.client_state()["bind_status"], "1")

        button.click()
        driver.find_element(By.CSS_SELECTOR, "#confirm button[value=unbind]").click()
        started = time.monotonic()
        self.wait(driver, 2, lambda: self.visible(driver, "progress"), "no progress shown")
        time.sleep(3)
        self.assertFalse(button.is_enabled())
        self.assertRegex(self.text(driver, "progress-text"), r"^Unbinding… [2-4] s of about 8 s$")
        self.shot(driver, "6-unbinding")
        self.wait(driver, 30, lambda: self.visible(driver, "outcome"), "no outcome")
        self.assertGreaterEqual(time.monotonic() - started, 8)
        self.assertEqual(self.text(driver, "outcome-text"), "Unbound. The download client has stopped.")
        self.assertFalse(driver.find_element(By.ID, "outcome-more").is_displayed())
        self.assertIsNone(self.nas.client_state(), "the client still runs")
        self.assertTrue(button.is_enabled())
        self.wait(driver, 5, lambda: self.text(driver, "step-other") == "The download client is not running.",
                  "the state was not refreshed")
        self.assertEqual(self.text(driver, "headline"), "The download client is stopped")
        self.assertEqual(self.text(driver, "f-user"), "–", "the stopped client's facts still show")
        # Two unbindings confirmed, two sent: nothing was sent twice.
        self.assertEqual(len([a for a in self.acts(driver) if "unbind_activate_key" in a]), 2)
        self.shot(driver, "7-unbound")
        self.assert_clean(driver)

    def test_signed_out(self):
        driver = self.open_waiting()
        self.nas.revoke()
        self.wait(driver, POLL_SECONDS + 5, lambda: self.text(driver, "headline") == "Signed out", "not signed out")
        self.assertIn("sign-in has expired", self.text(driver, "problem-text"))
        asked = len(self.acts(driver))
        time.sleep(2 * POLL_SECONDS + 1)
        self.assertEqual(len(self.acts(driver)), asked, "the page kept polling after the session ended")
        self.shot(driver, "8-signed-out")
        self.assert_clean(driver)

    def test_polling_pauses_while_hidden(self):
        driver = self.open_waiting()
        set_hidden = ("Object.defineProperty(document, 'hidden', {value: arguments[0], configurable: true});"
                      "document.dispatchEvent(new Event('visibilitychange'));")
        driver.execute_script(set_hidden, True)
        time.sleep(1)  # a round already under way may still end
        asked = len(self.acts(driver))
        time.sleep(2 * POLL_SECONDS + 1)
        self.assertEqual(len(self.acts(driver)), asked, "the page polled while its tab was hidden")
        self.nas.ctl("bind", "alice")
        driver.execute_script(set_hidden, False)
        self.wait(driver, 2, lambda: self.text(driver, "headline") == "Bound to alice",
                  "the page did not ask again once shown")
        self.assert_clean(driver)

    def test_client_not_installed(self):
        os.unlink(self.nas.program)
        driver = self.open()
        self.wait(driver, 10, lambda: self.text(driver, "headline") == "Not installed", "no not-installed state")
        self.assertIn("not installed", self.text(driver, "problem-text"))
        driver.find_element(By.CSS_SELECTOR, "#problem summary").click()
        self.assertIn("Protocol driver not attached (-49)", self.text(driver, "problem-details"))
        self.assertFalse(driver.find_element(By.ID, "unbind").is_enabled())
        self.shot(driver, "9-not-installed")
        self.assert_clean(driver)

    def test_hung_client(self):
        driver = self.open_waiting()
        self.nas.ctl("hang", "30")
        hung_at = time.monotonic()
        # orvane gives up on a hung client within its start bound (about 7 s).
        self.wait(driver, POLL_SECONDS + 12, lambda: self.visible(driver, "problem"), "no error for a hung client")
        self.assertLess(time.monotonic() - hung_at, POLL_SECONDS + 12)
        self.assertIn("does not answer", self.text(driver, "problem-text"))
        self.assertEqual(self.text(driver, "f-version"), "–", "facts of an earlier answer still show")
        started = time.monotonic()
        driver.find_element(By.ID, "unbind").click()  # the page still answers at once
        self.assertTrue(driver.find_element(By.ID, "confirm").is_displayed())
        self.assertLess(time.monotonic() - started, 2)
        driver.switch_to.active_element.send_keys(Keys.ESCAPE)
        self.shot(driver, "10-client-not-answering")
        self.assert_clean(driver)

    def test_connection_lost_and_back(self):
        driver = self.open_waiting()
        self.nas.stop_server()
        self.wait(driver, POLL_SECONDS + 3, lambda: self.visible(driver, "banner"), "no banner")
        self.assertIn("Connection to the NAS lost", self.text(driver, "banner"))
        self.shot(driver, "11-connection-lost")
        self.nas.start_server()
        self.wait(driver, 20, lambda: not self.visible(driver, "banner"), "the banner did not go")
        self.assertEqual(self.text(driver, "headline"), "Waiting to be bound")
        # The failed requests are the browser's own log lines; nothing else may be.
        errors = [e for e in driver.get_log("browser")
                  if e["level"] == "SEVERE" and "ERR_CONNECTION_REFUSED" not in e["message"]]
        self.assertEqual(errors, [])


if __name__ == "__main__":
    unittest.main()
