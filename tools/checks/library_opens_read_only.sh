#!/usr/bin/env bash
# The library only reads files: runs a test program (the end-to-end suite)
# under strace, following every process it starts, and fails when a host
# of the library that only looks up opens any file for writing (O_WRONLY,
# O_RDWR, O_CREAT or O_TRUNC) but a device or a named object of the seam,
# or creates the listener mutex. Hosts that only look up: domainctl url,
# host, refresh, update-account, watch and explain, and exports_probe.
# domainctl's writing commands (reg set, publish, encrypt, ..., and batch,
# which may hold them) are the writers and are not judged, nor are the
# test program, which writes its fixtures, and the probes that play the
# suite's own programs (listener_host_probe holds the listener mutex as
# they do).
# To show that it sees what it checks, the run must show lookup hosts
# opening configuration, cache or registry files for reading.
#
# The seam's named events and mutexes are files of its object folder,
# opened relative to the folder's descriptor and read-write as Windows'
# semantics need (a waiter resets an event); they are counted, and only
# the creation of the listener mutex is judged.
#
#   library_opens_read_only.sh LOG_FOLDER PROGRAM [ARGUMENTS...]
#
# Linux only. Needs strace (tools/setup/install-proof-tools.sh).
set -euo pipefail
log_folder=$1
shift
mkdir -p "$log_folder"
trace=$log_folder/strace.log
report=$log_folder/report.txt

command -v strace >/dev/null || { echo "strace is missing (tools/setup/install-proof-tools.sh)" >&2; exit 1; }

# LeakSanitizer cannot run under ptrace; leaks are the sanitizer suite's
# business, not this check's.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

status=0
strace -f --seccomp-bpf -qq -s 256 -o "$trace" \
  -e trace=execve,clone,clone3,fork,vfork,open,openat,creat -e signal=none \
  "$@" >"$log_folder/program.out" 2>&1 || status=$?
if [[ $status -ne 0 ]]; then
  echo "the program under strace failed ($status); its output:" >&2
  tail -n 40 "$log_folder/program.out" >&2
  exit 1
fi

awk '
function writing(flags) { return flags ~ /O_WRONLY|O_RDWR|O_CREAT|O_TRUNC/ }
function judge(pid, path, flags, object, result) {
  if (role[pid] != "lookup") return
  if (object) {
    lookupObjects++
    if (flags ~ /O_CREAT/ && path ~ /^__#_BRQLITE_DOMAIN_CONFIG_MUTEX_KEY_#__/) {
      print "lookup host " program[pid] " creates the mutex " path > "/dev/stderr"
      bad++
    }
    return
  }
  if (writing(flags) && path !~ /^\/dev\//) {
    print "lookup host " program[pid] " opens " path " with " flags > "/dev/stderr"
    bad++
  } else if (path ~ /\.(json|cfg|db|key)$/ && result !~ /^-1/) {
    lookupReads++
  }
}
{
  pid = $1
  line = $0
  sub(/^[0-9]+ +/, "", line)
}
line ~ /^execve\(/ && line ~ /= 0$/ {
  split(line, quoted, "\"")
  name = quoted[2]; sub(/.*\//, "", name)
  program[pid] = name
  role[pid] = ""
  # argv[1] is the fourth quoted piece: execve("path", ["argv0", "argv1", ...
  if (name ~ /^domainctl/ && quoted[6] ~ /^(url|host|refresh|update-account|watch|explain)$/) role[pid] = "lookup"
  if (name ~ /^exports_probe/) role[pid] = "lookup"
  if (role[pid] == "lookup") lookupHosts++
  next
}
line ~ /^(clone|clone3|fork|vfork|<\.\.\. (clone|clone3|fork|vfork) resumed>)/ {
  if (match(line, /= [0-9]+$/)) {
    child = substr(line, RSTART + 2)
    program[child] = program[pid]
    role[child] = role[pid]
  }
  next
}
line ~ /^(open|openat|creat)\(/ {
  split(line, quoted, "\"")
  path = quoted[2]
  flags = (line ~ /^creat\(/) ? "O_CREAT|O_WRONLY|O_TRUNC" : quoted[3]
  # Relative to the descriptor of a folder, a plain name: a named object of
  # the seam; every file path the library reads is opened from AT_FDCWD.
  object = line ~ /^openat\([0-9]+,/ && path !~ /\//
  if (line ~ /<unfinished \.\.\.>$/) {
    pending_path[pid] = path; pending_flags[pid] = flags; pending_object[pid] = object
    next
  }
  result = line; sub(/.*\) = /, "", result)
  judge(pid, path, flags, object, result)
  next
}
line ~ /^<\.\.\. (open|openat|creat) resumed>/ {
  result = line; sub(/.*\) = /, "", result)
  judge(pid, pending_path[pid], pending_flags[pid], pending_object[pid], result)
  next
}
END {
  printf "lookup-only hosts: %d; their reads of configuration, cache and registry files: %d; named objects they opened: %d; opens for writing: %d\n", lookupHosts, lookupReads, lookupObjects, bad
  if (bad > 0) exit 1
  if (lookupHosts == 0 || lookupReads == 0) {
    print "the trace shows no lookup host reading: the check cannot see what it checks" > "/dev/stderr"
    exit 1
  }
}' "$trace" | tee "$report"
