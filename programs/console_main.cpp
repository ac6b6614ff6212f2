// vantorel-console: attach to a node's local console, or watch every node.
//   vantorel-console PATH         the door serving its console on PATH
//   vantorel-console --watch DIR  every DIR/node<N>.sock, a line each
//   vantorel-console --version    the package's version
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console_app.h"

namespace {

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: vantorel-console PATH\n"
               "       vantorel-console --watch DIR\n"
               "PATH: the socket a door serves its local console on (VANTOREL_CONSOLE=listen:PATH);\n"
               "DIR: the directory of the nodes' sockets (node<N>.sock).\n"
               "Attached, Ctrl-] then q detaches and leaves the door running.\n"
               "A door is trusted when it runs as this user, root, or a member of the group\n"
               "VANTOREL_CONSOLE_GROUP names.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vantorel-console %s\n", VANTOREL_VERSION);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    Usage(stdout);
    return 0;
  }
  if (argc == 2 && argv[1][0] != '-') return vconsole::RunAttach(argv[1]);
  if (argc == 3 && std::strcmp(argv[1], "--watch") == 0) return vconsole::RunWatch(argv[2]);
  Usage(stderr);
  return 2;
}
