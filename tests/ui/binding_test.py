"""The app's page in a real browser (page_fixture.py): the binding code and
its QR code, the switch to the bound client, and the client's own texts as
they stand, controls written out and long ones wrapped.

    binding_test.py [Binding.test_NAME ...]
"""
import os
import time
import unittest

from selenium.webdriver.common.by import By

from page_fixture import CHARACTER_LEFTS_JS, FIRST_ANSWER_SECONDS, POLL_SECONDS, PageTest, said


class Binding(PageTest):
    def test_first_look_and_binding(self):
        driver = self.open()
        self.assertEqual(driver.execute_script("return document.documentElement.lang"), "en")
        self.wait_text(driver, "headline", "Waiting to be bound", FIRST_ANSWER_SECONDS)
        self.assertEqual(driver.current_url, "http://127.0.0.1:%d/orvane/" % self.nas.port)
        self.assertEqual(driver.execute_script("return sessionStorage.getItem('orvane.sid')"), self.nas.token)
        code = self.nas.client_state()["activate_key"]
        self.assertEqual(self.text(driver, "code"), code)
        self.wait(driver, 5, lambda: "Starting up" in self.text(driver, "steps"), "no set-up steps")
        self.assertEqual(self.text(driver, "f-version"), "1.0.0-standin")
        self.assertEqual(self.text(driver, "f-network"), "Connected")
        self.assertEqual(self.text(driver, "f-release"), "none (unsigned)")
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
        # Bound and set up, the page asks seldom, but at once on the tab's
        # return; while a step is under way, again within one interval.
        self.nas.ctl("step", "<i>syncing</i>")
        self.return_to_tab(driver)
        self.wait_text(driver, "step-other", "Current step: <i>syncing</i>", 2)
        self.nas.ctl("step", "ready")
        self.wait(driver, POLL_SECONDS + 1, lambda: "Ready" in driver.find_element(
            By.CSS_SELECTOR, "#steps [aria-current]").text, "the stepper did not reach Ready")
        self.audit(driver, "bound")
        self.shot(driver, "2-bound")
        self.assert_clean(driver)
        # The page names a key only where root judged that the install
        # bears it out (its "judged:" line): as a signed upgrade writes the
        # record. Not for a record that root did not judge (written by
        # hand, naming a key that the package does not trust), one that
        # root judged "none" (its INFO digest is not the installed INFO's,
        # or its key is not trusted), a judged line that is not the last, or
        # what is no record (a key id of another length).
        record = os.path.join(self.nas.pkg, "web", "release.txt")
        signed = "signature: key 0123456789ABCDEF\ntrusted comment: orvane 1.0.1\ninfo sha256: %s\n" % ("ab" * 32)
        for text, shown, shot in [
                (signed + "judged: key 0123456789ABCDEF\n", "signed by key 0123456789ABCDEF", "3-release-signed-by-a-key"),
                (signed, "none (unsigned)", None),
                (signed + "judged: none\n", "none (unsigned)", "3-release-judged-none"),
                (signed + "judged: key 0123456789ABCDEF\nsignature: none\n", "none (unsigned)", None),
                ("signature: key <b>x</b>\ninfo sha256: none\n", "none (unsigned)", None)]:
            with open(record, "w", encoding="utf-8") as f:
                f.write(text)
            # The row is read as the page wrote it: the card that holds it
            # shows only once the first answer of orvane has come, which a
            # busy machine may delay.
            again = self.open()
            row = lambda: again.execute_script("return document.getElementById('f-release').textContent")
            self.wait(again, FIRST_ANSWER_SECONDS, lambda: row() == shown, lambda: "f-release never said %r; it says %r" % (shown, row()))
            if shot:
                self.wait_text(again, "f-release", shown, FIRST_ANSWER_SECONDS)
                self.shot(again, shot)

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
        # Default-ignorable code points that are no control or format
        # character, and a combining mark with no base, are written out too.
        for code, shown in [("AB\u034fCD\u3164EF\ufe0fGH\u115f", "AB<U+034F>CD<U+3164>EF<U+FE0F>GH<U+115F>"),
                            ("\u0301AB e\u0301 \u0301C", "<U+0301>AB e\u0301 <U+0301>C")]:
            self.nas.ctl("set", "activate_key", code)
            self.wait_text(driver, "code", shown, POLL_SECONDS + 1)

        self.nas.ctl("bind", "ab\u202ecd")
        japanese = said("ja")
        driver = self.open(fragment="&lang=ja")
        self.wait_text(driver, "headline", japanese["headline.bound"].replace("{user}", "ab<U+202E>cd"), FIRST_ANSWER_SECONDS)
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
        self.return_to_tab(driver)  # a round after the last change, however seldom the page asks once bound
        self.wait(driver, POLL_SECONDS + 1, lambda: self.text(driver, "headline").startswith("Bound to " + "W" * 200),
                  "no long user in the headline")
        self.wait(driver, POLL_SECONDS + 1, lambda: "S" * 200 in self.text(driver, "step-other"), "no long step")
        self.assert_laid_out(driver, "long texts at 360 px")
        self.assertIn("F" * 200, self.text(driver, "f-folder"))
        self.assertIn("V" * 200, self.text(driver, "f-version"))
        self.shot(driver, "19-long-texts-360")
        self.assert_clean(driver)


if __name__ == "__main__":
    unittest.main()
