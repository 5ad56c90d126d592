#pragma once
// A child process spoken to one line at a time through its standard input and output (no shell).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace orvanel {

class LineProcess {
 public:
  explicit LineProcess(std::vector<std::string> argv) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_child_ = fdopen(in[1], "w");
    from_child_ = fdopen(out[0], "r");
  }
  LineProcess(const LineProcess&) = delete;
  LineProcess& operator=(const LineProcess&) = delete;
  ~LineProcess() { finish(); }

  bool started() const { return pid_ > 0 && to_child_ && from_child_; }

  // Sends one line and reads the one line that answers it (without its line break).
  std::string ask(const std::string& line) {
    std::fputs((line + "\n").c_str(), to_child_);
    std::fflush(to_child_);
    std::string answer;
    for (int c; (c = std::fgetc(from_child_)) != EOF && c != '\n';) answer += static_cast<char>(c);
    return answer;
  }

  // Closes the child's input and waits for it; its exit status, or -1.
  int finish() {
    if (to_child_) std::fclose(to_child_);
    to_child_ = nullptr;
    if (from_child_) std::fclose(from_child_);
    from_child_ = nullptr;
    if (pid_ <= 0) return -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* to_child_ = nullptr;
  FILE* from_child_ = nullptr;
};

}  // namespace orvanel
