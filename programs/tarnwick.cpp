#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tarnwick %s\n", TARNWICK_VERSION);
        return 0;
    }
    std::fprintf(stderr, "tarnwick: the workbench has no window yet; try --version\n");
    return 0;
}
