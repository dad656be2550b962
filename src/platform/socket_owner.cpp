/*
 * Ties a TCP connection to a process group in two steps that share only the inode number. The
 * first writes both ends the way the kernel's tables print them and searches for the row that has
 * exactly these two texts. The second walks the descriptor links in /proc of the group's processes
 * and looks for that inode. Both read the live state of the system, so an answer holds for the
 * moment of the look.
 */
#include "platform/socket_owner.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/process.h"

namespace tarnwick::platform {

namespace {

// /proc/net/tcp writes an address as the hexadecimal digits of its 32-bit words in host order.
std::optional<std::string> proc_address(const SocketEnd& end) {
    std::array<unsigned char, 16> bytes{};
    std::size_t size = 0;
    if (::inet_pton(AF_INET, end.address.c_str(), bytes.data()) == 1) {
        size = 4;
    } else if (::inet_pton(AF_INET6, end.address.c_str(), bytes.data()) == 1) {
        size = 16;
    } else {
        return std::nullopt;
    }
    std::string text;
    char hex[16];
    for (std::size_t word = 0; word < size; word += 4) {
        std::uint32_t value;
        std::memcpy(&value, bytes.data() + word, 4);
        std::snprintf(hex, sizeof hex, "%08X", value);
        text += hex;
    }
    std::snprintf(hex, sizeof hex, ":%04X", end.port);
    return text + hex;
}

std::optional<std::uint64_t> find_in_table(const char* table, const std::string& local,
                                           const std::string& remote) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local_field, remote_field, state, queues, timer, retransmits, uid, timeout, inode;
        // The queue pair and the timer pair are each joined by a colon and so read as one field,
        // which makes the inode the tenth.
        if (!(fields >> slot >> local_field >> remote_field >> state >> queues >> timer >> retransmits >>
              uid >> timeout >> inode))
            continue;
        if (local_field != local || remote_field != remote) continue;
        std::uint64_t value = 0;
        auto [end, ec] = std::from_chars(inode.data(), inode.data() + inode.size(), value);
        // A row with inode 0 belongs to a connection that no longer has a socket behind it, such
        // as one in TIME_WAIT, so the search goes on.
        if (ec == std::errc{} && value != 0) return value;
    }
    return std::nullopt;
}

}  // namespace

// On a loopback connection each side has a row of its own with the two addresses swapped, so the
// order of the arguments decides whose socket is found.
std::optional<std::uint64_t> tcp_socket_inode(const SocketEnd& local, const SocketEnd& remote) {
    auto local_text = proc_address(local);
    auto remote_text = proc_address(remote);
    if (!local_text || !remote_text) return std::nullopt;
    // An IPv4 text is 8 digits, a colon and 4 digits, 13 in all; an IPv6 one has 37.
    if (local_text->size() > 13) return find_in_table("/proc/net/tcp6", *local_text, *remote_text);
    if (auto found = find_in_table("/proc/net/tcp", *local_text, *remote_text)) return found;
    // An IPv4 connection accepted on a dual-stack socket is listed with mapped addresses.
    auto mapped_local = proc_address({"::ffff:" + local.address, local.port});
    auto mapped_remote = proc_address({"::ffff:" + remote.address, remote.port});
    if (!mapped_local || !mapped_remote) return std::nullopt;
    return find_in_table("/proc/net/tcp6", *mapped_local, *mapped_remote);
}

bool process_group_holds_socket(pid_t pgrp, std::uint64_t inode) {
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    for (const auto& entry : list_processes()) {
        if (entry.pgrp != pgrp) continue;
        std::error_code ec;
        const std::filesystem::path folder = "/proc/" + std::to_string(entry.pid) + "/fd";
        // A process that has ended or whose folder may not be read sets ec, and the search moves
        // on to the next process.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            // The longest wanted text is 29 characters (a 20-digit inode), so a link cut off at 64
            // cannot match by mistake. readlink adds no terminator; n gives the length.
            char target[64];
            ssize_t n = ::readlink(it->path().c_str(), target, sizeof target);
            if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == wanted) return true;
        }
    }
    return false;
}

}  // namespace tarnwick::platform
