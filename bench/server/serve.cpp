// Publishes a file as the configuration text and serves it until killed; run.sh drives it.
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "server/served_content.hpp"
#include "server/server.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: bench_server_serve FILE\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  lumtra::server::set_served_field("lumtra", std::move(text).str());
  const auto bound = lumtra::server::start_server(0).get();
  if (!bound) return 1;
  std::cout << *bound << std::endl;
  for (;;) pause();
}
