"""What a reply must be: exactly one line, the text json-c writes for the
object (members in order, its spacing and escaping), of one of the forms
that the action may answer with."""
import json
import os
import re

BIND_USER = "soak"

# The members of each form, in order: a name and what its value must be
# (a type, or one exact value).
INFORMATION = [("success", True), ("register_status", int), ("network_status", int), ("bind_status", int),
               ("disk_status", int), ("ever_bind_status", int), ("activate_key", str), ("ondrel_version", str),
               ("user", str), ("share_folder", str)]
STEP = [("success", True), ("executing_step", str), ("is_dhcp", bool)]
DONE = [("success", True)]
ERROR = [("success", False), ("error_code", int), ("error_msg", str)]
SERVER_ERROR = [("success", False), ("error_code", int), ("server", "ondrel server"), ("error_msg", str)]
SESSION = [("success", False), ("error_code", 5000)]

CREATION_MESSAGE = "Can't create the json object."

# The requests sent: what act is sent (None: no act at all), whether the
# session goes with it, the success form, and the error codes (with or
# without the server text) that may come instead.
REQUESTS = {
    "get_information": ("get_information", True, INFORMATION, {5802: False, 5401: False, 5010: False, 5402: False}),
    "executing_step": ("executing_step", True, STEP, {5402: False}),
    "unbind_activate_key": ("unbind_activate_key", True, DONE, {5401: None, 5402: False}),
    "reset_setting": ("reset_setting", True, DONE, {5401: None, 5402: False}),
    # The error replies that are the right answer.
    "unknown act": ("Get_Information", True, None, {3202: False}),
    "no act": (None, True, None, {5301: False}),
    "no session": ("get_information", False, SESSION, {}),
}


def body_of(name, sid):
    act, with_session, _, _ = REQUESTS[name]
    fields = []
    if with_session:
        fields.append("sid=" + sid)
    if act is not None:
        fields.append("act=" + act)
    return "&".join(fields)


def json_c_string(text):
    out = []
    for ch in text:
        if ch in '"\\/':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\b":
            out.append("\\b")
        elif ch == "\f":
            out.append("\\f")
        elif ord(ch) < 0x20:
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def json_c_text(members):
    """json-c's default text of an object with these (name, value) members."""
    def value(v):
        if v is True:
            return "true"
        if v is False:
            return "false"
        if isinstance(v, int):
            return str(v)
        if isinstance(v, str):
            return json_c_string(v)
        raise ValueError("unexpected value %r" % (v,))
    if not members:
        return "{ }"
    return "{ " + ", ".join(json_c_string(k) + ": " + value(v) for k, v in members) + " }"


def fits(members, form):
    if [k for k, _ in members] != [k for k, _ in form]:
        return False
    for (_, v), (_, want) in zip(members, form):
        if want is bool:
            if not isinstance(v, bool):
                return False
        elif want is int:
            if isinstance(v, bool) or not isinstance(v, int) or not -2**31 <= v < 2**31:
                return False
        elif want is str:
            if not isinstance(v, str):
                return False
        elif type(v) is not type(want) or v != want:
            return False
    return True


MESSAGE = re.compile(r"^(.*) \((-?\d+)\)$")


def message_fits(code, text):
    if code == 5402:
        return text == CREATION_MESSAGE
    m = MESSAGE.match(text)
    if not m:
        return False
    number = int(m.group(2))
    if code in (3202, 5301) and number != 0:
        return False
    return m.group(1) == os.strerror(abs(number))


def check(name, body):
    """(None, members) for a reply of the right shape, else (why, None)."""
    if not body.endswith(b"\n") or body.count(b"\n") != 1:
        return "not exactly one line", None
    line = body[:-1]
    try:
        text = line.decode("utf-8")
        members = json.loads(text, object_pairs_hook=list)
    except (UnicodeDecodeError, ValueError):
        return "not JSON", None
    # An object's members come as a list of pairs; an array as a list too.
    if not isinstance(members, list) or not all(isinstance(m, tuple) for m in members):
        return "not a JSON object", None
    try:
        same = json_c_text(members) == text
    except ValueError:  # a member that is an object, an array or null: no form has one
        same = False
    if not same:
        return "not json-c's text of the object", None
    _, _, success_form, errors = REQUESTS[name]
    if success_form is not None and fits(members, success_form):
        return None, members
    for code, with_server in errors.items():
        forms = [ERROR] if with_server is False else [SERVER_ERROR] if with_server else [ERROR, SERVER_ERROR]
        for form in forms:
            if fits(members, form) and members[1][1] == code:
                if not message_fits(code, members[-1][1]):
                    return "error_msg does not fit code %d" % code, None
                return None, members
    return "not a form that %s answers with" % name, None
