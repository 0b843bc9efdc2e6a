/* A tiny reference Modbus TCP server on libmodbus: five holding registers
 * (running 1, alarm 0, total, NG, clear command 0) served by
 * modbus_tcp_listen and a select loop, one request at a time.
 * Usage: mb_refserver PORT [TOTAL NG]   (listens on 127.0.0.1) */
#include <modbus.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s PORT [TOTAL NG]\n", argv[0]);
        return 2;
    }
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", atoi(argv[1]));
    modbus_mapping_t* map = modbus_mapping_new(0, 0, 5, 0);
    if (!ctx || !map) {
        fprintf(stderr, "mb_refserver: %s\n", modbus_strerror(errno));
        return 1;
    }
    map->tab_registers[0] = 1;
    map->tab_registers[2] = argc > 2 ? (uint16_t)atoi(argv[2]) : 0;
    map->tab_registers[3] = argc > 3 ? (uint16_t)atoi(argv[3]) : 0;
    int listener = modbus_tcp_listen(ctx, 64);
    if (listener < 0) {
        fprintf(stderr, "mb_refserver: listen: %s\n", modbus_strerror(errno));
        return 1;
    }
    printf("listening\n");
    fflush(stdout);
    fd_set all;
    FD_ZERO(&all);
    FD_SET(listener, &all);
    int top = listener;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        fd_set ready = all;
        if (select(top + 1, &ready, NULL, NULL, NULL) < 0) {
            if (errno == EINTR)
                continue;
            perror("select");
            return 1;
        }
        for (int fd = 0; fd <= top; ++fd) {
            if (!FD_ISSET(fd, &ready))
                continue;
            if (fd == listener) {
                int client = accept(listener, NULL, NULL);
                if (client >= 0 && client < FD_SETSIZE) {
                    FD_SET(client, &all);
                    if (client > top)
                        top = client;
                } else if (client >= 0) {
                    close(client);
                }
                continue;
            }
            modbus_set_socket(ctx, fd);
            int rc = modbus_receive(ctx, query);
            if (rc > 0) {
                modbus_reply(ctx, query, rc, map);
            } else if (rc < 0) {
                close(fd);
                FD_CLR(fd, &all);
            }
            map->tab_registers[4] = 0;
        }
    }
}
