/* Load client: N connections, each reading registers 0-3 (function 3) in a
 * loop for D seconds; prints requests per second, the 99th percentile of
 * the answer time and the errors.
 * Usage: mb_load HOST PORT CONNECTIONS SECONDS */
#include <modbus.h>

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

struct worker {
    const char* host;
    int port;
    double until;
    long done;
    long errors;
    unsigned* micros; /* answer times */
    long cap;
};

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static modbus_t* open_link(struct worker* w)
{
    modbus_t* ctx = modbus_new_tcp(w->host, w->port);
    if (!ctx)
        return NULL;
    modbus_set_response_timeout(ctx, 2, 0);
    if (modbus_connect(ctx) != 0) {
        modbus_free(ctx);
        return NULL;
    }
    return ctx;
}

static void* run(void* arg)
{
    struct worker* w = arg;
    uint16_t regs[4];
    modbus_t* ctx = open_link(w);
    while (now() < w->until) {
        if (!ctx) {
            ++w->errors;
            usleep(10000);
            ctx = open_link(w);
            continue;
        }
        double t0 = now();
        int rc = modbus_read_registers(ctx, 0, 4, regs);
        double t1 = now();
        if (rc != 4) {
            ++w->errors;
            modbus_close(ctx);
            modbus_free(ctx);
            ctx = NULL;
            continue;
        }
        if (w->done == w->cap) {
            w->cap = w->cap ? w->cap * 2 : 65536;
            w->micros = realloc(w->micros, w->cap * sizeof *w->micros);
        }
        w->micros[w->done++] = (unsigned)((t1 - t0) * 1e6);
    }
    if (ctx) {
        modbus_close(ctx);
        modbus_free(ctx);
    }
    return NULL;
}

static int by_value(const void* a, const void* b)
{
    unsigned x = *(const unsigned*)a, y = *(const unsigned*)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: %s HOST PORT CONNECTIONS SECONDS\n", argv[0]);
        return 2;
    }
    int n = atoi(argv[3]);
    double secs = atof(argv[4]);
    if (n < 1 || n > 1024 || secs <= 0) {
        fprintf(stderr, "mb_load: 1-1024 connections and a positive duration\n");
        return 2;
    }
    struct worker* ws = calloc(n, sizeof *ws);
    pthread_t* ts = calloc(n, sizeof *ts);
    double start = now();
    for (int i = 0; i < n; ++i) {
        ws[i].host = argv[1];
        ws[i].port = atoi(argv[2]);
        ws[i].until = start + secs;
        pthread_create(&ts[i], NULL, run, &ws[i]);
    }
    long total = 0, errors = 0;
    for (int i = 0; i < n; ++i) {
        pthread_join(ts[i], NULL);
        total += ws[i].done;
        errors += ws[i].errors;
    }
    double took = now() - start;
    unsigned* all = malloc((total ? total : 1) * sizeof *all);
    long k = 0;
    for (int i = 0; i < n; ++i) {
        memcpy(all + k, ws[i].micros, ws[i].done * sizeof *all);
        k += ws[i].done;
        free(ws[i].micros);
    }
    qsort(all, total, sizeof *all, by_value);
    double p99 = total ? all[(long)(0.99 * (total - 1))] / 1000.0 : 0;
    printf("connections %d seconds %.1f requests %ld req/s %.0f p99 %.3f ms errors %ld\n", n, took, total,
           total / took, p99, errors);
    free(all);
    free(ws);
    free(ts);
    return errors ? 1 : 0;
}
