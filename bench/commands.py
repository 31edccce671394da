"""The table of benchmarked commands: one row each, with the program's own
argument list as it is executed (never a string split again)."""
from typing import NamedTuple, Optional

FLOOR = "same-link C++ floor"
FREE_FLOOR = "same-link C++ floor (free platform)"
STATIC = "static C line (no launcher)"


class Command(NamedTuple):
    name: str
    argv: list                  # the program and its arguments
    env: dict = {}              # the request's variables, set by the launcher
    stdin: Optional[str] = None  # a file for standard input (a POST body)
    launcher: bool = True       # run through the CGI launcher
    expect: Optional[str] = '{ "success": true }'  # the reply holds this; None: no output at all
    floor: str = FLOOR          # the "× floor" base
    same_work: Optional[str] = None  # the reference that makes the same calls


def table(s):
    """The commands, given the set-up s (paths, the session id, the bodies)."""
    get = {"GATEWAY_INTERFACE": "CGI/1.1", "REQUEST_METHOD": "GET"}
    free = {"LD_LIBRARY_PATH": s.doubles}

    def query(text, **more):
        return dict(get, QUERY_STRING=text, **more)

    step = '"executing_step": "initializing"'

    def post(size):
        return Command("POST %d KiB" % size, [s.orvane], stdin=s.bodies[size],
                       env=dict(get, REQUEST_METHOD="POST", CONTENT_TYPE="application/x-www-form-urlencoded",
                                CONTENT_LENGTH=str(s.body_size(size))),
                       expect=step)

    info = '"success": true, "register_status"'
    sid = "sid=" + s.sid
    return [
        Command(STATIC, [s.static_line], launcher=False),
        Command("static C line", [s.static_line]),
        Command("dynamic C line", [s.dynamic_line]),
        Command(FLOOR, [s.floor], env=get),
        Command(FLOOR + " (control)", [s.floor], env=get),
        Command("no session", [s.orvane], env=query("act=get_information"),
                expect='"error_code": 5000 }', same_work="same work: no session"),
        Command("same work: no session", [s.same_work["no_session"]], env=query("act=get_information"),
                expect='"error_code": 5000 }'),
        Command("no act", [s.orvane], env=query(sid), expect='"error_code": 5301,'),
        Command("unknown act", [s.orvane], env=query(sid + "&act=none"), expect='"error_code": 3202,'),
        Command("executing_step", [s.orvane], env=query(sid + "&act=executing_step"), expect=step,
                same_work="same work: executing_step"),
        Command("same work: executing_step", [s.same_work["executing_step"]],
                env=query(sid + "&act=executing_step"), expect=step),
        Command("get_information", [s.orvane], env=query(sid + "&act=get_information"), expect=info,
                same_work="same work: get_information"),
        Command("same work: get_information", [s.same_work["get_information"]],
                env=query(sid + "&act=get_information"), expect=info),
        Command("orvaneservice start (running)", [s.orvaneservice, "start"], expect=None),
        Command(FREE_FLOOR, [s.floor], env=dict(get, **free), floor=FREE_FLOOR),
        Command("get_information (free platform)", [s.orvane], env=query("act=get_information", **free),
                expect='"user": "bench", "share_folder": "\\/share\\/Download" }', floor=FREE_FLOOR),
        post(1),
        post(16),
        post(64),
        Command("Python CGI", [s.hello_py], env=get),
    ]


def emulated_table(a):
    """An ARM set-up a's commands (emulated.Arch), each name led by its
    architecture's: its floor and control, the three actions with their
    same-work references, and the free platform over its free floor. Every
    command gets the architecture's own libraries, session store and client."""
    def name(text):
        return "%s: %s" % (a.name, text)

    def env(**more):
        return dict(a.env, GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD="GET", **more)

    sid = "sid=" + a.sid
    free = {"LD_LIBRARY_PATH": a.doubles}
    floor, free_floor = name(FLOOR), name(FREE_FLOOR)
    step = '"executing_step": "initializing"'
    info = '"success": true, "register_status"'
    rows = [Command(floor, [a.floor], env=env(), floor=floor),
            Command(name(FLOOR + " (control)"), [a.floor], env=env(), floor=floor)]
    for action, query, expect in (("no session", "act=get_information", '"error_code": 5000 }'),
                                  ("executing_step", sid + "&act=executing_step", step),
                                  ("get_information", sid + "&act=get_information", info)):
        reference = "no_session" if action == "no session" else action
        rows += [Command(name(action), [a.orvane], env=env(QUERY_STRING=query), expect=expect, floor=floor,
                         same_work=name("same work: " + action)),
                 Command(name("same work: " + action), [a.same_work[reference]], env=env(QUERY_STRING=query),
                         expect=expect, floor=floor)]
    return rows + [
        Command(free_floor, [a.floor], env=env(**free), floor=free_floor),
        Command(name("get_information (free platform)"), [a.orvane],
                env=env(QUERY_STRING="act=get_information", **free),
                expect='"user": "bench", "share_folder": "\\/share\\/Download" }', floor=free_floor),
    ]


def launched(s, command):
    """The argument list that runs command as the benchmark times it."""
    if not command.launcher:
        return list(command.argv)
    args = [s.cgi_env]
    if command.stdin:
        args += ["--stdin", command.stdin]
    return args + ["%s=%s" % item for item in command.env.items()] + ["--"] + command.argv
