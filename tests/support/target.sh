# Reading and listing the build's own files, whatever their architecture,
# for the package tests (sourced). CTest sets ORVANE_ARCH and ORVANE_OBJDUMP
# (the target's objdump), and for a foreign architecture ORVANE_QEMU and
# ORVANE_TARGET_RUNTIME (the prefix of Debian 11's C library and C++ runtime).

# target_objdump ARG...: the target's objdump.
target_objdump() { "${ORVANE_OBJDUMP:-objdump}" "$@"; }

# target_interpreter FILE: the loader that FILE names.
target_interpreter() { readelf -lW "$1" | sed -n 's/.*Requesting program interpreter: \(.*\)\]$/\1/p'; }

# target_ldd FILE [ROOT]: what FILE loads, as ldd lists it. The host's ldd
# cannot list a foreign program: the target's own loader, from ROOT when
# given (a userland with that architecture's C library, where FILE lies) or else from the
# runtime prefix, lists it under qemu, as ldd has it do (a library that is
# not found is listed as such). In ROOT, run_in_root (the caller's) runs it.
target_ldd() {
  local file=$1 root=${2:-}
  if [ -z "${ORVANE_TARGET_RUNTIME:-}" ]; then
    if [ -n "$root" ]; then run_in_root ldd "$file"; else ldd "$file"; fi
  elif [ -n "$root" ]; then
    run_in_root LD_TRACE_LOADED_OBJECTS=1 "$(target_interpreter "$root$file")" "$file"
  else
    LD_TRACE_LOADED_OBJECTS=1 "$ORVANE_QEMU" -L "$ORVANE_TARGET_RUNTIME" "$ORVANE_TARGET_RUNTIME$(target_interpreter "$file")" "$file"
  fi
}

# target_bind_now FILE [ROOT [LOADER]]: as target_ldd, with every symbol of
# FILE and of what it loads resolved at once (LD_BIND_NOW, as ldd -r does),
# so that the loader names each symbol or version that the C library
# lacks. LOADER, the loader's path, is for a library, which names none.
target_bind_now() {
  local file=$1 root=${2:-} loader=${3:-}
  if [ -z "${ORVANE_TARGET_RUNTIME:-}" ]; then
    if [ -n "$root" ]; then run_in_root ldd -r "$file"; else ldd -r "$file"; fi
  elif [ -n "$root" ]; then
    run_in_root LD_TRACE_LOADED_OBJECTS=1 LD_WARN=yes LD_BIND_NOW=1 "${loader:-$(target_interpreter "$root$file")}" "$file"
  else
    LD_TRACE_LOADED_OBJECTS=1 LD_WARN=yes LD_BIND_NOW=1 "$ORVANE_QEMU" -L "$ORVANE_TARGET_RUNTIME" \
      "$ORVANE_TARGET_RUNTIME${loader:-$(target_interpreter "$file")}" "$file"
  fi
}
