// A child that listens on a Unix socket and never accepts a connection, as a
// frozen office holds its pipe. Its arguments: the socket's path, then a file
// touched once it listens; any further arguments only show on its command line.
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    sockaddr_un address{};
    if (std::strlen(argv[1]) >= sizeof address.sun_path)
        return 2;
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, argv[1]);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0)
        return 1;
    if (FILE* ready = std::fopen(argv[2], "w"))
        std::fclose(ready);
    for (;;)
        pause();
}
