/*
 * Ties one dlopen handle to one object: Open builds the object only after loading has succeeded,
 * so Symbol and the destructor can rely on a non-null handle.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace orvane {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& name, std::string* error) {
    if (name.empty()) {
        if (error) *error = "empty library name";
        return nullptr;
    }
    dlerror();
    // RTLD_NOW resolves functions here, so an unresolved one fails Open instead of a later call;
    // RTLD_LOCAL keeps the library's symbols out of later lookups by other libraries.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error) {
            const char* reason = dlerror();
            *error = reason ? reason : "cannot load " + name;
        }
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() {
    dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name) const {
    if (name == nullptr) return nullptr;
    dlerror();
    return dlsym(handle_, name);
}

} // namespace orvane
