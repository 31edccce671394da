"""The app's page in a real browser (page_fixture.py): when it asks orvane
for the client's state, counted on a clock that the test moves.

    polling_test.py [Polling.test_NAME ...]
"""
import os
import subprocess
import unittest

from selenium.webdriver.common.by import By

from page_fixture import SET_HIDDEN_JS, PageTest

ROUND = ["get_information", "executing_step"]


class Polling(PageTest):
    def test_polling_pauses_while_hidden(self):
        driver = self.open_waiting(clock=True)
        driver.execute_script(SET_HIDDEN_JS, True)
        # A round already under way may still end; then no timer is left,
        # and a minute passes without a request.
        self.assertEqual(self.acts_in_a_minute(driver), [], "the page polled while its tab was hidden")
        self.assertIsNone(driver.execute_script("return orvaneClock.next()"))
        # Back on the tab, it asks at once: the clock still stands.
        self.nas.ctl("bind", "alice")
        driver.execute_script(SET_HIDDEN_JS, False)
        self.wait_text(driver, "headline", "Bound to alice", 2)
        self.assert_clean(driver)

    def test_requests_per_minute(self):
        """The requests of a minute in each state, on the page's clock,
        stopped and moved on by the test: a round every 3 s while a change
        is expected, every 15 s while the client is bound, set up and well;
        and a round at once, the clock standing, on an action."""
        driver = self.open_waiting(clock=True)
        counts = {}

        def minute(state, expected):
            acts = self.acts_in_a_minute(driver)
            counts[state] = len(acts)
            self.assertEqual(acts, expected, state)

        def at_once(action, element):
            asked = len(self.acts(driver))
            driver.find_element(By.CSS_SELECTOR, element).click()
            self.wait(driver, 5, lambda: len(self.acts(driver)) >= asked + len(ROUND), "nothing asked on " + action)
            self.settle(driver)
            self.assertEqual(self.act_names(driver)[asked:], ROUND, "what the page asked on " + action)

        def unbinding(outcome, seconds):
            driver.find_element(By.ID, "unbind").click()
            driver.find_element(By.CSS_SELECTOR, "#confirm button[value=unbind]").click()
            self.wait_text(driver, "outcome-text", self.english[outcome], seconds)
            self.settle(driver)

        minute("waiting to be bound", ROUND * 20)
        self.nas.ctl("bind", "alice")
        self.next_round(driver)
        self.wait_text(driver, "headline", "Bound to alice", 2)
        minute("bound, set up", ROUND * 4)
        driver.find_element(By.ID, "unbind").click()
        at_once("cancelling the unbinding", "#confirm button[value=cancel]")

        self.nas.ctl("step", "checking_network")
        self.next_round(driver)
        minute("bound, a step under way", ROUND * 20)
        self.nas.ctl("step", "ready")
        self.next_round(driver)
        minute("bound, set up again", ROUND * 4)

        # The client gone: a problem shown.
        subprocess.run([os.environ["ORVANESERVICE_BIN"], "stop"], env={"ONDREL_HOME": self.nas.home}, check=True)
        os.rename(self.nas.program, self.nas.program + ".away")
        self.next_round(driver)
        self.wait_text(driver, "headline", self.english["headline.not_installed"], 2)
        minute("a problem shown", ROUND * 20)
        os.rename(self.nas.program + ".away", self.nas.program)
        self.next_round(driver)
        self.wait_text(driver, "headline", "Bound to alice", 2)

        # A failed unbinding's outcome stays shown, and the page asks often.
        self.nas.ctl("server", "down")
        unbinding("unbind.cause.-113", 5)
        minute("bound, a failed unbinding shown", ROUND * 20)
        self.nas.ctl("server", "up")

        # Unbound and stopped, the page asks for the step alone.
        unbinding("unbind.done", 30)
        minute("stopped by an unbinding", ["executing_step"] * 20)
        at_once("Start the client", "#start")
        self.wait_text(driver, "headline", self.english["headline.waiting"], 2)
        print("requests in a minute: " + "; ".join("%s %d" % item for item in counts.items()))
        self.assert_clean(driver)

if __name__ == "__main__":
    unittest.main()
