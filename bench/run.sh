#!/usr/bin/env bash
# Benchmarks of the shipped 32-bit orvane and orvaneservice, with figures
# printed as tables:
#   1. start-up cost: every action (the 8-second unbindings aside) and the
#      service start, against three floor programs built here (a static C
#      line printer, a dynamic one, and a C++ JSON printer linked like
#      orvane) and a Python CGI, all in ONE hyperfine invocation, in
#      interleaved blocks, inside one private mount namespace for the
#      settings folder; medians, and ratios to the same-link and static
#      floors paired block by block, with the floor timed twice as a
#      control of the run's own error, and each target checked;
#   2. POST bodies of 1, 16 and 64 KiB (in the same invocation);
#   3. peak RSS of each command;
#   4. requests per second under lighttpd (wrk, concurrency 1, 8 and 32,
#      every reply checked) for a hello CGI linked like the floor and for
#      orvane's get_information;
#   5. settings files of 10, 1,000 and 10,000 lines, read and rewritten.
# The programs are measured as they ship (installed, no run path), with the
# platform libraries on the library path, and the same-link floor is built
# with orvane's very link line. Every command runs through a tiny static
# launcher that sets its CGI environment; its own cost is measured and
# taken off the medians.
#   bench/run.sh [BLOCKS [RUNS_PER_BLOCK]]      (default 100 blocks of 5 runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
blocks=${1:-100}
runs=${2:-5}
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null
b=$root/build/i386
work=$(mktemp -d)
chmod 755 "$work"
lighttpd_pid=
cleanup() {
  [ -n "$lighttpd_pid" ] && kill "$lighttpd_pid" 2>/dev/null && wait "$lighttpd_pid" 2>/dev/null
  "$b/service/orvaneservice" stop
  rm -rf "$work"
}
trap cleanup EXIT

echo "bench: building the floor programs (i386)" >&2
gcc -m32 -O2 -static bench/floor/static_line.c -o "$work/static_line"
gcc -m32 -O2 -static bench/floor/cgi_env.c -o "$work/cgi_env"
gcc -m32 -O2 bench/floor/dynamic_line.c -o "$work/dynamic_line"
# The programs as they ship (installed: no run path), and the same-link
# floor, built by CMake with orvane's link line (bench/CMakeLists.txt). All
# find the platform libraries on the library path, as on a NAS.
DESTDIR=$work/pkg cmake --install "$b" --component app >/dev/null
pkg=$work/pkg/usr/local/Stallway/orvane
cp "$b/bench/same_link_floor" "$work/same_link"
[ "$(readelf -d "$work/same_link" | grep -E 'NEEDED|RUNPATH')" = "$(readelf -d "$pkg/web/cgi-bin/orvane" | grep -E 'NEEDED|RUNPATH')" ] ||
  { echo "bench: the floor is not linked like orvane" >&2; exit 1; }
export LD_LIBRARY_PATH=$b/platform/cgi:$b/platform/settings:$b/platform/client

export NAS_SESSION_STORE=$work/sessions ONDREL_HOME=$work/client ONDREL_PROGRAM=$b/platform/client/ondreld
mkdir "$work/settings"
cp packaging/orvane.conf.default "$work/settings/orvane.conf"
sid=$("$b/platform/cgi/nas-session" create --user bench)
"$b/service/orvaneservice" start
orvane=$pkg/web/cgi-bin/orvane
run="$work/cgi_env GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET"
for size in 1 16 64; do
  body="sid=$sid&act=executing_step&pad="
  { printf '%s' "$body"; head -c $((size * 1024 - ${#body})) /dev/zero | tr '\0' x; } >"$work/body-$size"
done
post() {
  echo "$work/cgi_env --stdin $work/body-$1 GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=POST" \
       "CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=$(stat -c %s "$work/body-$1") -- $orvane"
}

names=(
  "static C line (no launcher)"
  "static C line"
  "dynamic C line"
  "same-link C++ floor"
  "same-link C++ floor (control)"
  "Python CGI"
  "no session"
  "no act"
  "unknown act"
  "executing_step"
  "get_information"
  "orvaneservice start (running)"
  "POST 1 KiB"
  "POST 16 KiB"
  "POST 64 KiB"
)
commands=(
  "$work/static_line"
  "$run -- $work/static_line"
  "$run -- $work/dynamic_line"
  "$run -- $work/same_link"
  "$run -- $work/same_link"
  "$run -- $root/bench/hello.py"
  "$run QUERY_STRING=act=get_information -- $orvane"
  "$run QUERY_STRING=sid=$sid -- $orvane"
  "$run QUERY_STRING=sid=$sid&act=none -- $orvane"
  "$run QUERY_STRING=sid=$sid&act=executing_step -- $orvane"
  "$run QUERY_STRING=sid=$sid&act=get_information -- $orvane"
  "$work/cgi_env -- $pkg/bin/orvaneservice start"
  "$(post 1)"
  "$(post 16)"
  "$(post 64)"
)
# Each command must answer as it should before it is timed.
for i in "${!commands[@]}"; do
  out=$($b/tests/with-settings-dir "$work/settings" ${commands[$i]} 2>&1 || true)
  case "${names[$i]}" in
    "no session") [[ $out == *'"error_code": 5000 }'* ]] ;;
    "no act") [[ $out == *'"error_code": 5301,'* ]] ;;
    "unknown act") [[ $out == *'"error_code": 3202,'* ]] ;;
    executing_step | POST*) [[ $out == *'"executing_step": "initializing"'* ]] ;;
    get_information) [[ $out == *'"success": true, "register_status"'* ]] ;;
    orvaneservice*) [ -z "$out" ] ;;
    *) [[ $out == *'{ "success": true }'* ]] ;;
  esac || { echo "bench: ${names[$i]} answered: $out" >&2; exit 1; }
done

echo "bench: timing ${#commands[@]} commands, $blocks interleaved blocks of $runs runs each" >&2
args=()
for block in $(seq "$blocks"); do
  for i in "${!commands[@]}"; do args+=(-n "${names[$i]}#$block" "${commands[$i]}"); done
done
"$b/tests/with-settings-dir" "$work/settings" /usr/bin/hyperfine -N --style none --warmup 1 --runs "$runs" \
  --export-json "$work/times.json" "${args[@]}" >/dev/null 2>"$work/hyperfine.log"

echo "bench: peak RSS" >&2
for i in "${!commands[@]}"; do
  rss=$("$b/tests/with-settings-dir" "$work/settings" /usr/bin/time -f '%M' ${commands[$i]} 2>&1 >/dev/null | tail -1)
  echo "${names[$i]}	$rss"
done >"$work/rss.tsv"

echo "bench: instructions (callgrind)" >&2
for i in "${!commands[@]}"; do
  case "${names[$i]}" in "same-link C++ floor" | "no session" | "unknown act" | executing_step | get_information | orvaneservice*) ;; *) continue ;; esac
  # The launcher execs the program, so callgrind runs the program itself.
  read -r -a argv <<<"${commands[$i]}"
  for ((k = 1; k < ${#argv[@]}; k++)); do [ "${argv[$k]}" = -- ] && break; done
  env_args=("${argv[@]:1:k-1}")
  count=$("$b/tests/with-settings-dir" "$work/settings" /usr/bin/env "${env_args[@]}" \
          valgrind --tool=callgrind --callgrind-out-file=/dev/null "${argv[@]:k+1}" 2>&1 >/dev/null |
          sed -n 's/.*Collected : //p')
  echo "${names[$i]}	$count"
done >"$work/instructions.tsv"

echo "bench: requests per second under lighttpd" >&2
port=18180
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
mkdir -p "$work/www/cgi-bin"
ln -s "$work/same_link" "$work/www/cgi-bin/hello"
ln -s "$orvane" "$work/www/cgi-bin/orvane"
cat >"$work/lighttpd.conf" <<CONF
server.modules = ("mod_cgi", "mod_setenv")
server.bind = "127.0.0.1"
server.port = $port
server.document-root = "$work/www"
server.errorlog = "$work/lighttpd-error.log"
server.max-connections = 256
\$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = ("" => "") }
setenv.add-environment = ("NAS_SESSION_STORE" => "$NAS_SESSION_STORE", "ONDREL_HOME" => "$ONDREL_HOME",
                          "ONDREL_PROGRAM" => "$ONDREL_PROGRAM", "LD_LIBRARY_PATH" => "$LD_LIBRARY_PATH")
CONF
"$b/tests/with-settings-dir" "$work/settings" /usr/sbin/lighttpd -D -f "$work/lighttpd.conf" &
lighttpd_pid=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
info_body="sid=$sid&act=get_information"
info_reply=$(curl -s --data "$info_body" "http://127.0.0.1:$port/cgi-bin/orvane")
for target in hello orvane; do
  for c in 1 8 32; do
    threads=$((c < 4 ? c : 4))
    if [ "$target" = hello ]; then
      result=$(WRK_EXPECT='{ "success": true }'$'\n' wrk -t"$threads" -c"$c" -d5s --timeout 5s \
               -s bench/check_reply.lua "http://127.0.0.1:$port/cgi-bin/hello")
    else
      result=$(WRK_EXPECT="$info_reply"$'\n' WRK_BODY="$info_body" wrk -t"$threads" -c"$c" -d5s --timeout 5s \
               -s bench/check_reply.lua "http://127.0.0.1:$port/cgi-bin/orvane")
    fi
    rps=$(sed -n 's/^Requests\/sec: *//p' <<<"$result")
    checked=$(grep '^checked' <<<"$result")
    echo "$target	$c	$rps	$checked"
  done
done >"$work/wrk.tsv"

echo "bench: settings files" >&2
"$b/bench/conf_scale" 10 1000 10000 >"$work/conf.txt"

python3 - "$work" <<'PY'
import json, statistics, sys
work = sys.argv[1]
blocks = {}  # command -> block -> run times (s)
for result in json.load(open(work + "/times.json"))["results"]:
    name, block = result["command"].rsplit("#", 1)
    blocks.setdefault(name, {})[block] = result["times"]
times = {name: [t for runs in by_block.values() for t in runs] for name, by_block in blocks.items()}
median = {name: statistics.median(t) * 1000 for name, t in times.items()}
launcher = median["static C line"] - median["static C line (no launcher)"]
def less_launcher(name, ms):
    return ms - (0 if name.endswith("(no launcher)") else launcher)
net = {name: less_launcher(name, m) for name, m in median.items()}
# Ratios are paired: each block ran every command within a fraction of a
# second, so a block's ratio is free of the machine's drift from block to
# block. The table gives their median and quartiles.
def paired(name, base):
    ratios = [less_launcher(name, statistics.median(runs) * 1000) /
              less_launcher(base, statistics.median(blocks[base][block]) * 1000)
              for block, runs in blocks[name].items()]
    quartiles = statistics.quantiles(ratios, n=4)
    return statistics.median(ratios), quartiles[0], quartiles[2]
floor_name, static_name = "same-link C++ floor", "static C line (no launcher)"
rss = dict(line.rstrip("\n").split("\t") for line in open(work + "/rss.tsv"))
print("Start-up cost: medians of %d runs each (%d blocks), in ms, less the launcher's %.3f ms" %
      (len(times[floor_name]), len(blocks[floor_name]), launcher))
print("× floor and × static: median of the blocks' ratios (quartiles)")
print("%-32s %9s %18s %9s %9s %8s" % ("command", "median", "× floor", "× static", "RSS KiB", "× floor"))
ratio = {}
for name in median:
    if name == "static C line":
        continue
    ratio[name] = paired(name, floor_name)
    print("%-32s %9.3f %7.2f (%.2f–%.2f) %9.2f %9s %8.2f" % (name, net[name], *ratio[name],
          paired(name, static_name)[0], rss[name], int(rss[name]) / int(rss[floor_name])))
print()
# The control is the floor itself, timed as a command of its own: how far
# its ratio is from 1 is how far this run can be trusted.
control = ratio["same-link C++ floor (control)"][0]
print("Targets (× floor; the floor against itself gave %.3f in this run)" % control)
for label, names, limit in (("error replies", ["no session", "no act", "unknown act"], 1.05),
                            ("executing_step", ["executing_step"], 1.10),
                            ("get_information", ["get_information"], 1.15),
                            ("orvaneservice start", ["orvaneservice start (running)"], 1.0)):
    worst = max(ratio[name][0] for name in names)
    print("%-22s ≤ %.2f: %.3f %s" % (label, limit, worst, "met" if worst <= limit else "missed"))
print()
print("Instructions (callgrind: the same count on every run, whatever the machine does)")
instructions = dict(line.rstrip("\n").split("\t") for line in open(work + "/instructions.tsv"))
floor_ir = int(instructions["same-link C++ floor"])
for name, count in instructions.items():
    print("%-32s %12s %9.3f" % (name, "{:,}".format(int(count)), int(count) / floor_ir))
print()
print("Requests per second under lighttpd (wrk, 5 s a run, 127.0.0.1)")
print("%-8s %12s %10s  %s" % ("CGI", "connections", "req/s", "replies"))
for line in open(work + "/wrk.tsv"):
    target, c, rps, checked = line.rstrip("\n").split("\t")
    print("%-8s %12s %10s  %s" % ("hello" if target == "hello" else "orvane", c, rps, checked))
print()
print("Settings files: one setting read, and rewritten (medians)")
print(open(work + "/conf.txt").read(), end="")
PY
