"""The app's page in a real browser (page_fixture.py): the unbinding, its
dialog, its wait, its outcome and the stopped client, and each way it fails.

    unbinding_test.py [Unbinding.test_NAME ...]
"""
import os
import subprocess
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from page_fixture import POLL_SECONDS, RECORD_OUTCOME_AND_HEADLINE_JS, SET_HIDDEN_JS, PageTest, said


class Unbinding(PageTest):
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

        # Cancelling sends no unbinding: the page asks for the state instead,
        # at once.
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
        self.wait(driver, 2, lambda: "act=get_information" in " ".join(self.acts(driver)[before:]),
                  "the page did not ask at once after the dialog closed")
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
                (failed % (5401, server, "Input/output error (-5)"), "unbind.cause.-5"),
                (failed % (5401, server, "Invalid argument (-22)"), "unbind.cause.-22"),
                (failed % (5401, server, "File name too long (-36)"), "unbind.cause.-36"),
                (failed % (5401, server, "Protocol error (-71)"), "unbind.failed"),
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
                if key == "unbind.cause.-13":
                    # The client was reached (its state shows): its save was refused.
                    self.assertIn("may not save its state", self.english[key])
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


if __name__ == "__main__":
    unittest.main()
