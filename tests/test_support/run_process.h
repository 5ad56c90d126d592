/*
 * Spawns a program found through PATH, with its standard input, output and error on three pipes. A
 * single poll loop writes the input while draining both outputs, so no pipe fills up and stalls
 * the child. It then reaps the child. exit_code stays -1 unless the child exits normally, and a
 * spawn failure sets err to "cannot start" followed by the program name.
 */
#pragma once
// Runs a program with an argv (no shell), feeds it standard input and collects its output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace orvanel {

struct ProcessResult {
  int exit_code = -1;  // -1 when it could not start or did not exit normally
  std::string out;
  std::string err;
};

inline ProcessResult run_process(const std::vector<std::string>& args, std::string_view input = {}) {
  ProcessResult result;
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the extra pipe ends out of the child; dup2 onto 0, 1 and 2 clears that flag
  // for the copies the child uses.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends, so reads see end of file once the child exits.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    result.err = "cannot start " + args[0];
    return result;
  }
  // Feed and drain together so that neither side blocks on a full pipe.
  signal(SIGPIPE, SIG_IGN);
  size_t fed = 0;
  int in_fd = in[1];
  // Empty input closes standard input at once, so the child reads end of file.
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  int fds[2] = {out[0], err[0]};
  std::string* sinks[2] = {&result.out, &result.err};
  while (fds[0] >= 0 || fds[1] >= 0 || in_fd >= 0) {
    pollfd polled[3];
    nfds_t count = 0;
    // poll ignores negative descriptors, so the fixed layout keeps polled[i] matching fds[i], with
    // standard input always at index 2.
    for (int i = 0; i < 2; ++i) polled[count++] = {fds[i], POLLIN, 0};
    polled[count++] = {in_fd, POLLOUT, 0};
    if (poll(polled, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR are accepted too, so a closed pipe is read, returns 0 and gets closed.
      if (fds[i] < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      ssize_t n = read(fds[i], buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i]);
        fds[i] = -1;
      }
    }
    if (in_fd >= 0 && (polled[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in_fd, input.data() + fed, input.size() - fed);
      if (n > 0) fed += static_cast<size_t>(n);
      // A write error other than EINTR, such as EPIPE now that SIGPIPE is ignored, or input fully
      // written, closes the child's input.
      if ((n < 0 && errno != EINTR) || fed == input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal leaves exit_code at -1.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace orvanel
