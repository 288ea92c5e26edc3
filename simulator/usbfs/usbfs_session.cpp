#include "simulator/usbfs/usbfs_session.h"

#include <sys/ioctl.h>

#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane::usbfs {
namespace {

constexpr std::uint8_t kImageEndpoint = 0x82;
constexpr std::size_t kPacket = kMaxPacketSize;
constexpr std::size_t kSetupBytes = 8;

bool IsIn(std::uint8_t address) {
    return (address & 0x80) != 0;
}

} // namespace

UsbfsSession::UsbfsSession(const DeviceIdentity& identity, DeviceStats& stats,
                           std::function<std::unique_ptr<UsbDevice>()> open, std::size_t imageRoom)
    : identity_(identity), stats_(stats), open_(std::move(open)), imageRoom_(imageRoom) {
    ++stats_.opens;
}

UsbfsSession::~UsbfsSession() = default;

bool UsbfsSession::HasEndpoint(std::uint8_t address) const {
    return std::any_of(identity_.endpoints.begin(), identity_.endpoints.end(),
                       [address](const EndpointInfo& e) { return e.address == address; });
}

std::uint8_t UsbfsSession::EndpointType(std::uint8_t address) const {
    for (const EndpointInfo& e : identity_.endpoints)
        if (e.address == address) return e.attributes & 0x03;
    return 0;
}

int UsbfsSession::Claim(int interface) {
    if (disconnected_) return ENODEV;
    if (interface != 0) return ENOENT;
    if (claimed_) return 0;
    if (open_) {
        device_ = open_();
        if (!device_) {
            ++stats_.busyClaims;
            return EBUSY;
        }
    }
    claimed_ = true;
    ++stats_.claims;
    return 0;
}

int UsbfsSession::Release(int interface) {
    if (disconnected_) return ENODEV;
    if (interface != 0 || !claimed_) return EINVAL;
    device_.reset();
    claimed_ = false;
    streaming_ = zeroPacketDue_ = cancelContinued_ = false;
    return 0;
}

int UsbfsSession::PendingCount() const {
    int pending = 0;
    for (const auto& [address, queue] : pending_) pending += int(queue.size());
    return pending;
}

void UsbfsSession::InFlightChanged() {
    stats_.maxUrbsInFlight = std::max(stats_.maxUrbsInFlight, PendingCount() + int(completed_.size()));
}

void UsbfsSession::Complete(Urb urb, int actual, int status) {
    urb.actualLength = actual;
    urb.status = status;
    completed_.push_back(urb);
    InFlightChanged();
}

int UsbfsSession::Submit(const Urb& urb) {
    if (disconnected_) return ENODEV;
    if (urb.length < 0 || (urb.length > 0 && !urb.buffer)) return EINVAL;
    const std::uint8_t address = urb.endpoint;
    if ((address & 0x7F) == 0) {
        if (urb.type != USBDEVFS_URB_TYPE_CONTROL) return EINVAL;
        ++stats_.controlUrbs;
        return Control(urb);
    }
    if (!HasEndpoint(address)) return ENOENT;
    // A bulk endpoint takes bulk URBs; an interrupt endpoint takes both kinds.
    const std::uint8_t kind = EndpointType(address);
    const bool typeOk =
        urb.type == USBDEVFS_URB_TYPE_BULK || (urb.type == USBDEVFS_URB_TYPE_INTERRUPT && kind == 0x03);
    if (!typeOk) return EINVAL;
    // usbfs claims the interface for a file that uses it without claiming it first.
    if (!claimed_)
        if (const int r = Claim(0); r != 0) return r;

    switch (address) {
    case 0x06:
        ++stats_.commandUrbs;
        break;
    case 0x88:
        ++stats_.replyUrbs;
        break;
    case 0x81:
        ++stats_.statusUrbs;
        break;
    case kImageEndpoint:
        ++stats_.imageUrbs;
        break;
    default:
        break;
    }

    if (address == kImageEndpoint && !(urb.flags & USBDEVFS_URB_BULK_CONTINUATION)) {
        // A new image read: what a short packet cancelled before is over.
        ++stats_.imageTransfers;
        cancelContinued_ = false;
        delivered_ = 0;
        if (onImageProgress) onImageProgress(0);
        if (disconnected_) return ENODEV;
    }

    if (!IsIn(address)) {
        UsbEndpoint* ep = device_ ? device_->EndPointOf(address) : nullptr;
        if (!ep) {
            // Nobody behind the endpoint: the URB waits until it is cancelled.
            pending_[address].push_back(urb);
            InFlightChanged();
            return 0;
        }
        std::size_t moved = std::size_t(urb.length);
        const bool ok = ep->XferData(urb.buffer, moved);
        // A refused OUT transfer is a stalled endpoint, unless the device tells otherwise.
        const int failure = ep->LastStatus() != 0 ? ep->LastStatus() : -EPIPE;
        Complete(urb, ok ? int(moved) : 0, ok ? 0 : failure);
        return 0;
    }
    // The device answers IN URBs while the host reaps (Pump), as data arrives after
    // the submission.
    pending_[address].push_back(urb);
    InFlightChanged();
    return 0;
}

int UsbfsSession::Control(Urb urb) {
    if (urb.length < int(kSetupBytes)) return EINVAL;
    const std::uint8_t* s = urb.buffer;
    const std::uint8_t requestType = s[0], request = s[1];
    const std::uint16_t value = std::uint16_t(s[2] | s[3] << 8);
    const std::uint16_t length = std::uint16_t(s[6] | s[7] << 8);
    const std::size_t room = std::min<std::size_t>(length, std::size_t(urb.length) - kSetupBytes);

    std::vector<std::uint8_t> reply;
    bool ok = true;
    if (requestType == 0x80 && request == 0x06) { // GET_DESCRIPTOR
        const std::uint8_t type = std::uint8_t(value >> 8), index = std::uint8_t(value);
        if (type == 0x01)
            reply = DeviceDescriptor(identity_);
        else if (type == 0x02 && index == 0)
            reply = ConfigurationDescriptor(identity_);
        else if (type == 0x03)
            reply = StringDescriptor(identity_, index);
        ok = !reply.empty();
    } else if (requestType == 0x80 && request == 0x00) { // GET_STATUS
        reply = {0, 0};
    } else if (requestType == 0x80 && request == 0x08) { // GET_CONFIGURATION
        reply = {1};
    } else if (!(requestType & 0x80) && (request == 0x01 || request == 0x09 || request == 0x0B)) {
        // CLEAR_FEATURE, SET_CONFIGURATION, SET_INTERFACE: nothing to change.
    } else {
        ok = false;
    }
    if (!ok) {
        Complete(urb, 0, -EPIPE); // the device stalls requests it does not know
        return 0;
    }
    const std::size_t n = std::min(room, reply.size());
    std::copy_n(reply.begin(), n, urb.buffer + kSetupBytes);
    Complete(urb, int(n), 0);
    return 0;
}

void UsbfsSession::Serve(std::uint8_t address) {
    auto it = pending_.find(address);
    if (it == pending_.end()) return;
    std::deque<Urb>& queue = it->second;
    while (!queue.empty() && !disconnected_) {
        Urb urb = queue.front();
        if (address == kImageEndpoint) {
            if (!ServeImage(urb)) break;
            queue.pop_front();
            const std::size_t delivered = delivered_;
            Complete(urb, urb.actualLength, urb.status);
            if (onImageProgress) onImageProgress(delivered);
            continue;
        }
        UsbEndpoint* ep = device_ ? device_->EndPointOf(address) : nullptr;
        std::size_t moved = std::size_t(urb.length);
        if (!ep || !ep->XferData(urb.buffer, moved)) {
            // A device that fails the URB says how; otherwise it has nothing to answer
            // yet and keeps the URB until it has.
            if (!ep || ep->LastStatus() == 0) break;
            queue.pop_front();
            Complete(urb, 0, ep->LastStatus());
            continue;
        }
        queue.pop_front();
        Complete(urb, int(moved), 0);
    }
    InFlightChanged();
}

bool UsbfsSession::ServeImage(Urb& urb) {
    const bool continued = (urb.flags & USBDEVFS_URB_BULK_CONTINUATION) != 0;
    if (cancelContinued_ && continued) {
        // The transfer already ended with a short packet.
        urb.actualLength = 0;
        urb.status = -EREMOTEIO;
        return true;
    }
    if (!continued) cancelContinued_ = false;
    if (!streaming_) {
        UsbEndpoint* ep = device_ ? device_->EndPointOf(kImageEndpoint) : nullptr;
        if (!ep) return false;
        image_.resize(imageRoom_);
        std::size_t got = imageRoom_;
        if (!ep->XferData(image_.data(), got)) {
            // A failed read fails the URB; no image waiting (no exposure yet, or an
            // image that never comes) leaves it waiting.
            if (ep->LastStatus() == 0) return false;
            cancelContinued_ = true; // the rest of this transfer's URBs fail with it
            urb.actualLength = 0;
            urb.status = ep->LastStatus();
            return true;
        }
        image_.resize(got);
        imageAt_ = 0;
        streaming_ = true;
        zeroPacketDue_ = false;
    }

    const std::size_t room = std::size_t(urb.length);
    const std::size_t remaining = image_.size() - imageAt_;
    std::size_t take = 0;     // bytes that land in the URB
    std::size_t consumed = 0; // bytes of the stream the device sent
    int status = 0;
    if (remaining < room) {
        take = consumed = remaining; // full packets, then a short (or empty) one
    } else if (room % kPacket == 0) {
        take = consumed = room;
    } else {
        const std::size_t full = room / kPacket * kPacket;
        const std::size_t next = std::min(kPacket, remaining - full);
        if (next <= room - full) {
            take = consumed = full + next;
        } else {
            take = room; // the next packet does not fit: babble
            consumed = full + next;
            status = -EOVERFLOW;
        }
    }
    std::memcpy(urb.buffer, image_.data() + imageAt_, take);
    imageAt_ += consumed;
    delivered_ += take;
    stats_.imageBytes += static_cast<long long>(take);
    stats_.imagePackets += int((consumed + kPacket - 1) / kPacket);
    const bool shortUrb = take < room;
    if (shortUrb && consumed % kPacket == 0) ++stats_.imagePackets; // the empty packet that ended it

    if (imageAt_ >= image_.size()) {
        if (shortUrb || image_.size() % kPacket != 0) {
            streaming_ = false;
        } else if (zeroPacketDue_) {
            streaming_ = zeroPacketDue_ = false;
        } else {
            zeroPacketDue_ = true; // the stream ended with this full URB: an empty packet follows
        }
    }
    if (shortUrb) cancelContinued_ = true;
    if (shortUrb && status == 0 && (urb.flags & USBDEVFS_URB_SHORT_NOT_OK)) status = -EREMOTEIO;
    urb.actualLength = int(take);
    urb.status = status;
    return true;
}

int UsbfsSession::Discard(std::uint64_t hostAddress) {
    if (disconnected_) return ENODEV;
    for (auto& [address, queue] : pending_) {
        auto it = std::find_if(queue.begin(), queue.end(),
                               [hostAddress](const Urb& u) { return u.hostAddress == hostAddress; });
        if (it == queue.end()) continue;
        Urb urb = *it;
        queue.erase(it);
        ++stats_.discards;
        if (onDiscard) onDiscard(address);
        Complete(urb, 0, -ECONNRESET);
        return 0;
    }
    return EINVAL; // completed already, or not ours
}

std::optional<Urb> UsbfsSession::Reap(int& error) {
    error = 0;
    if (completed_.empty()) {
        error = disconnected_ ? ENODEV : EAGAIN;
        return std::nullopt;
    }
    Urb urb = completed_.front();
    completed_.pop_front();
    InFlightChanged();
    return urb;
}

void UsbfsSession::Pump() {
    if (disconnected_) return;
    for (std::uint8_t address : {std::uint8_t(0x88), std::uint8_t(0x81), kImageEndpoint}) {
        Serve(address);
        if (disconnected_) return;
    }
}

int UsbfsSession::Reset() {
    if (disconnected_) return ENODEV;
    ++stats_.resets;
    for (auto& [address, queue] : pending_) {
        for (const Urb& urb : queue) Complete(urb, 0, -ENOENT);
        queue.clear();
    }
    streaming_ = zeroPacketDue_ = cancelContinued_ = false;
    // libusb releases its interfaces before the reset and claims them again after it,
    // so the device is restarted whether or not this file holds it now.
    device_.reset();
    if (onReset) onReset();
    // The device is the same one afterwards: this file keeps its claim on it.
    if (claimed_ && open_) {
        device_ = open_();
        if (!device_) claimed_ = false;
    }
    InFlightChanged();
    return 0;
}

void UsbfsSession::Disconnect() {
    if (disconnected_) return;
    disconnected_ = true;
    for (auto& [address, queue] : pending_) {
        for (const Urb& urb : queue) Complete(urb, 0, -ESHUTDOWN);
        queue.clear();
    }
    device_.reset();
    claimed_ = false;
    streaming_ = false;
    InFlightChanged();
}

std::vector<Urb> UsbfsSession::TakeAll() {
    std::vector<Urb> all(completed_.begin(), completed_.end());
    completed_.clear();
    for (auto& [address, queue] : pending_) {
        all.insert(all.end(), queue.begin(), queue.end());
        queue.clear();
    }
    InFlightChanged();
    return all;
}

} // namespace orvane::usbfs
