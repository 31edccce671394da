"""The app's page in a real browser (page_fixture.py): when it asks orvane
for the client's state, counted on a clock that the test moves.

    polling_test.py [Polling.test_NAME ...]
"""
import unittest

from page_fixture import SET_HIDDEN_JS, PageTest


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

if __name__ == "__main__":
    unittest.main()
