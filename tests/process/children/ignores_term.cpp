// A child that ignores SIGTERM: only SIGKILL ends it. Touches the file named
// by its first argument once the signal is ignored.
#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::signal(SIGTERM, SIG_IGN);
    if (argc > 1)
        if (FILE* ready = std::fopen(argv[1], "w"))
            std::fclose(ready);
    for (;;)
        pause();
}
