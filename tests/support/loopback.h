// Ports and sockets on 127.0.0.1 for the tests' and benchmarks' own servers.
#pragma once

namespace ruz::test {

// A socket listening on a free port of 127.0.0.1, for tests that play a server by hand. The
// caller closes fd.
struct LoopbackListener {
    int fd;
    int port;
};
LoopbackListener listenOnLoopback(int backlog);

// A port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();

// Whether a connection to the port of 127.0.0.1 is taken (a server listens there).
bool loopbackPortAnswers(int port);

} // namespace ruz::test
