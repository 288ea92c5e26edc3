/*
 * Loads a module, looks up one function in it and keeps the library object in a list that lives as
 * long as the process, so the returned address outlasts the call.
 */
#include "rbld_module.h"

#include "platform/dynamic_library.h"

#include <memory>
#include <vector>

namespace orvane {

void* OpenRbldModule(const std::filesystem::path& folder, const char* name, const char* function,
                     std::string& error) {
    // Never destroyed: the modules are never closed.
    static auto* opened = new std::vector<std::unique_ptr<DynamicLibrary>>();
    const std::filesystem::path path = folder / name;
    std::string reason;
    std::unique_ptr<DynamicLibrary> module = DynamicLibrary::Open(path.string(), &reason);
    if (!module) {
        error = reason;
        return nullptr;
    }
    void* address = module->Symbol(function);
    if (address == nullptr) {
        error = path.string() + ": no function " + function;
        return nullptr;
    }
    // Reached only with the function found; on the failure above, the library object is destroyed
    // on return.
    opened->push_back(std::move(module));
    return address;
}

} // namespace orvane
