"""One POST to orvane over a connection of its own (no keep-alive, so that a
web server closing an idle connection is never mistaken for a lost
request), as the page sends it."""
import socket
import time


class Answer:
    __slots__ = ("start", "end", "outcome", "status", "body", "detail")

    def __init__(self, start, end, outcome, status=0, body=b"", detail=""):
        self.start, self.end, self.outcome = start, end, outcome  # outcome: "reply", "refused" or "lost"
        self.status, self.body, self.detail = status, body, detail


def dechunk(data):
    out = b""
    while True:
        size_line, sep, rest = data.partition(b"\r\n")
        if not sep:
            raise ValueError("cut chunk")
        size = int(size_line.split(b";")[0], 16)
        if size == 0:
            return out
        out += rest[:size]
        data = rest[size + 2:]


def post(port, path, body, timeout):
    """Answer: "refused" when no connection could be made (the request was
    never sent), "lost" when it was sent but no whole HTTP response came
    back, else "reply" with the status and the body."""
    data = body.encode()
    request = ("POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/x-www-form-urlencoded\r\n"
               "Content-Length: %d\r\nConnection: close\r\n\r\n" % (path, port, len(data))).encode() + data
    start = time.monotonic()
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    except OSError as e:
        return Answer(start, time.monotonic(), "refused", detail=type(e).__name__)
    try:
        sock.settimeout(timeout)
        sock.sendall(request)
        chunks = []
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            chunks.append(chunk)
    except OSError as e:
        return Answer(start, time.monotonic(), "lost", detail=type(e).__name__)
    finally:
        sock.close()
    end = time.monotonic()
    raw = b"".join(chunks)
    head, sep, content = raw.partition(b"\r\n\r\n")
    if not sep:
        return Answer(start, end, "lost", detail="no HTTP header" if raw else "connection closed with no answer")
    lines = head.split(b"\r\n")
    try:
        status = int(lines[0].split()[1])
    except (IndexError, ValueError):
        return Answer(start, end, "lost", detail="bad status line")
    headers = {}
    for line in lines[1:]:
        k, _, v = line.partition(b":")
        headers[k.strip().lower()] = v.strip()
    try:
        if headers.get(b"transfer-encoding", b"").lower() == b"chunked":
            content = dechunk(content)
        elif b"content-length" in headers and int(headers[b"content-length"]) != len(content):
            return Answer(start, end, "lost", status, detail="body cut short")
    except ValueError:
        return Answer(start, end, "lost", status, detail="bad chunked body")
    return Answer(start, end, "reply", status, content)
