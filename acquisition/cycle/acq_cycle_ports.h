#pragma once
// What the acquisition cycle needs around it: the sensor link, the image read, the
// one-shot timer that steps it, and the roles of its host: the settings, the clock, the
// window (repaint, close, beep, preview point), the user (Ctrl+Alt, the sensor choice)
// and the output (the hand-off of a finished image, error reports, the log). The program plugs in the real
// ones (acq_cycle_protocol.h, headless_runner.h, the main window); tests plug in their own.
#include "config/settings_keys.h"
#include "image/acq_flags.h"
#include "image/raw_image.h"
#include "image/screen_point.h"
#include "sensor/protocol_codes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orvane {

// The photodiode bytes of one status report.
using CyclePhotodiode = PhotodiodeBytes;

// The operations of the sensor link the cycle uses, one slot at a time (0 = T1, 1 = T2).
class CycleSensor {
public:
    virtual ~CycleSensor() = default;
    virtual ResultCode EnsureOpen(int slot) = 0;
    virtual ResultCode ForceCloseDevice(int slot) = 0;
    virtual void Reconnect(int slot) = 0;
    virtual int DeviceCount() = 0;
    // Returns the result of the presence command; `text` is the whole information text.
    virtual ResultCode ReadSensorInfo(int slot, std::string& text) = 0;
    virtual bool ReadSerialNumber(int slot, std::uint32_t& serial) = 0;
    virtual ResultCode GetStatus(int slot, std::uint8_t& acqState, std::uint8_t& stateFlags,
                                 std::uint8_t& auxByte) = 0;
    virtual ResultCode GetOscilloscope(int slot, std::uint8_t& acqState, std::uint8_t& stateFlags,
                                       std::uint8_t& auxByte, CyclePhotodiode& samples) = 0;
    // One command exchange; `reply` receives the DataStage (empty: none).
    virtual ResultCode Command(std::uint8_t code, std::int16_t value, std::uint32_t parameter,
                               std::span<std::uint8_t> reply, int slot) = 0;
    virtual bool XferDarkImgTest(int slot) = 0;
};

// The image read of one exposure: kReadImageOk image delivered, kReadImageDarkStarted
// dark image started (call again), kReadImageTransferFailed, kReadImageDarkNotStarted.
class CycleImageSource {
public:
    virtual ~CycleImageSource() = default;
    virtual int ReadImage(AcqFlags flags, std::optional<ScreenPoint> preview, std::int32_t* energy, int slot,
                          RawImage& out) = 0;
    // The demo image (see demo_mode.h); returns kReadImageOk.
    virtual int ReadDemoImage(AcqFlags flags, std::optional<ScreenPoint> preview, std::int32_t* energy,
                              RawImage& out, std::int32_t energyValue) = 0;
};

// The sensor settings the cycle reads and writes.
class CycleSettings {
public:
    virtual ~CycleSettings() = default;
    // An integer or flag key of the settings (settings::key; the cycle uses those of
    // section SENSOR), read afresh on every call: the key's default when it is absent.
    virtual std::int32_t ReadSensorInt(const settings::IntKey& key) = 0;
    virtual void WriteSensorInt(const settings::IntKey& key, std::int32_t value) = 0;
    // The parameters dialog closed: the protocol trace switch (LogInfo) is read again.
    virtual void ReloadLogInfo() {}
};

// The milliseconds clock of the cycle's timeouts and blinking.
class CycleClock {
public:
    virtual ~CycleClock() = default;
    virtual std::uint32_t TickCount() = 0;
};

// The window the cycle shows itself in.
class CycleView {
public:
    virtual ~CycleView() = default;
    // The display state changed; `now` asks for the window update at once.
    virtual void Repaint(bool now) = 0;
    // The leave state reached: the program leaves.
    virtual void CloseWindow() = 0;
    virtual void Beep() = 0;
    // Horizontal centre and bottom edge of the main window on the screen; none without a window.
    virtual std::optional<ScreenPoint> PreviewPoint() = 0;
};

// What the person at the program tells the cycle.
class CycleUser {
public:
    virtual ~CycleUser() = default;
    // Ctrl and Alt are both held (demo mode's exposure).
    virtual bool CtrlAltHeld() = 0;
    // The sensor choice between two connected sensors (oscilloscope variant): 25202 = T1,
    // 25203 = T2, 2 = cancel (see sensor_choice.h).
    virtual int ChooseSensor() = 0;
};

// Where the cycle's results and reports go.
class CycleOutput {
public:
    virtual ~CycleOutput() = default;
    // Hands one finished image to the result stage. May throw the file error of the
    // result writers; the cycle reports it and goes on.
    virtual void FinishAcquisition(RawImage& image, int slot) = 0;
    // Reports a message the cycle cannot handle itself (a file error of the result stage).
    virtual void ReportError(const std::string& text) = 0;
    // One line of the application log.
    virtual void AppLog(const std::string& line) = 0;
};

// A host that plays every role at once (the tests' fakes, the fuzz driver); the program
// gives its settings and clock as their own objects (program_cycle_roles.h).
class CycleHost : public CycleSettings,
                  public CycleClock,
                  public CycleView,
                  public CycleUser,
                  public CycleOutput {};

// The roles the cycle is given, each its own object or all one host.
struct CycleRoles {
    CycleSettings& settings;
    CycleClock& clock;
    CycleView& view;
    CycleUser& user;
    CycleOutput& output;

    static CycleRoles Of(CycleHost& host) { return {host, host, host, host, host}; }
};

// The window timer that steps the cycle, used one-shot: every step kills it and sets it
// again with the period of the next step.
class CycleTimer {
public:
    virtual ~CycleTimer() = default;
    virtual void Set(std::uint32_t periodMs) = 0;
    virtual void Kill() = 0;
};

// Sends the oscilloscope messages to the client; returns the client's answer (-1 = stop).
class OscilloscopeSink {
public:
    virtual ~OscilloscopeSink() = default;
    virtual std::int32_t Send(std::uint32_t code, std::span<const std::uint8_t> bytes) = 0;
};

} // namespace orvane
