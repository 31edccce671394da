"""A process's place in the process tree, as /proc tells it."""


def parent_of(pid):
    """The pid of pid's parent (the field after the command's name)."""
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[1])


def descends_from(pid, ancestor):
    """Whether pid is ancestor or one of its descendants."""
    pid = int(pid)
    while pid > 1:
        if pid == ancestor:
            return True
        pid = parent_of(pid)
    return False
