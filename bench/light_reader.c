// The lightest reader of an agent's pseudo terminal, for the flood benchmarks' reference pages: it
// runs a command on a pseudo terminal of its own (as the program runs an agent) and forwards each
// read of the terminal, as it comes, to one loopback HTTP response. Flow control is the socket's: a
// page that stops reading stops this reader's writes, and so its reads, and so the command.
//
//   light_reader [--input] COMMAND [ARG...]
//
// Prints the port it listens on (one line), serves one request and ends when the command's terminal
// closes. With --input it prints a second port on the same line, where each POST's body is written
// to the terminal as typed keys are (a thread of its own, so keys go in while the output is
// forwarded). Built by the benchmarks (bench/mainview_rig.mjs) with the system's C compiler.
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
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

// A loopback listener on a port of the system's choosing; -1 when it cannot be had.
static int listen_loopback(int* port) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in at = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    socklen_t size = sizeof at;
    if (listener < 0 || bind(listener, (struct sockaddr*)&at, sizeof at) != 0 || listen(listener, 8) != 0 ||
        getsockname(listener, (struct sockaddr*)&at, &size) != 0)
        return -1;
    *port = ntohs(at.sin_port);
    return listener;
}

static int master = -1;

// The body's length a request head gives; 0 without one.
static size_t content_length(const char* head, size_t size) {
    static const char name[] = "\r\ncontent-length:";
    for (size_t i = 0; i + sizeof name - 1 <= size; i++)
        if (strncasecmp(head + i, name, sizeof name - 1) == 0)
            return strtoul(head + i + sizeof name - 1, NULL, 10);
    return 0;
}

// One connection of keys: each request's body goes to the terminal, each is answered at once and
// the connection kept for the next.
static void* serve_keys(void* arg) {
    int client = (int)(intptr_t)arg;
    char buffer[HEAD_LIMIT];
    size_t have = 0;
    for (;;) {
        char* end;
        while (!(end = memmem(buffer, have, "\r\n\r\n", 4))) {
            if (have == sizeof buffer) goto done;
            ssize_t n = read(client, buffer + have, sizeof buffer - have);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) goto done;
            have += (size_t)n;
        }
        size_t head = (size_t)(end - buffer) + 4;
        size_t length = content_length(buffer, head);
        if (length > sizeof buffer - head) goto done;
        while (have < head + length) {
            ssize_t n = read(client, buffer + have, sizeof buffer - have);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) goto done;
            have += (size_t)n;
        }
        static const char ok[] =
            "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: 0\r\n\r\n";
        if (write_all(master, buffer + head, length) != 0 || write_all(client, ok, sizeof ok - 1) != 0)
            goto done;
        have -= head + length;
        memmove(buffer, buffer + head + length, have);
    }
done:
    close(client);
    return NULL;
}

static void* accept_keys(void* arg) {
    int listener = (int)(intptr_t)arg;
    for (;;) {
        int client = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR) continue;
            return NULL;
        }
        pthread_t thread;
        if (pthread_create(&thread, NULL, serve_keys, (void*)(intptr_t)client) != 0)
            close(client);
        else
            pthread_detach(thread);
    }
}

int main(int argc, char** argv) {
    int keys = argc > 1 && strcmp(argv[1], "--input") == 0;
    if (argc < 2 + keys) {
        fprintf(stderr, "usage: light_reader [--input] COMMAND [ARG...]\n");
        return 2;
    }
    argv += keys;
    signal(SIGPIPE, SIG_IGN);
    int port = 0;
    int keys_port = 0;
    int listener = listen_loopback(&port);
    int keys_listener = keys ? listen_loopback(&keys_port) : -1;
    if (listener < 0 || (keys && keys_listener < 0)) {
        perror("light_reader: listen");
        return 1;
    }
    if (keys)
        printf("%d %d\n", port, keys_port);
    else
        printf("%d\n", port);
    fflush(stdout);
    int client = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    if (client < 0 || read_head(client) != 0) {
        perror("light_reader: request");
        return 1;
    }
    close(listener);
    // The command starts once the page reads, so that its output is timed from the first read.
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
    pthread_t keys_thread;
    if (keys && pthread_create(&keys_thread, NULL, accept_keys, (void*)(intptr_t)keys_listener) != 0) {
        perror("light_reader: keys");
        kill(child, SIGTERM);
        return 1;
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
