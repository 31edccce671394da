"""Starts scripts/run.sh, reads from what it prints where its install, its
session and its address are, and stops it as Ctrl-C would; makes the
package archive of the run's own staging build for the upgrades."""
import os
import re
import signal
import subprocess
import time

START_TIMEOUT_S = 900  # run.sh may have to build first


class Run:
    def __init__(self, root):
        self.root = root
        self.process = None

    def start(self, log_path):
        """Starts run.sh, its output going to log_path, and waits until it
        says that it runs."""
        self.log_path = log_path
        with open(log_path, "wb") as log:
            self.process = subprocess.Popen([os.path.join(self.root, "scripts", "run.sh")], cwd=self.root,
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                            start_new_session=True)
        deadline = time.monotonic() + START_TIMEOUT_S
        while True:
            with open(log_path, errors="replace") as log:
                text = log.read()
            if "\nPress Ctrl-C to stop.\n" in text:
                break
            if self.process.poll() is not None:
                raise SystemExit("soak: run.sh ended (%d):\n%s" % (self.process.returncode, text))
            if time.monotonic() > deadline:
                raise SystemExit("soak: run.sh did not get ready in %d s" % START_TIMEOUT_S)
            time.sleep(0.5)
        url = re.search(r"^orvane is served at http://127\.0\.0\.1:(\d+)(/\S+)", text, re.M)
        sid = re.search(r"^Session for user \"admin\": sid=(\w+)", text, re.M)
        run = re.search(r"^This run's files [^:]*: (/\S+)", text, re.M)
        if not (url and sid and run):
            raise SystemExit("soak: cannot read the address, the session or the run folder from:\n" + text)
        self.port, self.path, self.sid, self.run = int(url.group(1)), url.group(2), sid.group(1), run.group(1)
        self.pkg = os.path.join(self.run, "pkg")
        self.platform = os.path.join(self.run, "platform")
        self.home = os.path.join(self.run, "ondrel")

    def stop(self):
        """Stops run.sh as closing its terminal would; its exit status."""
        if not self.process or self.process.poll() is not None:
            return self.process.returncode if self.process else None
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=120)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            return self.process.wait()


def make_archive(root, out):
    """The package archive of the staging build that run.sh installed."""
    build = os.path.join(root, "build", "staging")
    subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out],
                   cwd=out, check=True, capture_output=True)
    names = [n for n in os.listdir(out) if re.fullmatch(r"orvane-[^-]+-[^-]+\.tar\.gz", n)]
    if len(names) != 1:
        raise SystemExit("soak: cpack made no single package archive in %s: %s" % (out, os.listdir(out)))
    return os.path.join(out, names[0])
