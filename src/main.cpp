// Start-up: the publishing server on a thread of its own, then the window and its event loop.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "platform/process/descriptors.hpp"
#include "server/server.hpp"
#include "shell/shell.hpp"

namespace {

constexpr uint16_t kPublishingPort = 8090;

}  // namespace

int main(int argc, char** argv) {
  // The server, `save`, `exec`, libcurl and the window share one descriptor table; the server's
  // cap on connections is a share of this limit.
  lumtra::process::raise_descriptor_limit();
  try {
    // Nothing waits for the server: a taken port only costs publishing, and the server thread
    // reports that itself.
    auto served = lumtra::server::start_server(kPublishingPort);
  } catch (const std::exception& fault) {
    std::cerr << "failed to start the publishing server thread: " << fault.what() << std::endl;
    return EXIT_FAILURE;
  }
  int code = lumtra::shell::run_shell(argc, argv);
  // Commands still running end with the process; they are not waited for.
  std::fflush(nullptr);
  std::_Exit(code);
}
