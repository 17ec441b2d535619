/* A minimal host built against an installed orv: create, feed frames, read results, export, destroy. */
#include <orv.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const configuration =
    "{\"schema_version\": 2, \"inputs\": [{\"id\": \"raise\", \"name\": \"Raise\", \"action\": \"jump\","
    " \"steps\": [{\"id\": \"up\", \"constraints\": [{\"id\": \"hand_up\", \"landmark\": \"right_wrist\","
    " \"cell\": [1, -1], \"type\": \"required\", \"priority\": \"high\"}]}]}]}";

static int fail(const char* what) {
    fprintf(stderr, "host: %s (last error: \"%s\")\n", what, orv_last_error());
    return 1;
}

int main(void) {
    if (orv_abi_version() != ORV_ABI_VERSION || orv_packet_size() != (int)sizeof(orv_packet)) {
        return fail("library and header disagree");
    }
    orv_tracker* tracker = orv_create(configuration);
    if (tracker == NULL) {
        return fail("orv_create failed");
    }
    orv_packet packet;
    memset(&packet, 0, sizeof packet);
    packet.aspect = 1.0f;
    for (int i = 0; i < 33; ++i) {
        packet.body[i].x = 0.5f;
        packet.body[i].y = 0.5f;
        packet.body[i].visibility = 0.9f;
    }
    packet.body[11].x = 0.6f; /* left shoulder, on the image's right */
    packet.body[12].x = 0.4f;
    packet.body[11].y = packet.body[12].y = 0.4f;
    for (int frame = 0; frame < 10; ++frame) {
        packet.timestamp_ms = 1000 + 33 * frame;
        packet.sequence = (uint64_t)frame + 1;
        if (orv_update(tracker, &packet) < 0) {
            orv_destroy(tracker);
            return fail("orv_update failed");
        }
    }
    float out[4];
    if (orv_coordinate(tracker, 11, 0, out) != 1 || out[0] != 0.6f) {
        orv_destroy(tracker);
        return fail("left shoulder not readable");
    }
    size_t size = orv_export(tracker, NULL, 0);
    char* text = size != 0 ? malloc(size) : NULL;
    int exported = text != NULL && orv_export(tracker, text, size) == size && strstr(text, "\"raise\"") != NULL;
    free(text);
    orv_destroy(tracker);
    if (!exported) {
        return fail("orv_export failed");
    }
    printf("host: orv %d works\n", orv_abi_version());
    return 0;
}
