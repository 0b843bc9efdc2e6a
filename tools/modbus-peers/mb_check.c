/* Conformance client for the monitor's Modbus server: reads through
 * libmodbus, crafted frames through modbus_send_raw_request with the exact
 * replies expected, and (with --clear) the counter clear.
 * Usage: mb_check HOST PORT R0 R1 R2 R3 [--clear]
 *   R0-R3: the values registers 0-3 must read (R2 reads 0 after a clear).
 * Prints one line per case; the exit status is the number of failures. */
#include <modbus.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures;

static void report(const char* name, int ok, const char* detail)
{
    printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", name, detail && *detail ? ": " : "", detail ? detail : "");
    if (!ok)
        ++failures;
}

static void to_hex(const uint8_t* b, int n, char* out)
{
    out[0] = 0;
    for (int i = 0; i < n; ++i)
        sprintf(out + strlen(out), "%s%02x", i ? " " : "", b[i]);
}

/* Sends pdu (unit id first) and compares the whole reply; the transaction
 * id libmodbus chose is taken into the expectation. */
static void raw_case(modbus_t* ctx, const char* name, const uint8_t* pdu, int n, const uint8_t* expect, int m)
{
    uint8_t rsp[MODBUS_TCP_MAX_ADU_LENGTH];
    char got[3 * MODBUS_TCP_MAX_ADU_LENGTH], want[3 * MODBUS_TCP_MAX_ADU_LENGTH], detail[8 * MODBUS_TCP_MAX_ADU_LENGTH];
    if (modbus_send_raw_request(ctx, (uint8_t*)pdu, n) < 0) {
        report(name, 0, modbus_strerror(errno));
        return;
    }
    int rc = modbus_receive_confirmation(ctx, rsp);
    if (rc < 0) {
        report(name, 0, modbus_strerror(errno));
        return;
    }
    uint8_t full[MODBUS_TCP_MAX_ADU_LENGTH];
    full[0] = rsp[0];
    full[1] = rsp[1];
    memcpy(full + 2, expect + 2, m - 2);
    to_hex(rsp, rc, got);
    to_hex(full, m, want);
    snprintf(detail, sizeof detail, "%s%s%s", got, rc == m && !memcmp(rsp, full, m) ? "" : " expected ",
             rc == m && !memcmp(rsp, full, m) ? "" : want);
    report(name, rc == m && !memcmp(rsp, full, m), detail);
}

int main(int argc, char** argv)
{
    if (argc < 7) {
        fprintf(stderr, "usage: %s HOST PORT R0 R1 R2 R3 [--clear]\n", argv[0]);
        return 100;
    }
    uint16_t r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = (uint16_t)atoi(argv[3 + i]);
    int clear = argc > 7 && !strcmp(argv[7], "--clear");
    modbus_t* ctx = modbus_new_tcp(argv[1], atoi(argv[2]));
    if (!ctx || modbus_connect(ctx) != 0) {
        fprintf(stderr, "mb_check: connect: %s\n", modbus_strerror(errno));
        return 100;
    }
    modbus_set_response_timeout(ctx, 2, 0);
    modbus_set_slave(ctx, 1);

    /* The first request of a connection has transaction id 1. */
    {
        const uint8_t pdu[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x04};
        const uint8_t want[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x0b, 0x01, 0x03, 0x08, r[0] >> 8, r[0] & 0xff,
                                r[1] >> 8, r[1] & 0xff, r[2] >> 8, r[2] & 0xff, r[3] >> 8, r[3] & 0xff};
        raw_case(ctx, "read 0-3", pdu, sizeof pdu, want, sizeof want);
    }
    {
        const uint8_t pdu[] = {0x01, 0x03, 0x00, 0x02, 0x00, 0x04};
        const uint8_t want[] = {0, 0, 0, 0, 0x00, 0x0b, 0x01, 0x03, 0x08, r[2] >> 8, r[2] & 0xff, r[3] >> 8, r[3] & 0xff,
                                0, 0, 0, 0};
        raw_case(ctx, "read 2-5", pdu, sizeof pdu, want, sizeof want);
    }
    struct {
        const char* name;
        uint8_t pdu[16];
        int n;
        uint8_t fn, code;
    } errors[] = {
        {"function 6", {0x01, 0x06, 0x00, 0x04, 0x00, 0x01}, 6, 0x86, 0x01},
        {"function 0x2b", {0x01, 0x2b, 0x0e, 0x01, 0x00}, 5, 0xab, 0x01},
        {"read quantity 0", {0x01, 0x03, 0x00, 0x00, 0x00, 0x00}, 6, 0x83, 0x03},
        {"read quantity 126", {0x01, 0x03, 0x00, 0x00, 0x00, 0x7e}, 6, 0x83, 0x03},
        {"write byte count not 2 x quantity", {0x01, 0x10, 0x00, 0x04, 0x00, 0x01, 0x03, 0x00, 0x01}, 9, 0x90, 0x03},
        {"write from register 5", {0x01, 0x10, 0x00, 0x05, 0x00, 0x01, 0x02, 0x00, 0x01}, 9, 0x90, 0x02},
        {"write 2 to the clear register", {0x01, 0x10, 0x00, 0x04, 0x00, 0x01, 0x02, 0x00, 0x02}, 9, 0x90, 0x03},
    };
    for (size_t i = 0; i < sizeof errors / sizeof errors[0]; ++i) {
        const uint8_t want[] = {0, 0, 0x00, 0x00, 0x00, 0x03, 0x01, errors[i].fn, errors[i].code};
        raw_case(ctx, errors[i].name, errors[i].pdu, errors[i].n, want, sizeof want);
    }
    /* libmodbus's own calls. */
    uint16_t got[5];
    int rc = modbus_read_registers(ctx, 0, 5, got);
    report("modbus_read_registers 0-4", rc == 5 && got[0] == r[0] && got[1] == r[1] && got[2] == r[2] &&
                                            got[3] == r[3] && got[4] == 0, rc < 0 ? modbus_strerror(errno) : "");
    rc = modbus_write_register(ctx, 4, 1);
    report("modbus_write_register (function 6) refused", rc < 0 && errno == EMBXILFUN, "");
    if (clear) {
        const uint8_t pdu[] = {0x01, 0x10, 0x00, 0x04, 0x00, 0x01, 0x02, 0x00, 0x01};
        const uint8_t want[] = {0, 0, 0x00, 0x00, 0x00, 0x06, 0x01, 0x10, 0x00, 0x04, 0x00, 0x01};
        raw_case(ctx, "clear (raw)", pdu, sizeof pdu, want, sizeof want);
        const uint16_t one = 1;
        rc = modbus_write_registers(ctx, 4, 1, &one);
        report("modbus_write_registers clear", rc == 1, rc < 0 ? modbus_strerror(errno) : "");
        rc = modbus_read_registers(ctx, 2, 2, got);
        char detail[64];
        snprintf(detail, sizeof detail, "registers 2, 3: %u %u", got[0], got[1]);
        report("total 0 and NG kept after the clear", rc == 2 && got[0] == 0 && got[1] == r[3], detail);
    }
    modbus_close(ctx);
    modbus_free(ctx);
    printf("%d failed\n", failures);
    return failures;
}
