// The SANE C interface of the backend. Every entry point exists twice: as
// sane_orvane_<name>, which the SANE loader (the dll backend) looks up in
// libsane-orvane.so.1, and as plain sane_<name>, so that a front-end may also link
// the library directly in place of libsane. No exception leaves the library.
#include "backend.h"
#include "debug_log.h"
#include "sensor_device.h"

#include <sane/sane.h>

#include <exception>
#include <new>

#define ORVANE_SANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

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

SANE_Status Init(SANE_Int* versionCode, SANE_Auth_Callback) {
    return Guarded("sane_init", [&] { return TheBackend().Init(versionCode); });
}

void Exit() {
    GuardedVoid("sane_exit", [] { TheBackend().Exit(); });
}

SANE_Status GetDevices(const SANE_Device*** list, SANE_Bool) {
    // Every sensor is local.
    return Guarded("sane_get_devices", [&] { return TheBackend().GetDevices(list); });
}

SANE_Status Open(SANE_String_Const name, SANE_Handle* handle) {
    return Guarded("sane_open", [&] { return TheBackend().Open(name, handle); });
}

void Close(SANE_Handle handle) {
    GuardedVoid("sane_close", [&] { TheBackend().Close(handle); });
}

const SANE_Option_Descriptor* GetOptionDescriptor(SANE_Handle handle, SANE_Int n) {
    return handle ? DeviceOf(handle)->Descriptor(n) : nullptr;
}

SANE_Status ControlOption(SANE_Handle handle, SANE_Int n, SANE_Action action, void* value, SANE_Int* info) {
    if (!handle) return SANE_STATUS_INVAL;
    return Guarded("sane_control_option", [&] { return DeviceOf(handle)->Control(n, action, value, info); });
}

SANE_Status GetParameters(SANE_Handle handle, SANE_Parameters* parameters) {
    if (!handle) return SANE_STATUS_INVAL;
    return Guarded("sane_get_parameters", [&] { return DeviceOf(handle)->Parameters(parameters); });
}

SANE_Status Start(SANE_Handle handle) {
    if (!handle) return SANE_STATUS_INVAL;
    return Guarded("sane_start", [&] { return DeviceOf(handle)->Start(); });
}

SANE_Status Read(SANE_Handle handle, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) {
    if (length) *length = 0;
    if (!handle) return SANE_STATUS_INVAL;
    return Guarded("sane_read", [&] { return DeviceOf(handle)->Read(data, maxLength, length); });
}

// Safe in a signal handler: it only raises the device's flag.
void Cancel(SANE_Handle handle) {
    if (handle) DeviceOf(handle)->Cancel();
}

SANE_Status SetIoMode(SANE_Handle handle, SANE_Bool nonBlocking) {
    if (!handle) return SANE_STATUS_INVAL;
    return Guarded("sane_set_io_mode", [&] { return DeviceOf(handle)->SetIoMode(nonBlocking); });
}

SANE_Status GetSelectFd(SANE_Handle handle, SANE_Int* fd) {
    if (!handle) return SANE_STATUS_INVAL;
    return Guarded("sane_get_select_fd", [&] { return DeviceOf(handle)->SelectFd(fd); });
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

// The names the SANE loader looks up.
ORVANE_SANE_EXPORT SANE_Status sane_orvane_init(SANE_Int* v, SANE_Auth_Callback a) {
    return Init(v, a);
}
ORVANE_SANE_EXPORT void sane_orvane_exit(void) {
    Exit();
}
ORVANE_SANE_EXPORT SANE_Status sane_orvane_get_devices(const SANE_Device*** l, SANE_Bool local) {
    return GetDevices(l, local);
}
ORVANE_SANE_EXPORT SANE_Status sane_orvane_open(SANE_String_Const name, SANE_Handle* h) {
    return Open(name, h);
}
ORVANE_SANE_EXPORT void sane_orvane_close(SANE_Handle h) {
    Close(h);
}
ORVANE_SANE_EXPORT const SANE_Option_Descriptor* sane_orvane_get_option_descriptor(SANE_Handle h,
                                                                                   SANE_Int n) {
    return GetOptionDescriptor(h, n);
}
ORVANE_SANE_EXPORT SANE_Status sane_orvane_control_option(SANE_Handle h, SANE_Int n, SANE_Action a, void* v,
                                                          SANE_Int* i) {
    return ControlOption(h, n, a, v, i);
}
ORVANE_SANE_EXPORT SANE_Status sane_orvane_get_parameters(SANE_Handle h, SANE_Parameters* p) {
    return GetParameters(h, p);
}
ORVANE_SANE_EXPORT SANE_Status sane_orvane_start(SANE_Handle h) {
    return Start(h);
}
ORVANE_SANE_EXPORT SANE_Status sane_orvane_read(SANE_Handle h, SANE_Byte* d, SANE_Int m, SANE_Int* l) {
    return Read(h, d, m, l);
}
ORVANE_SANE_EXPORT void sane_orvane_cancel(SANE_Handle h) {
    Cancel(h);
}
ORVANE_SANE_EXPORT SANE_Status sane_orvane_set_io_mode(SANE_Handle h, SANE_Bool m) {
    return SetIoMode(h, m);
}
ORVANE_SANE_EXPORT SANE_Status sane_orvane_get_select_fd(SANE_Handle h, SANE_Int* fd) {
    return GetSelectFd(h, fd);
}

// The plain names of the SANE standard.
ORVANE_SANE_EXPORT SANE_Status sane_init(SANE_Int* v, SANE_Auth_Callback a) {
    return Init(v, a);
}
ORVANE_SANE_EXPORT void sane_exit(void) {
    Exit();
}
ORVANE_SANE_EXPORT SANE_Status sane_get_devices(const SANE_Device*** l, SANE_Bool local) {
    return GetDevices(l, local);
}
ORVANE_SANE_EXPORT SANE_Status sane_open(SANE_String_Const name, SANE_Handle* h) {
    return Open(name, h);
}
ORVANE_SANE_EXPORT void sane_close(SANE_Handle h) {
    Close(h);
}
ORVANE_SANE_EXPORT const SANE_Option_Descriptor* sane_get_option_descriptor(SANE_Handle h, SANE_Int n) {
    return GetOptionDescriptor(h, n);
}
ORVANE_SANE_EXPORT SANE_Status sane_control_option(SANE_Handle h, SANE_Int n, SANE_Action a, void* v,
                                                   SANE_Int* i) {
    return ControlOption(h, n, a, v, i);
}
ORVANE_SANE_EXPORT SANE_Status sane_get_parameters(SANE_Handle h, SANE_Parameters* p) {
    return GetParameters(h, p);
}
ORVANE_SANE_EXPORT SANE_Status sane_start(SANE_Handle h) {
    return Start(h);
}
ORVANE_SANE_EXPORT SANE_Status sane_read(SANE_Handle h, SANE_Byte* d, SANE_Int m, SANE_Int* l) {
    return Read(h, d, m, l);
}
ORVANE_SANE_EXPORT void sane_cancel(SANE_Handle h) {
    Cancel(h);
}
ORVANE_SANE_EXPORT SANE_Status sane_set_io_mode(SANE_Handle h, SANE_Bool m) {
    return SetIoMode(h, m);
}
ORVANE_SANE_EXPORT SANE_Status sane_get_select_fd(SANE_Handle h, SANE_Int* fd) {
    return GetSelectFd(h, fd);
}
ORVANE_SANE_EXPORT SANE_String_Const sane_strstatus(SANE_Status status) {
    return StatusText(status);
}
