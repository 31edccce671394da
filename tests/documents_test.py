#!/usr/bin/python3
"""The documents name only what the code has.

Usage: documents_test.py SOURCE_DIR [BUILD_DIR]

Reads README.md, docs/*.md and every folder's README.md and fails, one line
per claim, when a document names
  - a repository path (`admin/main.cpp`, `check/files.cpp` in admin/'s README,
    a link target, a bare source file name) that the repository does not
    hold, or a package path (`…/conf/trusted-keys`) that the package as
    installed from BUILD_DIR does not hold (etc/ and the kept settings
    file, which the install makes, aside); a path with * or ? in it
    (`ui/lang/*.json`, `lang/*.json` inside a folder of that name) that
    matches nothing the repository or the package holds, or, outside
    them (`/etc/rc*.d`), that no code names as it stands;
  - a word of a list of choices (`start|stop|status`, `server up|down`)
    that no code takes: a quoted string, or a shell case's pattern;
  - a function of the project's naming style (`Run_Web_Step`) that no
    source file holds;
  - a setting (ORVANE_*, ONDREL_*, NAS_*, QEMU_*) that no code reads;
  - a default for a setting, in the forms "`NAME`, default VALUE",
    "`NAME` (default VALUE)" or "`VALUE` (`NAME`)", that differs from the
    code's: a CMake cache default (`NAME` or `NAME_DEFAULT`), a compiled-in
    default (`Setting_Or("NAME", "VALUE")`, `Absolute_Path_Setting(...)`) or
    a shell default (`${NAME:-VALUE}`).
It also fails when one setting has two different defaults in the code.

Before the documents it runs the same reading over a document with one
planted claim of each kind, and fails unless every one is found, so that a
reading that finds nothing cannot pass.
"""
import fnmatch
import os
import re
import subprocess
import sys
import tempfile

SKIP_DIRS = {".git", "build", "node_modules", "__pycache__"}
CODE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".in", ".sh", ".cmake", ".txt", ".py", ".js", ".json",
                 ".conf", ".default", ".html", ".css")
# A bare name with one of these endings claims to be a file of the repository.
SOURCE_SUFFIXES = (".cpp", ".h", ".c", ".sh", ".sh.in", ".in", ".cmake", ".py", ".js", ".md", ".css",
                   ".html")
SETTING = re.compile(r"\b(?:ORVANE|ONDREL|NAS|QEMU)_[A-Z0-9_]*[A-Z0-9]\b")
STYLE_NAME = re.compile(r"^[A-Z][a-z0-9]*(?:_[A-Za-z0-9]+)+$")
ELLIPSIS = "\u2026"


def Walk(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("build"))
        for name in sorted(files):
            yield os.path.relpath(os.path.join(folder, name), root)


def Documents(root):
    docs = []
    for path in Walk(root):
        if path == "README.md" or os.path.basename(path) == "README.md" or (
                os.path.dirname(path) == "docs" and path.endswith(".md")):
            docs.append(path)
    return docs


def Uncommented(path, text):
    """The text of a code file without its comment lines, so that a name
    only a comment mentions counts as not read."""
    lines = []
    for line in text.split("\n"):
        stripped = line.strip()
        if stripped.startswith(("//", "*", "/*")):
            continue
        if stripped.startswith("#") and not stripped.startswith(("#include", "#define", "#if", "#!")):
            continue
        lines.append(line)
    return "\n".join(lines)


class Code:
    def __init__(self, root, skip):
        self.root = root
        self.files = set()
        self.basenames = set()
        self.folders = set()
        self.text = {}
        for path in Walk(root):
            self.files.add(path)
            self.basenames.add(os.path.basename(path))
            parent = os.path.dirname(path)
            while parent:
                self.folders.add(parent)
                parent = os.path.dirname(parent)
            if path in skip or path.endswith(".md") or not path.endswith(CODE_SUFFIXES) and \
                    os.path.basename(path) not in ("run", "CMakeLists.txt"):
                continue
            try:
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    self.text[path] = Uncommented(path, f.read())
            except (UnicodeDecodeError, OSError):
                pass
        self.words = set()
        # The words that the code takes: quoted strings, and the patterns
        # of a shell case ("start | stop)").
        self.literals = set()
        for path, text in self.text.items():
            self.words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", text))
            self.literals.update(re.findall(r"[\"'](-{0,2}[a-z][a-z0-9_-]*)[\"']", text))
            if path.endswith((".sh", ".in")):
                for m in re.finditer(r"^\s*\(?([-a-z0-9_ |*]+)\)", text, re.M):
                    self.literals.update(w.strip() for w in m.group(1).split("|"))
        self.defaults = self.Read_Defaults()

    def Read_Defaults(self):
        cache = {}
        for path, text in self.text.items():
            if not (path.endswith(".cmake") or os.path.basename(path) == "CMakeLists.txt"):
                continue
            for name, value in re.findall(r'set\(\s*([A-Z][A-Z0-9_]*)\s+"([^"]*)"\s+CACHE\b', text):
                cache.setdefault(name, value)
            for name, value in re.findall(r'set\(\s*([A-Z][A-Z0-9_]*)\s+([^\s"$)]+)\s+CACHE\b', text):
                cache.setdefault(name, value)
            for name, value in re.findall(r'option\(\s*([A-Z][A-Z0-9_]*)\s+"[^"]*"\s+(ON|OFF)\s*\)', text):
                cache.setdefault(name, value)

        def Expand(value, depth=0):
            return re.sub(r"\$\{([A-Z][A-Z0-9_]*)\}",
                          lambda m: Expand(cache.get(m.group(1), m.group(0)), depth + 1) if depth < 8 else m.group(0),
                          value)

        found = {}

        def Add(name, value, where):
            found.setdefault(name, {}).setdefault(value, where)

        for name, value in cache.items():
            value = Expand(value)
            if "${" in value:
                continue
            setting = name[:-len("_DEFAULT")] if name.endswith("_DEFAULT") else name
            Add(setting, value, "CMake cache " + name)
        for path, text in self.text.items():
            if path.endswith((".cpp", ".c", ".h")):
                for name, value in re.findall(
                        r'(?:Setting_Or|Absolute_Path_Setting)\(\s*"([A-Z][A-Z0-9_]*)"\s*,\s*("[^"]*"|[A-Z][A-Z0-9_]*)',
                        text):
                    if value.startswith('"'):
                        Add(name, value[1:-1], path)
                    elif value in cache:
                        Add(name, Expand(cache[value]), path)
            if path.endswith((".sh", ".in")) or "/" not in path and not os.path.splitext(path)[1]:
                for name, value in re.findall(r"\$\{([A-Z][A-Z0-9_]*):?-([^}$\"'\s]*)\}", text):
                    if SETTING.fullmatch(name) and value:
                        Add(name, value, path)
        return found

    def Reads(self, name):
        return name in self.words


def Package_Files(build):
    """The files that the package installs, from the build's install rules."""
    files = set()
    if not build:
        return None
    with tempfile.TemporaryDirectory() as stage:
        run = subprocess.run([os.environ.get("CMAKE", "cmake"), "--install", build, "--component", "app", "--prefix", stage],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if run.returncode != 0:
            sys.exit("documents_test: cmake --install " + build + " failed: " + run.stderr)
        for path in Walk(stage):
            files.add(path)
            parent = os.path.dirname(path)
            while parent:
                files.add(parent)
                parent = os.path.dirname(parent)
    # What the package holds beside its installed files: the manifest that
    # the archive adds, and what start makes.
    files.update({"INFO", "etc"})
    return files


def Paragraphs(text):
    """The document's paragraphs and table rows, each on one line, code
    blocks left out."""
    out, current, fenced = [], [], False
    for line in text.split("\n"):
        if line.startswith("```"):
            fenced = not fenced
            continue
        if fenced or line.startswith("    "):
            continue
        if not line.strip() or line.startswith("|") or line.startswith("#"):
            if current:
                out.append(" ".join(current))
                current = []
            if line.startswith(("|", "#")):
                out.append(line)
            continue
        if re.match(r"\s*(?:[-*]|\d+\.)\s", line) and current:
            out.append(" ".join(current))
            current = []
        current.append(line.strip())
    if current:
        out.append(" ".join(current))
    return out


def Clean(token):
    token = token.strip()
    token = re.sub(r"\s.*$", "", token)  # `admin/main.cpp --flag` names admin/main.cpp
    token = token.rstrip(".,;:)")
    token = re.sub(r"\(.*$", "", token)
    return token


def Path_Claims(paragraph):
    """The code spans and link targets of a paragraph, each cleaned, and
    then every further word of a code span that holds several (a command's
    arguments), except one that begins with the ellipsis: inside a quoted
    line that elides a path, not the package's folder."""
    spans = re.findall(r"`([^`]+)`", paragraph)
    tokens = spans + [t for t in re.findall(r"\]\(([^)#\s]+)", paragraph) if "://" not in t and not t.startswith("mailto:")]
    for span in spans:
        tokens += [w for w in span.split()[1:] if not w.startswith(ELLIPSIS)]
    return [Clean(t) for t in tokens]


def Placeholder_Match(path, code):
    """Whether a path with placeholders (ARCH, NAME: a capital word) names
    files that the repository holds: `cmake/ARCH-toolchain.cmake`."""
    if not re.search(r"[A-Z]{3,}", path):
        return False
    pattern = "/".join(re.sub(r"[A-Z][A-Z_]{2,}", "[^/]+", re.escape(part).replace("\\-", "-"))
                       if re.search(r"[A-Z][A-Z_]{2,}", part) else re.escape(part) for part in path.split("/"))
    rx = re.compile(pattern + "$")
    return any(rx.match(p) for p in code.files | code.folders)


def Glob_Match(pattern, paths, anchored=True):
    """Whether a path of paths matches pattern part by part (a * never
    crosses a /); not anchored, its last parts do."""
    parts = pattern.rstrip("/").split("/")
    for path in paths:
        names = path.split("/")
        if len(names) < len(parts) or anchored and len(names) != len(parts):
            continue
        if all(fnmatch.fnmatchcase(name, part) for name, part in zip(names[-len(parts):], parts)):
            return True
    return False


def Check_Glob(token, doc_dir, code, package):
    """A problem with a path that holds * or ?, or None."""
    if token.startswith(ELLIPSIS):
        rest = token[len(ELLIPSIS):].lstrip("/")
        if package is None or not rest or Glob_Match(rest, package):
            return None
        return "names the package path " + token + ", which matches nothing the package holds"
    if token.startswith("/"):
        if any(token in text for text in code.text.values()):
            return None
        return "names the path " + token + ", which no code names"
    first = token.split("/")[0]
    top = {p.split("/")[0] for p in code.files}
    if first in top:
        paths, anchored = code.files | code.folders, True
    elif doc_dir and os.path.join(doc_dir, first) in code.folders:
        paths, anchored, token = code.files | code.folders, True, os.path.join(doc_dir, token)
    elif first in {os.path.basename(f) for f in code.folders}:
        paths, anchored = code.files | code.folders, False
    else:
        return None  # no path (a test's name: ServedBy.*/lighttpd)
    if Glob_Match(token, paths, anchored):
        return None
    return "names the path " + token + ", which matches nothing the repository holds"


def Check_Path(token, doc_dir, code, package):
    """A problem with a path token, or None when it names nothing of the
    repository or the package."""
    if token and "/" in token and any(c in token for c in "*?") and not any(c in token for c in "<>$%=|{}\\\"'"):
        return Check_Glob(token, doc_dir, code, package)
    if not token or any(c in token for c in "*?<>$%=|{}\\\"'") or token.startswith(("-", "~", "http")):
        return None
    if token.startswith(ELLIPSIS):
        rest = token[len(ELLIPSIS):].lstrip("/")
        if not rest or package is None or rest.split("/")[0] in ("etc",) or rest.startswith("."):
            return None
        name = rest.rstrip("/")
        # The install's own files that root's program makes in the package.
        made = {"conf/" + n for n in re.findall(r'kKeptSettingsName = "([^"]+)"', code.text.get("admin/kept_settings.h", ""))}
        return None if name in package or name in made else "names the package path " + token + ", which the package does not hold"
    if token.startswith("/"):
        return None
    name = token.rstrip("/")
    if name.startswith("./"):
        name = name[2:]
    if "/" in name:
        first = name.split("/")[0]
        candidates = []
        if doc_dir and (first in code.folders and first.startswith(doc_dir + "/") or
                        os.path.join(doc_dir, first) in code.files | code.folders):
            candidates.append(os.path.normpath(os.path.join(doc_dir, name)))
        top = {p.split("/")[0] for p in code.files}
        if first in top or first == "..":
            candidates.append(os.path.normpath(os.path.join(doc_dir, name)) if first == ".." else name)
        if not candidates:
            return None
        for candidate in candidates:
            if candidate in code.files or candidate in code.folders or Placeholder_Match(candidate, code):
                return None
            # What the build or install-deps makes (build/, node_modules/) is no claim about the sources.
            if any(part in SKIP_DIRS or part.startswith("build") for part in candidate.split("/")):
                return None
        if package is not None and name in package:
            return None
        return "names the path " + token + ", which the repository does not hold"
    if name.endswith(SOURCE_SUFFIXES) and re.fullmatch(r"[A-Za-z0-9_.+-]+", name):
        if name in code.basenames or (package is not None and name in {os.path.basename(p) for p in package}):
            return None
        return "names the file " + token + ", which the repository does not hold"
    return None


def Choice_Claims(paragraph):
    """(word, span) for each word of a code span that gives choices
    (`start|stop`, `server up|down`, the table's `start\\|stop`): its
    lower-case words and options, each a claim that the code takes it."""
    claims = []
    for span in re.findall(r"`([^`]+)`", paragraph):
        span = span.replace("\\|", "|")
        if not re.search(r"[^\s|]\|[^\s|]", span):
            continue
        for word in span.split():
            if "/" in word:
                continue
            for choice in word.split("|"):
                choice = choice.strip("[]")
                if re.fullmatch(r"-{0,2}[a-z][a-z0-9_-]*", choice):
                    claims.append((choice, span))
    return claims


def Default_Claims(paragraph):
    """(setting, value) for each default that the paragraph states."""
    claims = []
    # A value: quoted, or a bare number or absolute path.
    value = r"(?:`([^`]+)`|([0-9/][^\s,;)`]*))"
    for m in re.finditer(r"`(" + SETTING.pattern + r")`[^`.;|]{0,40}?\bdefault(?:s to|:| is)?\s+" + value, paragraph):
        claims.append((m.group(1), (m.group(2) or m.group(3)).rstrip(".")))
    # `VALUE` (`NAME`): a value that is a path, a number or a lower-case name,
    # not a file of the repository that holds NAME.
    for m in re.finditer(r"`([/0-9a-z][^`]*)` \(`(" + SETTING.pattern + r")`\)", paragraph):
        if not re.search(r"\.(txt|cpp|h|sh|cmake|in)$", m.group(1)):
            claims.append((m.group(2), m.group(1)))
    return claims


def Table_Default_Claims(text):
    """(setting, value) for each row of a table with a "default" column:
    the setting is the row's first cell, the value the default's."""
    claims = []
    lines = text.split("\n") + [""]
    separator = re.compile(r"\|[-| :]+\|$")
    column = None
    for line, following in zip(lines, lines[1:]):
        if not line.startswith("|"):
            column = None
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if separator.match(following):
            column = next((i for i, c in enumerate(cells) if c.lower().startswith("default")), None)
            continue
        if column is None or separator.match(line) or column >= len(cells):
            continue
        name = re.fullmatch(r"`(" + SETTING.pattern + r")`", cells[0])
        value = re.match(r"`([^`]+)`|([0-9/][^\s,;)]*)", cells[column])
        if name and value:
            claims.append((name.group(1), value.group(1) or value.group(2)))
    return claims


def Same_Value(claimed, code_value):
    claimed = claimed.rstrip(".")
    return claimed == code_value or re.sub(r"\s*(s|seconds?)$", "", claimed) == code_value


def Check_Documents(docs, code, package):
    """docs: (path, text) pairs. Returns the problems, one line each, and
    how many claims of each kind were read."""
    problems, counts = [], {"path": 0, "setting": 0, "default": 0, "choice": 0}
    for path, text in docs:
        doc_dir = os.path.dirname(path)
        for paragraph in Paragraphs(text):
            for token in Path_Claims(paragraph):
                if STYLE_NAME.match(token):
                    counts["path"] += 1
                    if not code.Reads(token):
                        problems.append(path + ": names " + token + ", which no source file holds")
                    continue
                problem = Check_Path(token, doc_dir, code, package)
                counts["path"] += 1
                if problem:
                    problems.append(path + ": " + problem)
            for word, span in Choice_Claims(paragraph):
                counts["choice"] += 1
                if word not in code.literals:
                    problems.append(path + ": names " + word + " among the choices of `" + span + "`, which no code takes")
            for name in sorted(set(SETTING.findall(paragraph))):
                counts["setting"] += 1
                if not code.Reads(name):
                    problems.append(path + ": names the setting " + name + ", which no code reads")
        for name, value in [c for p in Paragraphs(text) for c in Default_Claims(p)] + Table_Default_Claims(text):
            counts["default"] += 1
            known = code.defaults.get(name)
            if not known:
                problems.append(path + ": gives " + value + " as the default of " + name +
                                ", which has no default in the code")
            elif not any(Same_Value(value, v) for v in known):
                problems.append(path + ": gives " + value + " as the default of " + name + ", the code's is " +
                                " or ".join(v + " (" + w + ")" for v, w in known.items()))
    return problems, counts


def Section_Rows(text, heading):
    """The table rows of the section under the heading `## HEADING`."""
    rows, inside = [], False
    lines = text.split("\n") + [""]
    separator = re.compile(r"\|[-| :]+\|$")
    for line, following in zip(lines, lines[1:]):
        if line.startswith("#"):
            inside = line.lstrip("#").strip() == heading
        elif inside and line.startswith("|") and not separator.match(line) and not separator.match(following):
            rows.append([cell.strip() for cell in line.strip("|").split("|")])
    return rows


def Compare_Whole_List(problems, found, listed, none_found, lacks, names):
    """A list that a document gives whole, against what the code has:
    none_found when the code has none, lacks(NAME) for each that the list
    lacks, names(NAME) for each that it names and the code has not."""
    if not found:
        problems.append(none_found)
    problems.extend(lacks(name) for name in sorted(found - listed))
    problems.extend(names(name) for name in sorted(listed - found))


def Check_Lists(docs, root, code):
    """The lists that a document gives whole: the packages that
    scripts/install-deps.sh installs (the README's dependency table), the
    settings that root's program reads (the administration page's table),
    the fuzz harnesses (the testing page's table), and the files of
    admin/, scripts/ and bench/ (their READMEs)."""
    problems = []
    texts = dict(docs)
    script = code.text.get("scripts/install-deps.sh", "")
    installed = set()
    for group in re.findall(r"packages\+?=\(([^)]*)\)", script):
        installed.update(group.split())
    named = set()
    for row in Section_Rows(texts.get("README.md", ""), "Dependencies"):
        named.update(t for t in re.findall(r"`([^`]+)`", " ".join(row[1:])) if "/" not in t)
    Compare_Whole_List(
        problems, installed, named, "scripts/install-deps.sh: no packages=(...) list was found",
        lambda name: "README.md: the dependency table lacks " + name + ", which scripts/install-deps.sh installs",
        lambda name: "README.md: the dependency table names " + name + ", which scripts/install-deps.sh does not install")
    # Root's settings: what admin/settings.cpp reads, the administration
    # page's table of the init script's settings.
    read = set(re.findall(r'(?:Setting_Or|getenv)\("([A-Z][A-Z0-9_]*)"', code.text.get("admin/settings.cpp", "")))
    tabled = {m.group(1) for row in Section_Rows(texts.get("docs/administration.md", ""), "The init script")
              for m in [re.fullmatch(r"`([A-Z][A-Z0-9_]*)`", row[0])] if m}
    Compare_Whole_List(
        problems, read, tabled, "admin/settings.cpp: no setting read was found",
        lambda name: "docs/administration.md: the init script's settings lack " + name + ", which admin/settings.cpp reads",
        lambda name: ("docs/administration.md: the init script's settings name " + name +
                      ", which admin/settings.cpp does not read"))
    # The maps of the parts: every source file of root's program in its
    # README, every script and every benchmark part in theirs.
    maps = (("admin/README.md", "admin/", ("", "check/", "upgrade/"), (".cpp",)),
            ("scripts/README.md", "scripts/", ("",), (".sh",)),
            ("bench/README.md", "bench/", ("",), (".sh", ".py", ".lua", ".cpp")))
    for readme, folder, subfolders, endings in maps:
        text = texts.get(readme, "")
        named = set(re.findall(r"`([^`\s]+)", text))
        for path in sorted(code.files):
            if not path.startswith(folder) or not path.endswith(endings):
                continue
            rest = path[len(folder):]
            if (os.path.dirname(rest) + "/" if os.path.dirname(rest) else "") not in subfolders:
                continue
            if rest not in named and os.path.basename(rest) not in named:
                problems.append(readme + ": names no " + rest + ", which " + folder + " holds")
    harnesses = {os.path.basename(p)[:-len("_fuzz.cpp")] for p in code.files
                 if p.startswith("fuzz/") and p.endswith("_fuzz.cpp")}
    listed = {re.sub(r"`", "", row[0]) for row in Section_Rows(texts.get("docs/testing.md", ""), "Fuzzing")}
    Compare_Whole_List(
        problems, harnesses, listed, "fuzz/: no harness was found",
        lambda name: "docs/testing.md: the harness table lacks " + name + " (fuzz/" + name + "_fuzz.cpp)",
        lambda name: "docs/testing.md: the harness table names " + name + ", which fuzz/ does not hold")
    return problems


def Main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    root = os.path.abspath(sys.argv[1])
    build = sys.argv[2] if len(sys.argv) == 3 else None
    this = os.path.relpath(os.path.abspath(__file__), root)
    code = Code(root, {this})
    package = Package_Files(build)
    failures = []

    # One setting, one default.
    for name, values in sorted(code.defaults.items()):
        if len(values) > 1:
            failures.append("the code gives " + name + " two defaults: " +
                            ", ".join(v + " in " + w for v, w in values.items()))

    # The reading finds a planted claim of each kind.
    wait = next(iter(code.defaults.get("ORVANE_UPGRADE_WAIT", {"": ""})))
    planted = (
        "See `admin/no_such_file.cpp` and [x](no-such-page.md), `gone_script.sh`,\n"
        "`" + ELLIPSIS + "/conf/no-such-key`, `No_Such_Function`, `ORVANE_NO_SUCH_SETTING`\n"
        "and `ORVANE_UPGRADE_WAIT`, default " + wait + "1; run `scripts/run.sh scripts/no-such.sh`.\n\n"
        "Globs: `ui/lang/*.yaml`, `/etc/no-such*.d`; choices: `" + ELLIPSIS + "/init/orvane.sh start|frobnicate`.\n\n"
        "| the client's home | `/var/lib/no-such-home` (`ONDREL_HOME`) |\n\n"
        "| setting | default |\n|---|---|\n| `ONDREL_PROGRAM` | `/no/such/program` |\n\n"
        "Right: `admin/main.cpp`, `ORVANE_UPGRADE_WAIT` (default " + wait + "), `ui/lang/*.json`, `lang/*.json`,\n"
        "`/etc/rc*.d`, `ServedBy.*/lighttpd`, `stop\\|restart [--purge]`.\n")
    found, _ = Check_Documents([("docs/planted.md", planted)], code, package)
    expected = ["admin/no_such_file.cpp", "scripts/no-such.sh", "no-such-page.md", "gone_script.sh", "No_Such_Function",
                "ORVANE_NO_SUCH_SETTING", wait + "1 as the default of ORVANE_UPGRADE_WAIT",
                "/var/lib/no-such-home as the default of ONDREL_HOME", "/no/such/program as the default of ONDREL_PROGRAM",
                "ui/lang/*.yaml", "/etc/no-such*.d", "frobnicate among the choices"]
    if package is not None:
        expected.append(ELLIPSIS + "/conf/no-such-key")
    for what in expected:
        if not any(what in line for line in found):
            failures.append("the reading misses a planted claim: " + what)
    if len(found) != len(expected):
        failures.append("the reading of the planted document found " + str(len(found)) + " problems, not " +
                        str(len(expected)) + ":\n  " + "\n  ".join(found))

    docs = []
    for path in Documents(root):
        with open(os.path.join(root, path), encoding="utf-8") as f:
            docs.append((path, f.read()))
    problems, counts = Check_Documents(docs, code, package)
    failures += problems + Check_Lists(docs, root, code)
    for kind, n in counts.items():
        if n == 0:
            failures.append("the documents were read for no " + kind + " claim at all")
    for line in failures:
        print(line)
    print("documents_test: %d documents, %d path and name claims, %d choices, %d settings, %d defaults; %d problems" %
          (len(docs), counts["path"], counts["choice"], counts["setting"], counts["default"], len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(Main())
