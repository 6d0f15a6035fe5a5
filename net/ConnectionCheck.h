#pragma once

#include <ostream>

class CClientConfig;

/// `halvorn --check-connection`: reads the configuration as the terminal does and checks,
/// step by step, what a request would go through, without sending one: the files and the
/// settings they gave, the server's address and port, the cipher library (loaded, its entry
/// points, a test block encrypted and, when it has decrypt, decrypted back), the TCP
/// connection and, with TLS, the verified handshake and what the server presented. Each
/// step is one line on `out` with its outcome. Returns the program's exit status: 0 only
/// when every step passed, 1 otherwise.
int CheckConnection(const CClientConfig& config, std::ostream& out);
