#pragma once
// Opening one of OrvaneRbld's modules (rbld_modules.h) and finding its function.
#include <filesystem>
#include <string>

namespace orvane {

// The address of the function `function` of the module file `name` in `folder`; null,
// with `error` saying why (the loader's reason, or the function missing), when either
// cannot be found. A module once opened stays loaded until the process ends: the Qt
// libraries it brings in leave exit handlers behind.
void* OpenRbldModule(const std::filesystem::path& folder, const char* name, const char* function,
                     std::string& error);

template <typename FunctionPointer>
FunctionPointer OpenRbldModuleFunction(const std::filesystem::path& folder, const char* name,
                                       const char* function, std::string& error) {
    return reinterpret_cast<FunctionPointer>(OpenRbldModule(folder, name, function, error));
}

} // namespace orvane
