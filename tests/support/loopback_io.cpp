/*
 * Implements the loopback socket steps with poll. Each wait lasts kSocketPollMilliseconds, so the
 * stopping flag is checked again at least that often.
 */
#include "support/loopback_io.h"

#include <poll.h>
#include <sys/socket.h>

namespace vellora::test {

bool socket_readable(int fd) {
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, kSocketPollMilliseconds) > 0;
}

int accept_connection(int listen_fd) {
    return socket_readable(listen_fd) ? ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
}

bool receive_more(int fd, std::string& buffer, const std::atomic<bool>& stopping) {
    while (!stopping) {
        if (!socket_readable(fd)) {
            continue;
        }
        char chunk[16384];
        const ssize_t received = ::recv(fd, chunk, sizeof chunk, 0);
        // Zero means the peer closed the connection and a negative value means an error; both end
        // the connection.
        if (received <= 0) {
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(received));
        return true;
    }
    return false;
}

} // namespace vellora::test
