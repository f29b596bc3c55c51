#include "tests/support/child_process_posix.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace testsupport {
namespace {

// Made before the child exists: a child of a process with threads may
// only make calls that take no lock.
std::vector<char*> argvOf(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

struct Pipes {
  ScopedFd ends[3][2];  // per stream: read end, write end
  bool wanted[3] = {false, false, false};
  // The end the child uses, and ours.
  int childEnd(int stream) const { return ends[stream][stream == 0 ? 0 : 1].get(); }
  ScopedFd& ourEnd(int stream) { return ends[stream][stream == 0 ? 1 : 0]; }
};

std::string cannotStart(int error) { return std::string("cannot start: ") + std::strerror(error); }

// Without a change of user: posix_spawn, which reports a failed exec itself
// and is cheap even from a large process.
void spawnChild(std::vector<char*>& args, const ChildOptions& options, Pipes& pipes, Child& child) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int stream = 0; stream < 3; ++stream)
    if (pipes.wanted[stream]) posix_spawn_file_actions_adddup2(&actions, pipes.childEnd(stream), stream);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  short flags = 0;
  if (options.newSession) flags |= POSIX_SPAWN_SETSID;
  if (options.defaultInterrupts) {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &interrupts);
    flags |= POSIX_SPAWN_SETSIGDEF;
  }
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) {
    child.pid = pid;
  } else {
    child.failure = cannotStart(spawned);
  }
}

// Forks and sets the child up as `options` say (its streams, session,
// signals and user), then runs `work` in it, or execs `args` when there is
// no work. A pipe closed by a successful exec, or by the child once it is
// set up, otherwise carries the child's errno.
void forkAndRun(const std::function<int()>* work, std::vector<char*>* args,
                const ChildOptions& options, Pipes& pipes, Child& child) {
  const bool changeUser = options.userId >= 0;
  const uid_t user = static_cast<uid_t>(options.userId);
  const passwd* account = changeUser ? getpwuid(user) : nullptr;
  const gid_t group = account ? account->pw_gid : static_cast<gid_t>(options.userId);
  ScopedFd reportRead, reportWrite;
  if (!openPipe(reportRead, reportWrite)) {
    child.failure = "pipe failed";
    return;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    bool ok = !options.newSession || setsid() >= 0;
    for (int stream = 0; stream < 3 && ok; ++stream)
      if (pipes.wanted[stream]) ok = dup2(pipes.childEnd(stream), stream) >= 0;
    if (ok && options.defaultInterrupts)
      ok = signal(SIGINT, SIG_DFL) != SIG_ERR && signal(SIGTERM, SIG_DFL) != SIG_ERR;
    if (ok && changeUser) ok = setgroups(0, nullptr) == 0 && setgid(group) == 0 && setuid(user) == 0;
    if (ok && work != nullptr) {
      // What an exec would close: the pipes' other ends and the report.
      for (auto& stream : pipes.ends)
        for (ScopedFd& end : stream) end.reset();
      reportWrite.reset();
      _exit((*work)());
    }
    if (ok) execv((*args)[0], args->data());
    const int error = errno;
    (void)!write(reportWrite.get(), &error, sizeof error);
    _exit(127);
  }
  reportWrite.reset();
  if (pid < 0) {
    child.failure = "fork failed";
    return;
  }
  int childError = 0;
  ssize_t got;
  do {
    got = read(reportRead.get(), &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    child.failure = cannotStart(childError);
    reapChild(pid);
    return;
  }
  child.pid = pid;
}

// The pipes `options` ask for; false, with the failure told, when one
// cannot be made.
bool openPipes(const ChildOptions& options, Pipes& pipes, Child& child) {
  pipes.wanted[0] = options.pipeInput;
  pipes.wanted[1] = options.pipeOutput;
  pipes.wanted[2] = options.pipeError;
  for (int stream = 0; stream < 3; ++stream) {
    if (pipes.wanted[stream] && !openPipe(pipes.ends[stream][0], pipes.ends[stream][1])) {
      child.failure = "pipe failed";
      return false;
    }
  }
  return true;
}

// Hands our ends of the pipes to a child that started.
void keepOurEnds(Pipes& pipes, Child& child) {
  if (child.pid < 0) return;
  child.input = std::move(pipes.ourEnd(0));
  child.output = std::move(pipes.ourEnd(1));
  child.error = std::move(pipes.ourEnd(2));
}

}  // namespace

Child startChild(const std::vector<std::string>& argv, const ChildOptions& options) {
  Child child;
  if (argv.empty()) {
    child.failure = "no program";
    return child;
  }
  Pipes pipes;
  if (!openPipes(options, pipes, child)) return child;
  std::vector<char*> args = argvOf(argv);
  if (options.userId >= 0) {
    forkAndRun(nullptr, &args, options, pipes, child);
  } else {
    spawnChild(args, options, pipes, child);
  }
  keepOurEnds(pipes, child);
  return child;
}

Child forkChild(const std::function<int()>& work, const ChildOptions& options) {
  Child child;
  Pipes pipes;
  if (!openPipes(options, pipes, child)) return child;
  forkAndRun(&work, nullptr, options, pipes, child);
  keepOurEnds(pipes, child);
  return child;
}

ChildEnd waitChild(pid_t pid) {
  ChildEnd end;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return end;
  }
  if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

int reapChild(pid_t pid) { return waitChild(pid).exitCode; }

}  // namespace testsupport
