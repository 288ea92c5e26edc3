// The SANE C interface of the backend. Each entry point is written once, through
// ORVANE_SANE_ENTRY, and exported under two names, as SANE's own backends are built: as
// sane_orvane_<name>, which the SANE loader (the dll backend) looks up in
// libsane-orvane.so.1, and as its alias sane_<name>, so that a front-end may also link
// the library directly in place of libsane. No exception leaves the library.
#include "backend.h"
#include "debug_log.h"
#include "sensor_device.h"

#include <sane/sane.h>

#include <exception>
#include <new>

#define ORVANE_SANE_EXPORT extern "C" __attribute__((visibility("default")))

// sane_<backend>_<name>, the name an entry point has in the backend's own name space.
#define ORVANE_SANE_BACKEND_NAME orvane
#define ORVANE_SANE_PASTE(a, b) ORVANE_SANE_PASTE_(a, b)
#define ORVANE_SANE_PASTE_(a, b) a##b
#define ORVANE_SANE_QUOTE(x) ORVANE_SANE_QUOTE_(x)
#define ORVANE_SANE_QUOTE_(x) #x
#define ORVANE_SANE_ENTRY_NAME(name)                                                                         \
    ORVANE_SANE_PASTE(ORVANE_SANE_PASTE(sane_, ORVANE_SANE_BACKEND_NAME), _##name)

// Declares sane_orvane_<name> and its alias sane_<name>, then opens the one definition:
//   ORVANE_SANE_ENTRY(SANE_Status, start, (SANE_Handle h)) { ... }
// Both are declared as sane.h declares sane_<name>, without noexcept;
// every body runs inside Guarded/GuardedVoid or calls only what cannot throw.
#define ORVANE_SANE_ENTRY(Ret, name, Params)                                                                 \
    ORVANE_SANE_EXPORT Ret ORVANE_SANE_ENTRY_NAME(name) Params;                                              \
    ORVANE_SANE_EXPORT Ret sane_##name Params                                                                \
        __attribute__((alias(ORVANE_SANE_QUOTE(ORVANE_SANE_ENTRY_NAME(name)))));                             \
    Ret ORVANE_SANE_ENTRY_NAME(name)                                                                         \
    Params

namespace {

using orvane::sane::Backend;
using orvane::sane::SensorDevice;
using orvane::sane::TheBackend;

SensorDevice* DeviceOf(SANE_Handle handle) {
    return static_cast<SensorDevice*>(handle);
}

template <typename Fn> SANE_Status Guarded(const char* call, Fn&& fn) noexcept {
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        orvane::sane::Debug(1, "%s: out of memory", call);
        return SANE_STATUS_NO_MEM;
    } catch (const std::exception& e) {
        orvane::sane::Debug(1, "%s: %s", call, e.what());
        return SANE_STATUS_IO_ERROR;
    } catch (...) {
        orvane::sane::Debug(1, "%s: failed", call);
        return SANE_STATUS_IO_ERROR;
    }
}

template <typename Fn> void GuardedVoid(const char* call, Fn&& fn) noexcept {
    (void)Guarded(call, [&] {
        fn();
        return SANE_STATUS_GOOD;
    });
}

SANE_String_Const StatusText(SANE_Status status) {
    switch (status) {
    case SANE_STATUS_GOOD:
        return "Success";
    case SANE_STATUS_UNSUPPORTED:
        return "Operation not supported";
    case SANE_STATUS_CANCELLED:
        return "Operation was cancelled";
    case SANE_STATUS_DEVICE_BUSY:
        return "Device busy";
    case SANE_STATUS_INVAL:
        return "Invalid argument";
    case SANE_STATUS_EOF:
        return "End of file reached";
    case SANE_STATUS_JAMMED:
        return "Document feeder jammed";
    case SANE_STATUS_NO_DOCS:
        return "Document feeder out of documents";
    case SANE_STATUS_COVER_OPEN:
        return "Scanner cover is open";
    case SANE_STATUS_IO_ERROR:
        return "Error during device I/O";
    case SANE_STATUS_NO_MEM:
        return "Out of memory";
    case SANE_STATUS_ACCESS_DENIED:
        return "Access to resource has been denied";
    default:
        return "Unknown SANE status code";
    }
}

} // namespace

ORVANE_SANE_ENTRY(SANE_Status, init, (SANE_Int * versionCode, SANE_Auth_Callback)) {
    return Guarded("sane_init", [&] { return orvane::sane::InitBackend(versionCode); });
}

ORVANE_SANE_ENTRY(void, exit, (void)) {
    GuardedVoid("sane_exit", [] { orvane::sane::ExitBackend(); });
}

// Every sensor is local.
ORVANE_SANE_ENTRY(SANE_Status, get_devices, (const SANE_Device*** list, SANE_Bool)) {
    return Guarded("sane_get_devices", [&] {
        Backend* backend = TheBackend();
        return list && backend ? backend->GetDevices(list) : SANE_STATUS_INVAL;
    });
}

ORVANE_SANE_ENTRY(SANE_Status, open, (SANE_String_Const name, SANE_Handle* handle)) {
    return Guarded("sane_open", [&] {
        if (handle) *handle = nullptr;
        Backend* backend = TheBackend();
        return handle && backend ? backend->Open(name, handle) : SANE_STATUS_INVAL;
    });
}

ORVANE_SANE_ENTRY(void, close, (SANE_Handle handle)) {
    GuardedVoid("sane_close", [&] {
        if (Backend* backend = TheBackend()) backend->Close(handle);
    });
}

ORVANE_SANE_ENTRY(const SANE_Option_Descriptor*, get_option_descriptor, (SANE_Handle handle, SANE_Int n)) {
    return handle ? DeviceOf(handle)->Descriptor(n) : nullptr;
}

ORVANE_SANE_ENTRY(SANE_Status, control_option,
                  (SANE_Handle handle, SANE_Int n, SANE_Action action, void* value, SANE_Int* info)) {
    if (!handle) return SANE_STATUS_INVAL;
    return Guarded("sane_control_option", [&] { return DeviceOf(handle)->Control(n, action, value, info); });
}

ORVANE_SANE_ENTRY(SANE_Status, get_parameters, (SANE_Handle handle, SANE_Parameters* parameters)) {
    if (!handle) return SANE_STATUS_INVAL;
    return Guarded("sane_get_parameters", [&] { return DeviceOf(handle)->Parameters(parameters); });
}

ORVANE_SANE_ENTRY(SANE_Status, start, (SANE_Handle handle)) {
    if (!handle) return SANE_STATUS_INVAL;
    return Guarded("sane_start", [&] { return DeviceOf(handle)->Start(); });
}

ORVANE_SANE_ENTRY(SANE_Status, read,
                  (SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length)) {
    if (length) *length = 0;
    if (!handle) return SANE_STATUS_INVAL;
    return Guarded("sane_read", [&] { return DeviceOf(handle)->Read(data, maxLength, length); });
}

// Safe in a signal handler: it only raises the device's flag.
ORVANE_SANE_ENTRY(void, cancel, (SANE_Handle handle)) {
    if (handle) DeviceOf(handle)->Cancel();
}

ORVANE_SANE_ENTRY(SANE_Status, set_io_mode, (SANE_Handle handle, SANE_Bool nonBlocking)) {
    if (!handle) return SANE_STATUS_INVAL;
    return Guarded("sane_set_io_mode", [&] { return DeviceOf(handle)->SetIoMode(nonBlocking); });
}

ORVANE_SANE_ENTRY(SANE_Status, get_select_fd, (SANE_Handle handle, SANE_Int* fd)) {
    if (!handle) return SANE_STATUS_INVAL;
    return Guarded("sane_get_select_fd", [&] { return DeviceOf(handle)->SelectFd(fd); });
}

// libsane's own text of a status, for a front-end that links the library in its place.
ORVANE_SANE_EXPORT SANE_String_Const sane_strstatus(SANE_Status status) {
    return StatusText(status);
}
