"""Settings files of 10, 1,000 and 10,000 lines: one setting read, and
rewritten (bench/conf_scale prints the medians)."""
import os
import subprocess


def run(s):
    return subprocess.run([os.path.join(s.build, "bench", "conf_scale"), "10", "1000", "10000"],
                          check=True, capture_output=True, text=True).stdout


def print_table(text):
    print("Settings files: one setting read, and rewritten (medians)")
    print(text, end="")
