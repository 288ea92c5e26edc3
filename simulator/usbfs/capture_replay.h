#pragma once
// A captured sensor session played back as the device behind the emulated usbfs node:
// each transfer the program makes is taken against the next transfer of the capture.
// An OUT transfer must be the captured one (under the masking rule of
// captured_session.h); an IN transfer on the captured endpoint is answered with the
// captured bytes and status, at the captured pace (as long after the request as the
// sensor took) or at once. A sensor that left during the capture leaves again at the
// same transfer and comes back when the capture shows it back.
//
// The first transfer that differs stops the replay: from then on nothing is answered,
// and Report() says where and how it differed. A program that goes on after the last
// transfer of the capture stops it the same way ("the capture ended").
//
// Thread-safe: the device objects are called on umockdev's thread, the state is read
// on any other.
#include "sensor/usb_device.h"
#include "simulator/usbfs/captured_session.h"
#include "simulator/usbfs/usbfs_sensor_bus.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvane::usbfs {

enum class ReplayPace { Captured, Fast };

class CaptureReplay {
public:
    enum class State {
        Running,  // transfers left
        Complete, // every transfer of the capture was made
        Diverged, // the program did something else
        Ended,    // the program went on after the capture's last transfer
    };

    CaptureReplay(CapturedSession session, ReplayPace pace);

    // The emulated bus's setup for this capture: one sensor of the captured size,
    // answering from here. The object must outlive the bus.
    UsbfsSetup Setup();

    State Current() const;
    int Replayed() const; // transfers made so far
    int Total() const;
    // What happened, for people: empty while running.
    std::string Report() const;

    // For the device objects (any thread).
    bool Out(std::uint8_t endpoint, const std::uint8_t* bytes, std::size_t& length, int& status);
    bool In(std::uint8_t endpoint, std::uint8_t* buffer, std::size_t& length, int& status);
    std::optional<Departure> TakeDeparture();
    void Discarded(std::uint8_t endpoint);

private:
    using Clock = std::chrono::steady_clock;
    // With mutex_ held: the replay stops here with a report.
    void Diverge(const std::string& received);
    void Advance();
    int ReplugDelayAfter(std::size_t index) const;

    const CapturedSession session_;
    const ReplayPace pace_;
    mutable std::mutex mutex_;
    std::size_t next_ = 0;
    State state_ = State::Running;
    std::string report_;
    std::uint8_t lastSequence_ = 0;            // of the program's last command
    std::optional<Clock::time_point> askedAt_; // when the program first asked for the next IN transfer
    std::optional<Departure> departure_;
    std::map<std::uint8_t, bool>
        held_; // an IN transfer the capture shows cancelled: the URB waits for its cancel
    // The program cancelled an IN transfer that the capture shows answered, while the
    // replay still waited for its captured pace: the program's own time-out struck first.
    std::string gaveUp_;
};

} // namespace orvane::usbfs
