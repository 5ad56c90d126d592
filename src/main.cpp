// Entry point; the host's start-up grows here as the shell lands.
#include <cstdio>

int main() {
  std::puts("orvanel 1.0.0");
  return 0;
}
