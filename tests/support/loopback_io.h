// Socket steps shared by the test servers on loopback: taking a connection,
// waiting briefly for a socket to have something to read, and appending what
// arrived. The waits are short so that a server being stopped notices soon.
#pragma once

#include <atomic>
#include <string>

namespace vellora::test {

// How long one wait for a socket lasts.
inline constexpr int kSocketPollMilliseconds = 20;

// True when fd has bytes (or, listening, a connection) within one wait.
bool socket_readable(int fd);

// A connection that came to the listening socket within one wait, or -1.
int accept_connection(int listen_fd);

// Waits for more bytes on fd and appends them to buffer; false when the peer
// hung up or stopping was set.
bool receive_more(int fd, std::string& buffer, const std::atomic<bool>& stopping);

} // namespace vellora::test
