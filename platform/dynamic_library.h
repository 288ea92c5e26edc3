#pragma once
// Shared libraries loaded by name at run time (the LoadLibrary/GetProcAddress stand-in).
//
// A name without a folder is found by the standard library search (LD_LIBRARY_PATH,
// the run path of the program, the system folders); a name with a folder is loaded
// from there. The library stays loaded as long as the object lives.
#include <memory>
#include <string>

namespace orvane {

class DynamicLibrary {
public:
    // The library `name`, or none when it cannot be loaded; `error` (optional)
    // receives the loader's reason.
    static std::unique_ptr<DynamicLibrary> Open(const std::string& name, std::string* error = nullptr);

    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Address of the exported symbol `name` (narrow-character name), or nullptr.
    void* Symbol(const char* name) const;

    // Typed form: Function<int (*)(int)>("f").
    template <typename FunctionPointer> FunctionPointer Function(const char* name) const {
        return reinterpret_cast<FunctionPointer>(Symbol(name));
    }

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

} // namespace orvane
