"""The app's page in a real browser (page_fixture.py): the language that it
chooses, and every language laid out at a phone's and a laptop's width,
light and dark.

    languages_test.py [Languages.test_NAME ...]
"""
import http.client
import json
import os
import urllib.request
import unittest

from selenium.webdriver.common.by import By

from page_fixture import FIRST_ANSWER_SECONDS, LANGUAGES, PageTest, pseudo_texts, scheme, texts_of


class Languages(PageTest):
    def test_languages_and_layout(self):
        driver = self.open()
        self.wait_text(driver, "headline", "Waiting to be bound", FIRST_ANSWER_SECONDS)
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
                self.wait_text(driver, "headline", texts_of(shown)["headline.waiting"], FIRST_ANSWER_SECONDS)
                self.assertEqual(driver.execute_script("return document.documentElement.lang"), shown)
        # A reload keeps the language that the NAS named for this tab.
        driver.refresh()
        self.wait_text(driver, "headline", texts_of("zh-CN")["headline.waiting"], FIRST_ANSWER_SECONDS)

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
            self.wait_text(driver, "headline", texts["headline.waiting"], FIRST_ANSWER_SECONDS)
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
            self.wait_text(driver, "headline", texts["headline.bound"].replace("{user}", "alice"), FIRST_ANSWER_SECONDS)
            driver.find_element(By.ID, "unbind").click()
            in_every_view("the dialog in " + language, lambda state, width, dark: None)
            self.shot(driver, "lang-%s-dialog" % language)

        # A language file that is missing gives English.
        os.unlink(os.path.join(self.nas.pkg, "web", "lang", "de.json"))
        show("en")
        load("&lang=de", ["de"])
        self.wait_text(driver, "headline", "Bound to alice", FIRST_ANSWER_SECONDS)
        self.assertEqual(driver.execute_script("return document.documentElement.lang"), "en")
        self.assert_clean(driver, allowed_errors=("lang/de.json",))


if __name__ == "__main__":
    unittest.main()
