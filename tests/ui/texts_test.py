"""The page's language files against English, the reference, and against
the keys that the page uses.
"""
import glob
import os
import re
import unittest

from page_fixture import LANGUAGES, PLACEHOLDER, UI, texts_of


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

    def test_every_problem_that_the_owner_fixes_on_the_nas_names_the_check(self):
        # But the network, a client that the page starts or waits for, and
        # faults of the page's own request: the owner fixes those elsewhere,
        # or the page does. Every other problem sends the owner to check.
        elsewhere = {"cause.-111", "cause.-113", "unbind.cause.-110", "unbind.cause.-111", "unbind.cause.-113",
                     "unbind.lost", "error.5301", "error.5402"}
        for key, text in texts_of("en").items():
            if key.startswith(("cause.", "unbind.cause.", "error.", "unbind.failed", "unbind.not_stopped",
                               "unbind.http")) and key not in elsewhere:
                with self.subTest(key=key):
                    self.assertIn("{check}", text)

    def test_every_key_that_the_page_uses_is_in_english(self):
        english = texts_of("en")
        with open(os.path.join(UI, "index.html"), encoding="utf-8") as f:
            used = set(re.findall(r'data-t(?:-label)?="([^"]+)"', f.read()))
        script = ""
        for module in sorted(glob.glob(os.path.join(UI, "*.js"))):
            with open(module, encoding="utf-8") as f:
                script += f.read()
        # Keys are every dotted literal (but the session storage's names,
        # the prefixes that keys are built from and the files fetched) and the literals that t,
        # showHeadline and signOut get; the step keys are built from STEPS. A
        # cause ("cause.N", "unbind.cause.N") is known by its key alone.
        used |= {k for k in re.findall(r"'([a-z_]+(?:\.[\w-]+)+\.?)'", script)
                 if not k.startswith("orvane.") and not k.endswith(".") and not k.endswith(".txt")}
        used |= set(re.findall(r"\b(?:t|showHeadline|signOut)\('([^']+)'", script))
        used |= {"step." + name for name in re.findall(r"'(\w+)'", re.search(r"STEPS = \[([^\]]*)\]", script)[1])}
        self.assertGreater(len(used), 40)
        self.assertEqual(sorted(used - set(english)), [])
        # A cause's key names a client result, which the page reads off error_msg.
        for key in english:
            if "cause." in key:
                self.assertRegex(key, r"^(unbind\.)?cause\.-[1-9]\d*$")


if __name__ == "__main__":
    unittest.main()
