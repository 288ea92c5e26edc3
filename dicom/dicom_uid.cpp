/*
 * Makes and checks DICOM UIDs. A root comes from 128 random bits written in decimal; MakeUid then
 * appends the kind, a time that is never repeated within the process, and random digits as filler.
 * The time counter is shared by all threads through one atomic, the digit generator is separate
 * for each thread.
 */
#include "dicom/dicom_uid.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>

namespace orvane::dicom {
namespace {

__extension__ typedef unsigned __int128 U128;

// Digits are taken from the lowest up and put in front; std::to_string has no overload for 128
// bits.
std::string Decimal(U128 value) {
    if (value == 0) return "0";
    std::string digits;
    while (value != 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    }
    return digits;
}

// Microseconds since 1970, never the same twice in this process.
std::uint64_t UniqueMicroseconds() {
    static std::atomic<std::uint64_t> last{0};
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::uint64_t candidate = now > 0 ? static_cast<std::uint64_t>(now) : 1;
    std::uint64_t previous = last.load();
    for (;;) {
        // If the clock stands still or steps back, the last value plus one is used: with 100
        // already given out, a reading of 100 yields 101. A failed exchange reloads `previous`, so
        // the next round compares with the newest value.
        const std::uint64_t next = candidate > previous ? candidate : previous + 1;
        if (last.compare_exchange_weak(previous, next)) return next;
    }
}

} // namespace

std::string NewUuidRoot() {
    std::random_device device;
    U128 value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 32) | static_cast<std::uint32_t>(device());
    // Version 4 (random) and the RFC 4122 variant, as in any UUID.
    value &= ~(U128(0xF) << 76);
    value |= U128(0x4) << 76;
    value &= ~(U128(0x3) << 62);
    value |= U128(0x2) << 62;
    return "2.25." + Decimal(value);
}

bool IsValidUid(std::string_view uid) {
    if (uid.empty() || uid.size() > kMaxUidLength) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = uid.find('.', start);
        const std::string_view part =
            uid.substr(start, dot == std::string_view::npos ? uid.npos : dot - start);
        // "1.0.3" passes, while "1.02.3" fails for its leading zero and "1..3" for its empty
        // component.
        if (part.empty() || (part.size() > 1 && part[0] == '0')) return false;
        for (char c : part)
            if (c < '0' || c > '9') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

std::string MakeUid(std::string_view root, UidKind kind) {
    std::string uid(root);
    uid += '.';
    uid += static_cast<char>('0' + static_cast<int>(kind));
    uid += '.';
    uid += std::to_string(UniqueMicroseconds());
    // A root of 44 characters leaves room for one random digit (44 + 3 + 16 = 63), a root of 45
    // for none, so uniqueness under one root rests mainly on the time.
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<int> digit(0, 9);
    while (uid.size() < kMaxUidLength) uid += static_cast<char>('0' + digit(random));
    return uid;
}

} // namespace orvane::dicom
