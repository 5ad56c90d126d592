// orvanel-fake-oidc: the tests' fake OpenID provider as a program of its own, for tests that run the real
// backend as a process. Prints "issuer <url>" once it listens; ends on SIGTERM, SIGINT or when
// the pipe of its input closes.
//
//   orvanel-fake-oidc [--port N] [--client-id ID] [--client-secret TEXT] [--email ADDRESS]
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "crypto.h"
#include "fake_oidc_provider.h"
#include "stop_signals.h"

using orvanel::backend::testing::FakeOidcProvider;

int main(int argc, char** argv) {
  int port = 0;
  std::string client_id, client_secret, email;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "orvanel-fake-oidc: %s needs a value\n", flag.c_str());
      return 2;
    }
    std::string value = argv[++i];
    if (flag == "--port") port = std::atoi(value.c_str());
    else if (flag == "--client-id") client_id = value;
    else if (flag == "--client-secret") client_secret = value;  // a test value, never a real provider's
    else if (flag == "--email") email = value;
    else {
      std::fprintf(stderr, "orvanel-fake-oidc: unknown option %s\n", flag.c_str());
      return 2;
    }
  }
  sigset_t stop_signals = orvanel::backend::block_stop_signals();

  orvanel::backend::init_crypto();
  FakeOidcProvider provider(port);
  if (!provider.listening()) {
    std::fprintf(stderr, "orvanel-fake-oidc: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  if (!client_id.empty()) provider.client_id = client_id;
  if (!client_secret.empty()) provider.client_secret = client_secret;
  if (!email.empty()) provider.email = email;
  std::printf("issuer %s\n", provider.issuer().c_str());
  std::fflush(stdout);

  // A test that dies without stopping us closes the pipe of our input: end then too.
  struct stat input {};
  if (fstat(STDIN_FILENO, &input) == 0 && S_ISFIFO(input.st_mode)) std::thread([] {
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    kill(getpid(), SIGTERM);
  }).detach();
  int signal = 0;
  sigwait(&stop_signals, &signal);
  return 0;
}
