// A child that forks a grandchild into its own process group and keeps running;
// writes the grandchild's pid into the file named by its first argument.
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    const pid_t grandchild = fork();
    if (grandchild == 0) {
        for (;;)
            pause();
    }
    if (argc > 1) {
        const char* path = argv[1];
        const std::string partial = std::string(path) + ".part";
        if (FILE* out = std::fopen(partial.c_str(), "w")) {
            std::fprintf(out, "%d\n", static_cast<int>(grandchild));
            std::fclose(out);
            std::rename(partial.c_str(), path);
        }
    }
    for (;;)
        pause();
}
