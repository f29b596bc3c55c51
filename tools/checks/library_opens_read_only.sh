#!/usr/bin/env bash
# The library only reads files: runs a test program (the end-to-end suite)
# under strace, following every process it starts, and fails when
#   - any process opens a file for writing (O_WRONLY, O_RDWR, O_CREAT or
#     O_TRUNC) from inside the library (libdomainsvc.so on the call's
#     stack), or
#   - a process that only looks up (domainctl url, host, refresh,
#     update-account, watch or explain, or exports_probe) opens any file
#     but a device for writing.
# domainctl's writing commands (reg set, encrypt, sign, keygen, ... also
# inside a batch) write with the tool's own code, not the library's, and
# so pass. To show that it sees what it checks, the run must also show the
# library opening files for reading, and lookup-only hosts at work.
#
#   library_opens_read_only.sh LOG_FOLDER PROGRAM [ARGUMENTS...]
#
# Linux only. Needs strace with stack traces (-k), as Debian builds it.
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
strace -f -k -qq -s 256 -o "$trace" \
  -e trace=execve,clone,clone3,fork,vfork,open,openat,creat -e signal=none \
  "$@" >"$log_folder/program.out" 2>&1 || status=$?
if [[ $status -ne 0 ]]; then
  echo "the program under strace failed ($status); its output:" >&2
  tail -n 40 "$log_folder/program.out" >&2
  exit 1
fi

awk '
function writing(flags) { return flags ~ /O_WRONLY|O_RDWR|O_CREAT|O_TRUNC/ }
function lookupOnly(pid) { return role[pid] == "lookup" }
function finish(pid,    key) {
  key = open_path[pid]
  if (key == "") return
  if (writing(open_flags[pid])) {
    if (open_stack[pid] ~ /libdomainsvc\.so/) {
      print "library opens " key " with " open_flags[pid] " in " program[pid] > "/dev/stderr"
      bad++
    } else if (lookupOnly(pid) && key !~ /^\/dev\//) {
      print "lookup host " program[pid] " opens " key " with " open_flags[pid] > "/dev/stderr"
      bad++
    }
  } else if (open_stack[pid] ~ /libdomainsvc\.so/ && open_result[pid] !~ /^-1/) {
    libraryReads++
  }
  open_path[pid] = ""
}
/^ > / {
  # A frame of the stack of the call reported last.
  if (current != "") open_stack[current] = open_stack[current] "\n" $0
  next
}
{
  pid = $1
  line = $0
  sub(/^[0-9]+ +/, "", line)
}
{
  if (current != "" && current != pid) finish(current)
  current = ""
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
  finish(pid)
  split(line, quoted, "\"")
  open_path[pid] = quoted[2]
  rest = quoted[3]
  open_flags[pid] = (line ~ /^creat\(/) ? "O_CREAT|O_WRONLY|O_TRUNC" : rest
  open_stack[pid] = ""
  open_result[pid] = ""
  if (line ~ /<unfinished \.\.\.>$/) next
  r = line; sub(/.*\) = /, "", r); open_result[pid] = r
  current = pid
  next
}
line ~ /^<\.\.\. (open|openat|creat) resumed>/ {
  r = line; sub(/.*\) = /, "", r); open_result[pid] = r
  current = pid
  next
}
END {
  if (current != "") finish(current)
  for (p in open_path) finish(p)
  printf "library reads: %d opens; lookup-only hosts: %d; opens for writing by the library or a lookup host: %d\n", libraryReads, lookupHosts, bad
  if (bad > 0) exit 1
  if (libraryReads == 0 || lookupHosts == 0) {
    print "the trace shows no library read or no lookup host: the check cannot see what it checks" > "/dev/stderr"
    exit 1
  }
}' "$trace" | tee "$report"
