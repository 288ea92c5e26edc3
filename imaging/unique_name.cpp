#include "imaging/unique_name.h"

#include <cstdio>
#include <string>
#include <system_error>

namespace orvane {

namespace {

bool Exists(const std::filesystem::path& candidate) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(candidate, error);
    // A name that cannot be examined counts as free: the writer that creates it
    // then reports the real problem instead of this loop never ending.
    if (error) return false;
    return status.type() != std::filesystem::file_type::not_found;
}

} // namespace

void UniqueNumberedName(std::filesystem::path& path) {
    const std::filesystem::path extension = path.extension();
    std::filesystem::path stem = path;
    stem.replace_extension();
    const std::string base = stem.string();
    for (unsigned long i = 1;; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "_%03lu", i);
        std::filesystem::path candidate(base + number + extension.string());
        if (!Exists(candidate)) {
            path = std::move(candidate);
            return;
        }
    }
}

} // namespace orvane
