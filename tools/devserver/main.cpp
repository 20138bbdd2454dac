// devserver: the development login and game server on 127.0.0.1.
// Usage: devserver [--login-port N] [--game-port N]
// Prints the two ports, then serves until standard input closes.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tools/devserver/DevServer.h"

int main(int argc, char** argv) {
  uint16_t loginPort = 0, gamePort = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    const long v = std::strtol(argv[i + 1], nullptr, 10);
    if (v < 0 || v > 65535) {
      std::fprintf(stderr, "bad port: %s\n", argv[i + 1]);
      return 2;
    }
    if (opt == "--login-port") loginPort = uint16_t(v);
    else if (opt == "--game-port") gamePort = uint16_t(v);
    else {
      std::fprintf(stderr, "usage: devserver [--login-port N] [--game-port N]\n");
      return 2;
    }
  }
  devserver::DevServer server;
  if (!server.Start(loginPort, gamePort)) {
    std::fprintf(stderr, "devserver: cannot listen on 127.0.0.1\n");
    return 1;
  }
  std::printf("login %u\ngame %u\n", server.LoginPort(), server.GamePort());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.Stop();
  return 0;
}
