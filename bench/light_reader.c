// The lightest reader of an agent's pseudo terminal, for the flood benchmarks' reference pages: it
// runs a command on a pseudo terminal of its own (as the program runs an agent) and forwards each
// read of the terminal, as it comes, to one loopback HTTP response. Flow control is the socket's: a
// page that stops reading stops this reader's writes, and so its reads, and so the command.
//
//   light_reader COMMAND [ARG...]
//
// Prints the port it listens on (one line), serves one request and ends when the command's terminal
// closes. Built by the benchmarks (bench/mainview_rig.mjs) with the system's C compiler.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// As much as the program's pump reads at once.
#define READ_SIZE (256 * 1024)
// A request's head is a few hundred bytes; more is not a browser's fetch.
#define HEAD_LIMIT (16 * 1024)

static int write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        data += n;
        size -= (size_t)n;
    }
    return 0;
}

// Reads the request's head up to its blank line; the body of a GET is empty.
static int read_head(int fd) {
    char head[HEAD_LIMIT];
    size_t have = 0;
    while (have < sizeof head) {
        ssize_t n = read(fd, head + have, sizeof head - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        have += (size_t)n;
        if (memmem(head, have, "\r\n\r\n", 4)) return 0;
    }
    return -1;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: light_reader COMMAND [ARG...]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in at = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    socklen_t size = sizeof at;
    if (listener < 0 || bind(listener, (struct sockaddr*)&at, sizeof at) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, (struct sockaddr*)&at, &size) != 0) {
        perror("light_reader: listen");
        return 1;
    }
    printf("%d\n", ntohs(at.sin_port));
    fflush(stdout);
    int client = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    if (client < 0 || read_head(client) != 0) {
        perror("light_reader: request");
        return 1;
    }
    close(listener);
    // The command starts once the page reads, so that its output is timed from the first read.
    int master = -1;
    pid_t child = forkpty(&master, NULL, NULL, NULL);
    if (child < 0) {
        perror("light_reader: forkpty");
        return 1;
    }
    if (child == 0) {
        execvp(argv[1], argv + 1);
        perror("light_reader: exec");
        _exit(127);
    }
    static const char head[] =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Access-Control-Allow-Origin: *\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    int failed = write_all(client, head, sizeof head - 1);
    static char buffer[READ_SIZE];
    while (!failed) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // EIO: the command and everything it started have closed the terminal.
        if (n <= 0) break;
        failed = write_all(client, buffer, (size_t)n);
    }
    close(client);
    if (failed) kill(child, SIGTERM);
    close(master);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return failed ? 1 : 0;
}
