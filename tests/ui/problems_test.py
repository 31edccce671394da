"""The app's page in a real browser (page_fixture.py): what it says when
something is wrong: an expired session, a client that is missing, hangs,
may not be reached or exits at once, an HTTP error of the web server, a
lost connection, the app uninstalled.

    problems_test.py [Problems.test_NAME ...]
"""
import os
import shutil
import subprocess
import time
import unittest

from selenium.webdriver.common.by import By

from page_fixture import AS_ROOT, FIRST_ANSWER_SECONDS, POLL_SECONDS, PageTest, said, texts_of

# The page that uninstall leaves, as the build makes it from packaging/not-installed.html.
NOT_INSTALLED = os.path.join(os.environ.get("ORVANE_BUILD", ""), "not-installed.html")


class Problems(PageTest):
    def test_signed_out(self):
        driver = self.open_waiting(clock=True)
        self.nas.revoke()
        self.wait_text(driver, "headline", "Signed out", POLL_SECONDS + 5)
        self.assertEqual(self.text(driver, "problem-text"), self.english["error.5000"])
        self.assertIn(" " + os.environ["ORVANE_PREFIX"] + "/init/orvane.sh check ", self.text(driver, "problem-text"))
        self.no_dashes(driver)
        self.audit(driver, "signed out")
        self.shot(driver, "8-signed-out")
        # No timer is left, so a minute passes without a request.
        self.assertEqual(self.acts_in_a_minute(driver), [], "the page kept polling after the session ended")
        self.assert_clean(driver)

    def test_client_not_installed(self):
        os.unlink(self.nas.program)
        driver = self.open()
        self.wait_text(driver, "headline", "Not installed", FIRST_ANSWER_SECONDS)
        self.assertEqual(self.text(driver, "problem-text"), self.english["error.5802"])
        driver.find_element(By.CSS_SELECTOR, "#problem summary").click()
        # The sentence says what the client library's -49 means.
        self.assertEqual(self.text(driver, "problem-details"), "error_code 5802")
        self.assertFalse(self.visible(driver, "unbind-card"))
        self.no_dashes(driver)
        self.audit(driver, "not installed")
        self.shot(driver, "9-not-installed")
        self.assert_clean(driver)

    def test_client_not_executable(self):
        """The client's program is there but may not be run: the page does not
        tell the owner to install what is installed."""
        os.chmod(self.nas.program, 0o644)
        driver = self.open()
        self.wait_text(driver, "headline", "Not installed", FIRST_ANSWER_SECONDS)
        sentence = self.text(driver, "problem-text")
        self.assertEqual(sentence, self.english["error.5802"])
        self.assertIn("may not be run", sentence)
        self.assertNotIn("Install it", sentence)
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
        self.wait_text(driver, "headline", texts_of("de")["headline.waiting"], FIRST_ANSWER_SECONDS)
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
             '{ "success": false, "error_code": 5401, "error_msg": "Input/output error (-5)" }', "cause.-5", ""),
            (["Content-Type: application/json"],
             '{ "success": false, "error_code": 5401, "error_msg": "Invalid argument (-22)" }', "cause.-22", ""),
            (["Content-Type: application/json"],
             '{ "success": false, "error_code": 5010, "error_msg": "File name too long (-36)" }', "cause.-36", ""),
            (["Content-Type: application/json"],
             '{ "success": false, "error_code": 5401, "error_msg": "Protocol error (-71)" }', "error.5401", ""),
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

    def test_uninstalled(self):
        """Uninstalled under an open page: the web server still serves the
        package's web folder, where uninstall left only its page that says
        the app is not installed. The open page shows that page, which names
        no init script (the page is for anyone, not for root)."""
        driver = self.open_waiting()
        web = os.path.join(self.nas.pkg, "web")
        shutil.rmtree(web)
        os.mkdir(web)
        shutil.copy(NOT_INSTALLED, os.path.join(web, "index.html"))
        self.wait(driver, POLL_SECONDS + 5, lambda: driver.title == "Download client: not installed",
                  lambda: "the page did not turn to the not-installed one; it says %r" % self.text(driver, "problem-text"))
        body = driver.find_element(By.TAG_NAME, "body").text
        self.assertIn("The download client app is not installed on this NAS", body)
        self.assertNotIn("init/orvane.sh", body)
        self.audit(driver, "uninstalled")
        self.shot(driver, "21-uninstalled")
        self.assert_clean(driver, allowed_errors=("the server responded with a status of",))

    def test_purged(self):
        """Removed with its folder under an open page (uninstall --purge): the
        app's address is gone too, and the page says the app was removed,
        naming no command, as the init script went with it."""
        driver = self.open_waiting()
        shutil.rmtree(os.path.join(self.nas.pkg, "web"))
        self.wait(driver, POLL_SECONDS + 5, lambda: self.text(driver, "problem-text") == self.english["gone.text"],
                  lambda: "the page did not say the app was removed; it says %r" % self.text(driver, "problem-text"))
        self.assertNotIn("init/orvane.sh", driver.find_element(By.TAG_NAME, "body").text)
        self.assert_clean(driver, allowed_errors=("the server responded with a status of",))

    def test_connection_lost_and_back(self):
        driver = self.open_waiting()
        self.assertEqual(self.nas.stop_server(), "")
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
