/*
 * orv: body movement in front of a camera turned into discrete input events.
 *
 * The host runs its own pose and hand trackers and hands the library one
 * orv_packet per camera frame. The library matches the configured motions and
 * reports the inputs that were performed. Every function is safe to call with
 * null or out-of-range arguments; functions that can fail return a failure
 * value and leave a message for orv_last_error(). Nothing here ever throws,
 * logs, starts a thread or sends keys.
 */
#ifndef ORV_H
#define ORV_H

#include <stddef.h>
#include <stdint.h>

/* On Windows the functions come from liborv-c-1.dll (define ORV_STATIC when linking the library's objects
 * directly); elsewhere the shared library exports them by default visibility. */
#if defined(_WIN32)
#if defined(ORV_BUILDING_LIBRARY)
#define ORV_API __declspec(dllexport)
#elif defined(ORV_STATIC)
#define ORV_API
#else
#define ORV_API __declspec(dllimport)
#endif
#elif defined(ORV_BUILDING_LIBRARY)
#define ORV_API __attribute__((visibility("default")))
#else
#define ORV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Version of this C interface, as returned by orv_abi_version(). */
#define ORV_ABI_VERSION 1

/** Opaque tracker handle: one configuration, one recognition engine. */
typedef struct orv_tracker orv_tracker;

/** One body landmark of a packet (32 bytes). */
typedef struct orv_body_landmark {
    float x;          /* image x, 0 to 1 of the image width */
    float y;          /* image y, 0 to 1 of the image height */
    float z;          /* depth; not finite when unknown */
    float visibility; /* 0 to 1 */
    float world_x;
    float world_y;
    float world_z;
    float world_flag; /* exactly 1.0 when the world coordinates are present */
} orv_body_landmark;

/** One hand landmark of a packet (24 bytes). */
typedef struct orv_hand_landmark {
    float x;
    float y;
    float z;
    float world_x;
    float world_y;
    float world_z;
} orv_hand_landmark;

/** One hand of a packet: 21 landmarks, 0 wrist, then thumb, index, middle, ring, pinky from base to tip (504 bytes). */
typedef struct orv_hand {
    orv_hand_landmark landmarks[21];
} orv_hand;

/** The frame packet: what the host's trackers saw in one camera frame (2096 bytes, little-endian). */
typedef struct orv_packet {
    int64_t timestamp_ms;      /* offset 0: frame time, 0 or more */
    uint64_t sequence;         /* offset 8: frame sequence number, must grow */
    float aspect;              /* offset 16: image width / height, finite and > 0 */
    uint32_t hand_count;       /* offset 20: hand records that carry data, 0 to 2 */
    uint32_t hand_world_mask;  /* offset 24: bit i set when hand record i has world coordinates */
    orv_body_landmark body[33];/* offset 28: body landmarks 0 (nose) to 32 (right foot) */
    orv_hand hands[2];         /* offset 1084: hand records */
    uint8_t reserved[4];       /* offset 2092: never read */
} orv_packet;

#if defined(__cplusplus)
static_assert(sizeof(orv_packet) == 2096, "orv_packet must be 2096 bytes");
static_assert(offsetof(orv_packet, aspect) == 16, "orv_packet layout");
static_assert(offsetof(orv_packet, hand_count) == 20, "orv_packet layout");
static_assert(offsetof(orv_packet, hand_world_mask) == 24, "orv_packet layout");
static_assert(offsetof(orv_packet, body) == 28, "orv_packet layout");
static_assert(offsetof(orv_packet, hands) == 1084, "orv_packet layout");
static_assert(offsetof(orv_packet, reserved) == 2092, "orv_packet layout");
static_assert(sizeof(orv_body_landmark) == 32 && sizeof(orv_hand) == 504, "orv_packet layout");
#else
/* C99 has no _Static_assert: a negative array size stops the build instead. */
typedef char orv_packet_size_check[(sizeof(orv_packet) == 2096) ? 1 : -1];
typedef char orv_packet_body_check[(offsetof(orv_packet, body) == 28) ? 1 : -1];
typedef char orv_packet_hands_check[(offsetof(orv_packet, hands) == 1084) ? 1 : -1];
typedef char orv_packet_reserved_check[(offsetof(orv_packet, reserved) == 2092) ? 1 : -1];
typedef char orv_packet_header_check[(offsetof(orv_packet, aspect) == 16 && offsetof(orv_packet, hand_count) == 20 &&
                                      offsetof(orv_packet, hand_world_mask) == 24) ? 1 : -1];
#endif

/** Version of this C interface: 1. Never fails. */
ORV_API int orv_abi_version(void);

/** Size of orv_packet in bytes: 2096, for hosts that check their structure. Never fails. */
ORV_API int orv_packet_size(void);

/** Message of the last failure of an orv function on the calling thread; "" when none, never null.
 *  Success never clears it; the text lives until the next failure on this thread. */
ORV_API const char* orv_last_error(void);

/** Creates a tracker from zero-terminated configuration JSON. Returns null on failure (see orv_last_error). */
ORV_API orv_tracker* orv_create(const char* json);

/** Replaces the tracker's configuration. Returns 0, or -1 on failure, in which case the tracker is left
 *  exactly as it was. On success the tracker is cleared and starts uncalibrated. */
ORV_API int orv_load(orv_tracker* tracker, const char* json);

/** Destroys a tracker. A null tracker is ignored. */
ORV_API void orv_destroy(orv_tracker* tracker);

/** Writes the configuration as JSON with its zero byte into buffer when capacity suffices; copies nothing
 *  otherwise. Returns the text length plus one, or 0 on failure. Call with a null buffer to learn the size. */
ORV_API size_t orv_export(const orv_tracker* tracker, char* buffer, size_t capacity);

/** Drops running attempts, events and the last frame; a nonzero recalibrate also forgets the calibration.
 *  A null tracker is ignored. Never fails. */
ORV_API void orv_reset(orv_tracker* tracker, int recalibrate);

/** Native capture is not part of this build: always -1 with a message. Changes nothing. */
ORV_API int orv_camera_start(orv_tracker* tracker, const void* runtime);

/** Same as orv_reset(tracker, 0) in this build. Never fails. */
ORV_API void orv_camera_stop(orv_tracker* tracker);

/** Native capture is not part of this build: always -1 with a message; the tracker is reset, the packet
 *  is never written. */
ORV_API int orv_camera_poll(orv_tracker* tracker, orv_packet* packet);

/** Reports no image in this build: sets *data to null and *first, *second to 0 when all three are given.
 *  Returns 0. Never fails. */
ORV_API int orv_camera_image(const orv_tracker* tracker, const void** data, int* first, int* second);

/** Feeds one frame packet. Returns the number of events of this frame, or -1 on failure (a bad header
 *  also resets the tracker). Bad landmark values never fail: those points are treated as absent. */
ORV_API int orv_update(orv_tracker* tracker, const orv_packet* packet);

/** Number of events of the last update; 0 for a null tracker. */
ORV_API int orv_event_count(const orv_tracker* tracker);

/** Id of the input that produced event index; null when out of range. Valid until orv_load or orv_destroy. */
ORV_API const char* orv_event_id(const orv_tracker* tracker, unsigned index);

/** Action text of the input that produced event index (may be ""); null when out of range. */
ORV_API const char* orv_event_action(const orv_tracker* tracker, unsigned index);

/** 1 while input number input has completed and its end pose is still held, else 0. */
ORV_API int orv_active(const orv_tracker* tracker, unsigned input);

/** Body point 0 to 33 (33: head) of the last frame in space 0 image, 1 world, 2 world with y negated.
 *  Returns 1 and writes x, y, z, visibility to out, or 0 leaving out untouched. */
ORV_API int orv_coordinate(const orv_tracker* tracker, unsigned point, unsigned space, float out[4]);

/** Hand landmark 0 to 20 of side 0 (left) or 1 (right) of the last frame in space 0, 1 or 2.
 *  Returns 1 and writes x, y, z, 1.0 to out, or 0 leaving out untouched. */
ORV_API int orv_hand_coordinate(const orv_tracker* tracker, unsigned side, unsigned landmark, unsigned space,
                                float out[4]);

#ifdef __cplusplus
}
#endif

#endif /* ORV_H */
