// api/kop/services: the host's services as the module sees them.
//
// Implemented by the host: the registry handed to connectServices, a factory
// per service, and thirteen services, all DispatchObjects. The pointers
// below are module-wide, null at load, filled by connectServiceRows and never
// released. A null service is never sent a message: its callers check.
//
// A lookup that gives no factory keeps the row's previous pointer (null on
// the first connection); one whose factory answers nothing sets it to null.
#pragma once

#include "api/kop/dispatch.h"
#include "api/kop/guid.h"

#include <cstdint>

extern DispatchObject* serviceApi;      // the registry
extern DispatchObject* appService;      // row 1
extern DispatchObject* callbackService; // row 2
extern DispatchObject* configService;   // row 4
extern DispatchObject* windowService;   // row 11
extern DispatchObject* skinService;     // row 13

// The name under which checks refer to the configuration service.
#define TORVEL_API_CONFIG configService

// Messages the module sends. Arguments in order; R: the result is used.
enum ServiceMessage : int32_t {
    // registry: p0 Guid (16 bytes, by value); R factory pointer or null
    SERVICEAPI_GET_FACTORY = 50,
    // factory: p0 1; R service pointer or null
    FACTORY_GET_INTERFACE = 300,
    // appService: R application directory (wide string, host-owned)
    APP_GET_APP_DIR = 110,
    // callbackService: p0 callback object, p1 0 / p0 callback object
    CALLBACK_ADD = 20,
    CALLBACK_REMOVE = 10,
    // configService: p0 config item / p0 config item
    CONFIG_REGISTER_ITEM = 10,
    CONFIG_DEREGISTER_ITEM = 20,
    // p0 key, p1 value: stores a private string
    CONFIG_SET_PRIVATE_STRING = 100,
    // p0 key, p1 buffer, p2 length in characters, p3 default; R count; the
    // service fills the buffer with the stored value or the default
    CONFIG_GET_PRIVATE_STRING = 110,
    // p0 key; R stored length in characters, negative when nothing is stored
    CONFIG_GET_PRIVATE_STRING_LEN = 120,
    // windowService: p0 group id, p1 description, p2 preferred container, p3 0
    WINDOW_REGISTER_AUTOPOPUP = 280,
    // skinService: R current skin name (wide string, host-owned)
    SKIN_GET_SKIN_NAME = 40,
    // p0 selection: applies a colour theme
    SKIN_SET_COLOR_THEME = 170,
    // R current colour-theme selection, 0 for none
    SKIN_GET_COLOR_THEME = 180,
    // p0 path of a skin XML file; R skin part identifier (0 when unanswered)
    SKIN_LOAD_PART = 200,
    // p0 skin part identifier
    SKIN_UNLOAD_PART = 210,
};

namespace kop {

constexpr int32_t SERVICE_ROW_COUNT = 13;

// The GUID of row 1..13; INVALID_GUID for any other row.
Guid serviceRowGuid(int32_t row);
// The current pointer of row 1..13; null for any other row.
DispatchObject* serviceAtRow(int32_t row);

// Stores registry as serviceApi and looks up rows 1 to 13 in order through
// it (message 50, then message 300 with 1 on the factory). A null registry
// is stored and nothing is looked up.
void connectServiceRows(DispatchObject* registry);

// Sets serviceApi and every row back to null (the state at load).
void resetServices();

} // namespace kop
