/* Compiled as strict C99: the public header must be usable from plain C. */
#include "orv.h"

int orv_header_c99_probe(void);

int orv_header_c99_probe(void) {
    orv_packet packet = {0};
    packet.aspect = 1.0f;
    packet.body[32].world_flag = 1.0f;
    packet.hands[1].landmarks[20].world_z = 0.5f;
    return (int)sizeof packet + (int)offsetof(orv_packet, hands);
}
