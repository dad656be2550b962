// Who holds the other end of a loopback TCP connection: the socket's inode from /proc/net/tcp (or
// tcp6), and whether a process of a given group has it among its descriptors. SO_PEERCRED works
// only on Unix sockets, so this is how a connection is tied to the process we started.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::platform {

// An IPv4 or IPv6 address in the text form of inet_ntop, with its port.
struct SocketEnd {
    std::string address;
    std::uint16_t port = 0;
};

// The inode of the socket whose local end is `local` and whose remote end is `remote`.
std::optional<std::uint64_t> tcp_socket_inode(const SocketEnd& local, const SocketEnd& remote);

// Whether a process of group `pgrp` holds the socket with this inode.
bool process_group_holds_socket(pid_t pgrp, std::uint64_t inode);

}  // namespace tarnwick::platform
