"""Requests per second under lighttpd (wrk, concurrency 1, 8 and 32, every
reply checked for its status and exact body), served by the one web server
set-up with the installed package's own snippet: orvane's get_information
at /orvane/cgi-bin/orvane, and the same-link floor as a hello CGI. Started
as root, lighttpd runs as the web server's user."""
import os
import socket
import subprocess
import time

CONNECTIONS = [1, 8, 32]


def free_port(port=18180):
    while True:
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", port)) != 0:
                return port
        port += 1


def wait_for(port):
    for _ in range(100):
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.05)
    raise SystemExit("bench: lighttpd does not answer on port %d" % port)


def wrk(s, url, connections, expect, body=None):
    env = dict(os.environ, WRK_EXPECT=expect)
    if body:
        env["WRK_BODY"] = body
    out = subprocess.run(["wrk", "-t%d" % min(connections, 4), "-c%d" % connections, "-d5s", "--timeout", "5s",
                          "-s", os.path.join(s.root, "bench", "check_reply.lua"), url],
                         env=env, check=True, capture_output=True, text=True).stdout
    rps = next(line.split()[1] for line in out.splitlines() if line.startswith("Requests/sec:"))
    checked = next(line for line in out.splitlines() if line.startswith("checked"))
    return rps, checked


def run(s):
    """[(CGI, connections, req/s, the check's line)]"""
    state = os.path.join(s.work, "web")
    port = free_port()
    user = ["--user", s.web_user, "--group", s.web_user] if s.web_user else []
    env = []
    for name in ("NAS_SESSION_STORE", "ONDREL_HOME", "ONDREL_PROGRAM", "LD_LIBRARY_PATH"):
        env += ["--env", "%s=%s" % (name, os.environ[name])]
    conf = subprocess.run([os.path.join(s.root, "scripts", "web-server-conf.sh"), "--package", s.package,
                           "--state", state, "--port", str(port), "--max-connections", "256"] + env + user,
                          check=True, capture_output=True, text=True).stdout
    # The floor, by a link from the document root: its run path resolves
    # from the file itself, beside orvane.
    os.makedirs(os.path.join(state, "www", "bench"))
    os.symlink(s.floor, os.path.join(state, "www", "bench", "hello"))
    conf += '$HTTP["url"] =~ "^/bench/" { cgi.assign = ("" => "") }\n'
    with open(os.path.join(state, "lighttpd.conf"), "w") as f:
        f.write(conf)
    server = subprocess.Popen([s.with_settings_dir, s.settings, "/usr/sbin/lighttpd", "-D", "-f",
                               os.path.join(state, "lighttpd.conf")],
                              start_new_session=True)
    try:
        wait_for(port)
        base = "http://127.0.0.1:%d" % port
        body = "sid=%s&act=get_information" % s.sid
        info = subprocess.run(["curl", "-s", "--data", body, base + "/orvane/cgi-bin/orvane"],
                              check=True, capture_output=True, text=True).stdout
        if '"success": true, "register_status"' not in info:
            raise SystemExit("bench: orvane under lighttpd answered: %r" % info)
        rows = []
        for name, url, expect, post in (("hello", base + "/bench/hello", '{ "success": true }\n', None),
                                        ("orvane", base + "/orvane/cgi-bin/orvane", info, body)):
            for c in CONNECTIONS:
                rows.append((name, c) + wrk(s, url, c, expect, post))
        return rows
    finally:
        server.terminate()
        server.wait()


def print_table(rows):
    print("Requests per second under lighttpd (wrk, 5 s a run, 127.0.0.1)")
    print("%-8s %12s %10s  %s" % ("CGI", "connections", "req/s", "replies"))
    for name, c, rps, checked in rows:
        print("%-8s %12s %10s  %s" % (name, c, rps, checked))
