/* Preloaded into the load tool: every IPv4 TCP connection to 127.0.0.1 is
 * bound first to a loopback source address taken in turn from 127.0.1.1 up to
 * 127.0.1.N (N from APILOAD_SOURCES, default 32), so that the server's cap
 * of connections per peer address sees many peers, as it would on a plant
 * network. Only loopback is ever touched. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <sys/socket.h>

static atomic_uint next_source;

int connect(int fd, const struct sockaddr* addr, socklen_t len)
{
    static int (*real_connect)(int, const struct sockaddr*, socklen_t);
    if (!real_connect)
        real_connect = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
    if (addr && addr->sa_family == AF_INET && len >= sizeof(struct sockaddr_in)) {
        const struct sockaddr_in* to = (const struct sockaddr_in*)addr;
        if (to->sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
            const char* env = getenv("APILOAD_SOURCES");
            unsigned n = env ? (unsigned)atoi(env) : 32u;
            if (n < 1 || n > 250)
                n = 32;
            struct sockaddr_in from = {0};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7f000101u + atomic_fetch_add(&next_source, 1) % n);
            bind(fd, (const struct sockaddr*)&from, sizeof from);
        }
    }
    return real_connect(fd, addr, len);
}
