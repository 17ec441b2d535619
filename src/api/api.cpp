// The exported C interface.
#include <string>

#include "orv.h"

namespace {

// Message of the last failure of an exported function on this thread.
thread_local std::string last_error;

}  // namespace

extern "C" {

ORV_API int orv_abi_version(void) { return ORV_ABI_VERSION; }

ORV_API int orv_packet_size(void) { return static_cast<int>(sizeof(orv_packet)); }

ORV_API const char* orv_last_error(void) { return last_error.c_str(); }

ORV_API int orv_camera_image(const orv_tracker* /*tracker*/, const void** data, int* first, int* second) {
    if (data != nullptr && first != nullptr && second != nullptr) {
        *data = nullptr;
        *first = 0;
        *second = 0;
    }
    return 0;
}

}  // extern "C"
