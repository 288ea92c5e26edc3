#pragma once
// What the image read keeps from one call to the next: the X-ray image waiting for its
// dark (with its own missing bytes), the darks stored for a five-dark read, the
// dark-retry counter, the integration time of the last X-ray image (the darks are taken
// with it) and the rectangle of the quick-look picture on the screen.
// One ImageReader (read_image.h) owns it.
#include "image/correction_steps.h"
#include "image/packed_transfer.h"
#include "image/quick_look.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

struct TransferState {
    std::unique_ptr<PackedTransfer> pending;
    std::array<std::unique_ptr<PackedTransfer>, kStoredDarkCount> darkSlots;
    int darkRetries = 0; // darks of this exposure that were looked at for X-rays
    std::uint16_t integrationTime = 100;
    std::optional<ScreenRect> quickLook;

    // Frees the pending image and the stored darks.
    void Drop() {
        pending.reset();
        for (auto& d : darkSlots) d.reset();
    }

    int StoredDarks() const {
        int n = 0;
        for (const auto& d : darkSlots) n += d ? 1 : 0;
        return n;
    }

    // Moves `dark` into the first free dark slot; false (and `dark` kept) when all are taken.
    bool StoreDark(std::unique_ptr<PackedTransfer>& dark) {
        for (auto& d : darkSlots) {
            if (d) continue;
            d = std::move(dark);
            return true;
        }
        return false;
    }

    // The stored darks when all slots are taken (the five-dark median), else none.
    std::vector<const PackedTransfer*> FullDarkSlots() const {
        if (StoredDarks() != int(kStoredDarkCount)) return {};
        std::vector<const PackedTransfer*> out;
        for (const auto& d : darkSlots) out.push_back(d.get());
        return out;
    }
};

} // namespace orvane
