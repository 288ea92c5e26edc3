/*
 * Puts simulated USB devices on a umockdev testbed and answers the usbfs ioctls a host makes on
 * them. An ioctl arrives at a signal handler, which locks a weak reference to the core. The core
 * finds the client's session, and the session's URBs go to a device object from the simulated bus
 * or from the configured source. Nodes, open files and timers are shared under one mutex. A
 * service thread carries out delayed plugs and unplugs and drops closed files. Start has to follow
 * construction, and Shutdown has to come before the core is destroyed.
 */
#include "simulator/usbfs/usbfs_sensor_bus.h"

#include "simulator/content/phantom_content.h"
#include "simulator/sensor_content.h"

#include <sys/ioctl.h>

#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace orvane::usbfs {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one GObject reference.
template <typename T> class GRef {
public:
    // Takes over a reference the caller already holds and adds none.
    explicit GRef(T* object = nullptr) : object_(object) {}
    ~GRef() {
        if (object_) g_object_unref(object_);
    }
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    // The swap leaves the old object in `other`, whose destructor releases it. Assigning from a
    // temporary therefore frees the previous object at the end of the statement.
    GRef& operator=(GRef&& other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Hands the reference to the caller. The destructor then finds null and releases nothing.
    T* release() { return std::exchange(object_, nullptr); }

private:
    T* object_;
};

// How often closed files are looked for while no ioctl comes.
constexpr std::chrono::milliseconds kSweepPeriod(50);

constexpr std::uint32_t kCapabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                        USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

} // namespace

// Holds all the state behind the public class. Public methods that touch nodes, clients or timers
// take mutex_ themselves, while the private ones expect it to be held. The mutex is not recursive,
// so a private method that called such a public one would deadlock.
class UsbfsSensorBus::Core {
public:
    explicit Core(UsbfsSetup setup);
    ~Core();

    void Start(const std::shared_ptr<Core>& self);
    void Shutdown();

    // True from the moment the testbed exists until Shutdown, even if a single device could not be
    // added to it.
    bool Ready() const { return testbed_ != nullptr; }
    std::string RootDir() const { return root_; }
    int SensorCount() const { return sensorCount_; }

    bool IsPlugged(int sensor) const;
    void Plug(int sensor);
    void PlugAfter(int sensor, int afterMs);
    void Unplug(int sensor, int replugAfterMs);
    void UnplugAfter(int sensor, int afterMs, int replugAfterMs);
    void UnplugDuringImageRead(int sensor, int transfer, std::size_t afterBytes, int replugAfterMs);
    int TriggerExposures(const std::vector<int>& sensors);
    // Works without mutex_. A sensor unplugged through this object leaves the testbed only when
    // FollowSimulatedBus runs, which is after a handled ioctl.
    sim::SimulatedBus& Simulated() { return *simulated_; }
    DeviceStats Stats(int node) const;
    std::string DevNode(int sensor) const;

    // umockdev's thread.
    void Connected(UMockdevIoctlClient* client);
    void Vanished(UMockdevIoctlClient* client);
    void Ioctl(UMockdevIoctlClient* client);

private:
    // One device on the bus: a sensor (index < sensorCount_) or another device.
    struct Node {
        DeviceIdentity identity;
        // For a sensor this equals its index in nodes_; -1 marks another device, which has no
        // counterpart on the simulated bus.
        int sensor = -1;
        // The port is fixed at construction, while the device number changes with each plug. After
        // an unplug the old number stays here until the next plug.
        DeviceLocation where;
        bool present = false;
        // Packed size of one image of this sensor; it stays 0 for other devices.
        std::size_t imageRoom = 0;
        DeviceStats stats;
        // Leave during an image read.
        int leaveOnTransfer = 0;    // image reads to start until the one to interrupt; 0 = none
        bool leaveThisRead = false; // the read going on is that one
        std::size_t leaveAfterBytes = 0;
        // Delay before the sensor comes back; a negative value means it stays away.
        int leaveReplugMs = -1;
    };
    // One open file of a device node.
    struct Client {
        // Index in nodes_, or -1 if the opened path matched no node.
        int node = -1;
        // Null when no node matched; Ioctl then answers ENODEV.
        std::unique_ptr<UsbfsSession> session;
    };
    struct Timed {
        Clock::time_point at;
        // Used as an index in nodes_, which for sensors is the same number.
        int sensor;
        bool plug; // else unplug
        int replugAfterMs;
    };

    // All with mutex_ held.
    void PlugLocked(int node);
    void UnplugLocked(int node, int replugAfterMs);
    void Schedule(Timed timed);
    void FollowSimulatedBus();
    // The source's sensor `node` leaves when it says so.
    void FollowSource(int node);
    void ForgetLocked(std::map<UMockdevIoctlClient*, Client>::iterator it);
    // Drops the files whose host end is closed.
    void SweepClosed();
    void ImageProgress(int node, std::size_t delivered);
    std::unique_ptr<UsbDevice> OpenSensor(int sensor);
    void Free(std::vector<Urb> urbs);
    int Handle(Client& client, unsigned long request, UMockdevIoctlData* arg, long& result);
    void Service();

    UsbfsSetup setup_;
    // Weak, so that the core does not keep itself alive. Connected copies it into the handlers it
    // attaches to each client.
    std::weak_ptr<Core> self_;
    int sensorCount_ = 0;
    std::unique_ptr<sim::SimulatedBus> simulated_;
    UMockdevTestbed* testbed_ = nullptr;
    UMockdevIoctlBase* handler_ = nullptr;
    // Handler ids on handler_ only; the handlers attached to single clients are not listed here.
    std::vector<gulong> signals_;
    std::string root_;

    mutable std::mutex mutex_;
    // Notified when an action is scheduled and when stopping_ is set, so that Service works out
    // its next deadline again.
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<Node> nodes_;
    // Each key carries a reference taken in Connected and dropped in ForgetLocked or Shutdown.
    std::map<UMockdevIoctlClient*, Client> clients_;
    int nextDevnum_ = 2; // 1 is the root hub
    // In order of scheduling, not of time; Service scans the whole list for the next deadline.
    std::vector<Timed> timed_;
    std::thread service_;
};

namespace {

// The signal handlers hold the core weakly: a call that comes in while the bus goes
// keeps it alive to its end, and after that no call reaches it.
using CoreRef = std::weak_ptr<UsbfsSensorBus::Core>;

// Gives null once the core is gone. Otherwise the returned pointer keeps the core alive for the
// length of the handler.
std::shared_ptr<UsbfsSensorBus::Core> CoreOf(gpointer data) {
    return static_cast<CoreRef*>(data)->lock();
}

// Runs when GLib destroys the closure. Each connection has its own CoreRef, so each is deleted
// once.
void FreeCoreRef(gpointer data, GClosure*) {
    delete static_cast<CoreRef*>(data);
}

// Without a core the call is still completed, with ENODEV, because the host would otherwise wait
// for its answer. TRUE tells umockdev that the ioctl has been dealt with.
gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    if (auto core = CoreOf(data))
        core->Ioctl(client);
    else
        umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
}

void OnConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    if (auto core = CoreOf(data)) core->Connected(client);
}

void OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    if (auto core = CoreOf(data)) core->Vanished(client);
}

// The property also changes when a client becomes connected, so only the change to disconnected is
// passed on.
void OnConnectedChanged(GObject* object, GParamSpec*, gpointer data) {
    auto* client = reinterpret_cast<UMockdevIoctlClient*>(object);
    if (umockdev_ioctl_client_get_connected(client)) return;
    if (auto core = CoreOf(data)) core->Vanished(client);
}

// The 32-bit count wraps to 0 after 2^32 ms, about 49.7 days.
std::uint32_t MillisecondsSince(Clock::time_point start) {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

} // namespace

// Builds the simulated bus and the node list but puts nothing on the testbed; Start does that.
// Sensors come first in nodes_, the other devices after them. With two sensors and one other
// device, the indices are 0, 1, 2 and the ports 1, 2, 3. The list does not change size afterwards,
// so indices kept in clients, timers and callbacks stay valid.
UsbfsSensorBus::Core::Core(UsbfsSetup setup) : setup_(std::move(setup)) {
    sensorCount_ = int(setup_.config.sensors.size());
    sim::PhantomOptions options;
    options.seed = setup_.seed;
    const Clock::time_point start = Clock::now();
    std::shared_ptr<sim::SensorContent> content;
    if (setup_.flatContent)
        content = sim::MakeFlatContent();
    else
        content = sim::MakePhantomContent(options);
    simulated_ = std::make_unique<sim::SimulatedBus>(setup_.config, std::move(content),
                                                     [start] { return MillisecondsSince(start); });
    for (int i = 0; i < sensorCount_; ++i) {
        const sim::SensorConfig& c = setup_.config.sensors[std::size_t(i)];
        Node node;
        node.identity = SensorIdentity(c.vendorId, c.productId, c.serial, c.size);
        // If the source lists fewer identities than there are sensors, the remaining sensors keep
        // the identity made from the config.
        if (setup_.source && std::size_t(i) < setup_.source->identities.size())
            node.identity = setup_.source->identities[std::size_t(i)];
        node.sensor = i;
        node.where.port = i + 1;
        // Comes from the config's sensor even when the source supplies the identity.
        node.imageRoom = sim::IdentityOf(c).geometry.PackedBytes();
        nodes_.push_back(std::move(node));
    }
    for (std::size_t k = 0; k < setup_.others.size(); ++k) {
        Node node;
        node.identity.vendorId = setup_.others[k].vendorId;
        node.identity.productId = setup_.others[k].productId;
        node.identity.product = "Other device";
        node.identity.endpoints = {{0x01, 0x02}, {0x81, 0x02}};
        node.where.port = sensorCount_ + int(k) + 1;
        nodes_.push_back(std::move(node));
    }
}

// The service thread must have been joined by now, since destroying a joinable std::thread ends
// the process. GObject references are not released here either; Shutdown does both.
UsbfsSensorBus::Core::~Core() = default;

// Separate from the constructor because the signal closures need a shared_ptr to the core, which
// does not exist until construction is over. If no testbed can be made, it returns without a
// handler or a service thread, Ready() stays false and PlugLocked does nothing.
void UsbfsSensorBus::Core::Start(const std::shared_ptr<Core>& self) {
    self_ = self;
    testbed_ = umockdev_testbed_new();
    if (!testbed_) return;
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    root_ = root ? root : "";
    g_free(root);
    handler_ = umockdev_ioctl_base_new();
    // Gives every connection its own heap-allocated weak reference, which FreeCoreRef deletes
    // along with the closure.
    auto connect = [&](gpointer instance, const char* signal, GCallback callback) {
        signals_.push_back(g_signal_connect_data(instance, signal, callback, new CoreRef(self), &FreeCoreRef,
                                                 GConnectFlags(0)));
    };
    // The handlers are connected before any device is added, so a program that opens a node as
    // soon as it appears is noticed.
    connect(handler_, "handle-ioctl", G_CALLBACK(&OnIoctl));
    connect(handler_, "client-connected", G_CALLBACK(&OnConnected));
    connect(handler_, "client-vanished", G_CALLBACK(&OnVanished));

    std::lock_guard lock(mutex_);
    for (int i = 0; i < int(nodes_.size()); ++i) {
        const Node& node = nodes_[std::size_t(i)];
        // Only sensors can be absent at start. An absent one is also unplugged on the simulated
        // bus, because OpenSensor counts the sensors plugged there to find a position.
        const bool absent =
            node.sensor >= 0 && std::find(setup_.absentAtStart.begin(), setup_.absentAtStart.end(),
                                          node.sensor) != setup_.absentAtStart.end();
        if (absent)
            simulated_->Unplug(node.sensor);
        else
            PlugLocked(i);
    }
    // Service first waits for mutex_, which is held here until Start returns. The raw `this` stays
    // valid because Shutdown joins the thread before the core goes.
    service_ = std::thread([this] { Service(); });
}

// The order matters: first the service thread ends, so no timer can plug a device again, then the
// signals are cut, then the clients and their URBs are released, and the testbed and handler go
// last. A second call finds everything empty and does nothing.
void UsbfsSensorBus::Core::Shutdown() {
    {
        // The flag is set under the lock so that Service cannot miss it between its check and its
        // wait.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined without the lock, because Service must take mutex_ again to leave its wait.
    if (service_.joinable()) service_.join();
    if (handler_) {
        // After this no new call reaches the core; the closures free their references.
        for (gulong id : signals_) g_signal_handler_disconnect(handler_, id);
        signals_.clear();
    }
    {
        std::lock_guard lock(mutex_);
        // Clients without a session hold a reference too, so the unref does not depend on the
        // session.
        for (auto& [client, c] : clients_) {
            if (c.session) Free(c.session->TakeAll());
            g_object_unref(client);
        }
        clients_.clear();
    }
    if (testbed_) g_object_unref(testbed_);
    if (handler_) g_object_unref(handler_);
    testbed_ = nullptr;
    handler_ = nullptr;
}

bool UsbfsSensorBus::Core::IsPlugged(int sensor) const {
    std::lock_guard lock(mutex_);
    return sensor >= 0 && sensor < sensorCount_ && nodes_[std::size_t(sensor)].present;
}

void UsbfsSensorBus::Core::Plug(int sensor) {
    std::lock_guard lock(mutex_);
    if (sensor >= 0 && sensor < sensorCount_) PlugLocked(sensor);
}

// A negative delay counts as 0. Even then the service thread does the plugging, not the caller.
void UsbfsSensorBus::Core::PlugAfter(int sensor, int afterMs) {
    std::lock_guard lock(mutex_);
    if (sensor >= 0 && sensor < sensorCount_)
        Schedule({Clock::now() + std::chrono::milliseconds(std::max(afterMs, 0)), sensor, true, -1});
}

void UsbfsSensorBus::Core::Unplug(int sensor, int replugAfterMs) {
    std::lock_guard lock(mutex_);
    if (sensor >= 0 && sensor < sensorCount_) UnplugLocked(sensor, replugAfterMs);
}

void UsbfsSensorBus::Core::UnplugAfter(int sensor, int afterMs, int replugAfterMs) {
    std::lock_guard lock(mutex_);
    if (sensor >= 0 && sensor < sensorCount_)
        Schedule(
            {Clock::now() + std::chrono::milliseconds(std::max(afterMs, 0)), sensor, false, replugAfterMs});
}

// Only arms the departure; ImageProgress counts the reads and carries it out. A new call replaces
// the earlier plan, and a `transfer` of 0 or less cancels it.
void UsbfsSensorBus::Core::UnplugDuringImageRead(int sensor, int transfer, std::size_t afterBytes,
                                                 int replugAfterMs) {
    std::lock_guard lock(mutex_);
    if (sensor < 0 || sensor >= sensorCount_) return;
    Node& node = nodes_[std::size_t(sensor)];
    node.leaveOnTransfer = std::max(transfer, 0);
    node.leaveThisRead = false;
    node.leaveAfterBytes = afterBytes;
    node.leaveReplugMs = replugAfterMs;
}

int UsbfsSensorBus::Core::TriggerExposures(const std::vector<int>& sensors) {
    // Under the lock no URB is answered, so no status read sees one exposure without the other.
    std::lock_guard lock(mutex_);
    // Indices out of range and sensors that are off the bus are skipped and not counted.
    int exposed = 0;
    for (int i : sensors)
        if (i >= 0 && i < sensorCount_ && nodes_[std::size_t(i)].present && simulated_->TriggerExposure(i))
            ++exposed;
    return exposed;
}

// Takes an index in nodes_, so it serves sensors and other devices alike. An unknown index gives
// default values.
DeviceStats UsbfsSensorBus::Core::Stats(int node) const {
    std::lock_guard lock(mutex_);
    if (node < 0 || node >= int(nodes_.size())) return {};
    DeviceStats stats = nodes_[std::size_t(node)].stats;
    // The pending count is worked out anew as the sum over all open files of the node, since one
    // device can be open more than once.
    stats.pending = 0;
    for (const auto& [client, c] : clients_)
        if (c.node == node && c.session) stats.pending += c.session->PendingCount();
    return stats;
}

// Empty while the sensor is unplugged: the stored device number is then that of a device which has
// left.
std::string UsbfsSensorBus::Core::DevNode(int sensor) const {
    std::lock_guard lock(mutex_);
    if (sensor < 0 || sensor >= sensorCount_ || !nodes_[std::size_t(sensor)].present) return {};
    return nodes_[std::size_t(sensor)].where.DevNode();
}

// Does nothing if the node is already present or there is no testbed. On failure it reports to
// stderr and leaves `present` false, so a later plug tries again with the next device number.
void UsbfsSensorBus::Core::PlugLocked(int index) {
    Node& node = nodes_[std::size_t(index)];
    if (node.present || !testbed_) return;
    // The simulated sensor is back before the node appears, so a host that opens the node at once
    // finds it there.
    if (node.sensor >= 0 && !simulated_->IsPlugged(node.sensor)) simulated_->Plug(node.sensor);
    // A new arrival is a new device number, as the hub gives it.
    node.where.devnum = nextDevnum_;
    // Runs from 2 to 127, the highest USB device address, and then starts again at 2.
    nextDevnum_ = nextDevnum_ >= 127 ? 2 : nextDevnum_ + 1;
    GError* error = nullptr;
    // The node answers its ioctls before its "add" event announces it.
    if (!umockdev_testbed_attach_ioctl(testbed_, node.where.DevNode().c_str(), handler_, &error)) {
        std::fprintf(stderr, "usbfs sensor: cannot emulate %s: %s\n", node.where.DevNode().c_str(),
                     error ? error->message : "?");
        g_clear_error(&error);
        return;
    }
    if (!umockdev_testbed_add_from_string(testbed_, SysfsRecord(node.identity, node.where).c_str(), &error)) {
        std::fprintf(stderr, "usbfs sensor: cannot add %s: %s\n", node.where.SysPath().c_str(),
                     error ? error->message : "?");
        g_clear_error(&error);
        // Undoes the attach above, so that no ioctl handler stays on a path without a device.
        umockdev_testbed_detach_ioctl(testbed_, node.where.DevNode().c_str(), nullptr);
        return;
    }
    // Set only after both steps succeeded, since UnplugLocked undoes both for a present node.
    node.present = true;
}

// Can run inside a session's own progress callback, by way of ImageProgress. It therefore only
// marks sessions as disconnected and erases none; their entries stay until the host closes the
// file.
void UsbfsSensorBus::Core::UnplugLocked(int index, int replugAfterMs) {
    Node& node = nodes_[std::size_t(index)];
    if (!node.present) return;
    node.present = false;
    // A planned departure ends here, so the sensor does not leave a second time for it after a
    // replug.
    node.leaveOnTransfer = 0;
    node.leaveThisRead = false;
    // What the host has in flight fails first, then the device leaves with its event.
    for (auto& [client, c] : clients_)
        if (c.node == index && c.session) c.session->Disconnect();
    // The event is sent while the sysfs entry still exists, because it is addressed by that path.
    umockdev_testbed_uevent(testbed_, node.where.SysPath().c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, node.where.SysPath().c_str());
    umockdev_testbed_detach_ioctl(testbed_, node.where.DevNode().c_str(), nullptr);
    // The check is needed because FollowSimulatedBus calls this after the simulated bus has
    // already removed the sensor.
    if (node.sensor >= 0 && simulated_->IsPlugged(node.sensor)) simulated_->Unplug(node.sensor);
    // A delay of 0 still goes through the timer list, so the replug happens on a later pass of the
    // service thread. A negative delay schedules nothing.
    if (replugAfterMs >= 0)
        Schedule({Clock::now() + std::chrono::milliseconds(replugAfterMs), index, true, -1});
}

void UsbfsSensorBus::Core::Schedule(Timed timed) {
    timed_.push_back(timed);
    wake_.notify_all();
}

// Carries out one due action per pass and then searches again. Of several due actions, the one
// scheduled first runs first, whatever their exact times. The sweep runs only when nothing is due.
void UsbfsSensorBus::Core::Service() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        auto due = std::find_if(timed_.begin(), timed_.end(), [now](const Timed& t) { return t.at <= now; });
        if (due != timed_.end()) {
            // Copied and erased before it runs, because UnplugLocked may add a replug to timed_
            // and so invalidate the iterator.
            const Timed t = *due;
            timed_.erase(due);
            if (t.plug)
                PlugLocked(t.sensor);
            else
                UnplugLocked(t.sensor, t.replugAfterMs);
            continue;
        }
        SweepClosed();
        // Sleeps until the next sweep or the earliest action, whichever is sooner: with an action
        // due in 20 ms it waits 20 ms, with one due in 200 ms it waits 50 ms.
        Clock::time_point until = now + kSweepPeriod;
        for (const Timed& t : timed_) until = std::min(until, t.at);
        // Releases mutex_ while waiting. An early wake-up does no harm, as the loop looks at the
        // clock and the list again.
        wake_.wait_until(lock, until);
    }
}

void UsbfsSensorBus::Core::FollowSimulatedBus() {
    // A sensor the simulated bus took away itself (its unplug fault) leaves the testbed too.
    for (int i = 0; i < sensorCount_; ++i)
        if (nodes_[std::size_t(i)].present && !simulated_->IsPlugged(i))
            UnplugLocked(i, setup_.replugAfterSimulatedLeave);
}

void UsbfsSensorBus::Core::FollowSource(int index) {
    // A sensor of the source that leaves now (not during an image read: that one
    // leaves as the read gets where it should).
    if (index < 0 || index >= sensorCount_ || !setup_.source || !setup_.source->departure) return;
    Node& node = nodes_[std::size_t(index)];
    // With a departure already armed for the read going on, the source is not asked again, so that
    // plan is kept.
    if (!node.present || node.leaveThisRead) return;
    if (const std::optional<Departure> d = setup_.source->departure()) {
        if (d->afterBytes == 0) {
            UnplugLocked(index, d->replugAfterMs);
        } else {
            // Only arms the departure; ImageProgress carries it out once enough bytes have been
            // delivered.
            node.leaveThisRead = true;
            node.leaveAfterBytes = d->afterBytes;
            node.leaveReplugMs = d->replugAfterMs;
        }
    }
}

// `delivered` is the number of bytes of the current image read so far, with 0 marking its start. A
// departure from the source replaces one set by UnplugDuringImageRead. The unplug happens at the
// first report that reaches the limit, so more bytes than asked for may have gone out.
void UsbfsSensorBus::Core::ImageProgress(int index, std::size_t delivered) {
    Node& node = nodes_[std::size_t(index)];
    if (node.sensor >= 0 && setup_.source && setup_.source->departure) {
        if (const std::optional<Departure> d = setup_.source->departure()) {
            node.leaveOnTransfer = 0;
            node.leaveThisRead = true;
            node.leaveAfterBytes = d->afterBytes;
            node.leaveReplugMs = d->replugAfterMs;
        }
    }
    if (delivered == 0 && node.leaveOnTransfer > 0) {
        // An image read starts: the one to interrupt, or one before it.
        node.leaveThisRead = --node.leaveOnTransfer == 0;
    }
    // With a limit of 0 the comparison is already false at the start of the read, so the sensor
    // leaves before any byte is delivered.
    if (!node.leaveThisRead || delivered < node.leaveAfterBytes) return;
    node.leaveThisRead = false;
    UnplugLocked(index, node.leaveReplugMs);
}

// A configured source replaces the simulated bus entirely here: if it has no `open`, the result is
// null and the bus is not tried.
std::unique_ptr<UsbDevice> UsbfsSensorBus::Core::OpenSensor(int sensor) {
    if (setup_.source) return setup_.source->open ? setup_.source->open(sensor) : nullptr;
    std::unique_ptr<UsbDevice> device = simulated_->CreateDevice();
    int position = 0;
    // The device is opened by its position among the plugged sensors, not by its index. With
    // sensors 0, 1 and 2 and sensor 1 unplugged, sensor 2 is at position 1.
    for (int j = 0; j < sensor; ++j) position += simulated_->IsPlugged(j) ? 1 : 0;
    if (!device || !device->Open(position)) return nullptr;
    return device;
}

// Drops the references that SUBMITURB handed to the session. The URBs and their buffers must not
// be used after this.
void UsbfsSensorBus::Core::Free(std::vector<Urb> urbs) {
    for (const Urb& urb : urbs)
        if (urb.owner) g_object_unref(urb.owner);
}

// Creates the record and session for a newly opened file; a second notice for the same client is
// ignored. The reference taken here keeps the pointer valid as a map key until the client is
// forgotten.
void UsbfsSensorBus::Core::Connected(UMockdevIoctlClient* client) {
    std::lock_guard lock(mutex_);
    if (stopping_ || clients_.contains(client)) return;
    g_object_ref(client);
    Client& c = clients_[client];
    const std::string devnode = umockdev_ioctl_client_get_devnode(client);
    for (int i = 0; i < int(nodes_.size()); ++i) {
        Node& node = nodes_[std::size_t(i)];
        if (node.where.DevNode() != devnode) continue;
        c.node = i;
        std::function<std::unique_ptr<UsbDevice>()> open;
        // Other devices keep an empty function, so their sessions have no device object to open.
        if (node.sensor >= 0) open = [this, sensor = node.sensor] { return OpenSensor(sensor); };
        c.session =
            std::make_unique<UsbfsSession>(node.identity, node.stats, std::move(open), node.imageRoom);
        if (node.sensor >= 0) {
            // The core calls its sessions with mutex_ held, so the callbacks they make during
            // those calls may use functions that need the lock, and must not take it themselves.
            c.session->onImageProgress = [this, i](std::size_t n) { ImageProgress(i, n); };
            // Freshly powered, as the simulated bus restarts a sensor whose port is reset.
            c.session->onReset = [this, sensor = node.sensor] {
                // Both steps happen under mutex_, so FollowSimulatedBus never sees the sensor
                // missing in between and the node keeps its device number.
                simulated_->Unplug(sensor);
                simulated_->Plug(sensor);
            };
            // The source's function runs with mutex_ held, so it must not call methods of this bus
            // that take the lock.
            if (setup_.source && setup_.source->discarded)
                c.session->onDiscard = [this, sensor = node.sensor](std::uint8_t address) {
                    setup_.source->discarded(sensor, address);
                };
        }
        // An unplugged node keeps its last path, so a file opened just as the device leaves still
        // matches it and gets a session that is already disconnected.
        if (!node.present) c.session->Disconnect();
        break;
    }
    // The file's end, for umockdev versions that do not say so by the signal.
    g_signal_connect_data(client, "notify::connected", G_CALLBACK(&OnConnectedChanged), new CoreRef(self_),
                          &FreeCoreRef, GConnectFlags(0));
}

// The end of one file can be reported by the signal, by the property change and by the sweep.
// Whichever comes first removes the client, and the others find nothing.
void UsbfsSensorBus::Core::Vanished(UMockdevIoctlClient* client) {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(client);
    if (it != clients_.end()) ForgetLocked(it);
}

// Takes the URBs out of the session before the erase destroys it, and drops the client's reference
// last. The iterator is invalid afterwards.
void UsbfsSensorBus::Core::ForgetLocked(std::map<UMockdevIoctlClient*, Client>::iterator it) {
    UMockdevIoctlClient* client = it->first;
    if (it->second.session) Free(it->second.session->TakeAll());
    if (it->second.node >= 0) ++nodes_[std::size_t(it->second.node)].stats.closes;
    clients_.erase(it);
    g_object_unref(client);
}

void UsbfsSensorBus::Core::SweepClosed() {
    // umockdev (0.17) tells of a closed file only by its stream: when the host closed
    // its device file, the interface it had claimed is free again, as usbfs frees it.
    for (auto it = clients_.begin(); it != clients_.end();) {
        // Taken before ForgetLocked erases the current entry; erasing from a std::map leaves the
        // other iterators valid.
        auto next = std::next(it);
        if (!umockdev_ioctl_client_get_connected(it->first)) ForgetLocked(it);
        it = next;
    }
}

// Answers one host call. ENODEV is the default and stands when the bus is stopping, the client is
// unknown or it has no session. The answer is sent after the lock is released, so a departure this
// call set off has already happened when the host sees the result.
void UsbfsSensorBus::Core::Ioctl(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    long result = 0;
    int error = ENODEV;
    {
        std::lock_guard lock(mutex_);
        SweepClosed();
        auto it = clients_.find(client);
        if (!stopping_ && it != clients_.end() && it->second.session) {
            const int node = it->second.node;
            error = Handle(it->second, request, arg, result);
            FollowSimulatedBus();
            FollowSource(node);
        }
    }
    umockdev_ioctl_client_complete(client, error == 0 ? result : -1, error);
}

// Returns 0 or an errno value. `result` becomes the ioctl's return value on success, and only
// calls that return more than 0 need to set it.
int UsbfsSensorBus::Core::Handle(Client& client, unsigned long request, UMockdevIoctlData* arg,
                                 long& result) {
    UsbfsSession& session = *client.session;
    Node& node = nodes_[std::size_t(client.node)];
    // Fetches the `size` bytes that the host's argument points to. A null result means the host's
    // memory could not be read and is answered with EFAULT. The reference ends with the case.
    auto resolve = [arg](std::size_t size) {
        return GRef<UMockdevIoctlData>(umockdev_ioctl_data_resolve(arg, 0, size, nullptr));
    };
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        GRef<UMockdevIoctlData> caps = resolve(sizeof(std::uint32_t));
        if (!caps) return EFAULT;
        *reinterpret_cast<std::uint32_t*>(caps->data) = kCapabilities;
        return 0;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        GRef<UMockdevIoctlData> number = resolve(sizeof(unsigned int));
        if (!number) return EFAULT;
        const int interface = int(*reinterpret_cast<unsigned int*>(number->data));
        return request == USBDEVFS_CLAIMINTERFACE ? session.Claim(interface) : session.Release(interface);
    }
    case USBDEVFS_DISCONNECT_CLAIM: {
        // No kernel driver is bound to the interface: this is a plain claim.
        GRef<UMockdevIoctlData> claim = resolve(sizeof(usbdevfs_disconnect_claim));
        if (!claim) return EFAULT;
        return session.Claim(int(reinterpret_cast<usbdevfs_disconnect_claim*>(claim->data)->interface));
    }
    case USBDEVFS_SUBMITURB: {
        GRef<UMockdevIoctlData> data = resolve(sizeof(usbdevfs_urb));
        if (!data) return EFAULT;
        auto* u = reinterpret_cast<usbdevfs_urb*>(data->data);
        GRef<UMockdevIoctlData> buffer;
        // A URB without data may carry a null buffer pointer, so the pointer is followed only when
        // there is a length.
        if (u->buffer_length > 0) {
            buffer = GRef<UMockdevIoctlData>(umockdev_ioctl_data_resolve(
                data.get(), offsetof(usbdevfs_urb, buffer), std::size_t(u->buffer_length), nullptr));
            if (!buffer) return EFAULT;
        }
        Urb urb;
        // The URB's address in the host process, by which DISCARDURB names it later.
        urb.hostAddress = data->client_addr;
        urb.type = u->type;
        urb.endpoint = u->endpoint;
        urb.flags = u->flags;
        urb.buffer = buffer ? buffer->data : nullptr;
        urb.length = u->buffer_length;
        // A borrowed pointer until Submit accepts the URB. If Submit refuses, `data` still owns
        // the reference and frees it on return.
        urb.owner = data.get();
        const int r = session.Submit(urb);
        if (r == 0) data.release(); // the session holds the URB (and, through it, its buffer) now
        return r;
    }
    case USBDEVFS_DISCARDURB: {
        // Here the argument is the URB's address itself, so its value is read and nothing is
        // resolved behind it.
        const std::uint64_t address = *reinterpret_cast<const unsigned long*>(arg->data);
        return session.Discard(address);
    }
    case USBDEVFS_REAPURBNDELAY: {
        // Runs before Reap so that a URB it completes can go back with this same call.
        session.Pump();
        int error = 0;
        std::optional<Urb> urb = session.Reap(error);
        // With nothing to hand back, the session's error code is the answer.
        if (!urb) return error;
        auto* data = static_cast<UMockdevIoctlData*>(urb->owner);
        auto* u = reinterpret_cast<usbdevfs_urb*>(data->data);
        // The outcome is written into the host's own URB structure, which was kept since the
        // submit.
        u->status = urb->status;
        u->actual_length = urb->actualLength;
        GRef<UMockdevIoctlData> where = resolve(sizeof(void*));
        if (!where) {
            // The URB has already left the session, so its reference has to be dropped on this
            // path too.
            g_object_unref(data);
            return EFAULT;
        }
        // The host's pointer now names its URB, which goes back with the answer.
        umockdev_ioctl_data_set_ptr(where.get(), 0, data);
        // Ends the reference that SUBMITURB passed to the session.
        g_object_unref(data);
        return 0;
    }
    case USBDEVFS_RESET:
        return session.Reset();
    case USBDEVFS_CONNECTINFO: {
        if (session.Disconnected()) return ENODEV;
        GRef<UMockdevIoctlData> info = resolve(sizeof(usbdevfs_connectinfo));
        if (!info) return EFAULT;
        auto* ci = reinterpret_cast<usbdevfs_connectinfo*>(info->data);
        ci->devnum = unsigned(node.where.devnum);
        ci->slow = 0;
        return 0;
    }
    case USBDEVFS_GET_SPEED:
        if (session.Disconnected()) return ENODEV;
        // The speed is handed back as the ioctl's return value, not through its argument.
        result = USB_SPEED_HIGH;
        return 0;
    // These requests are accepted without any effect; they fail only once the device has gone.
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_DISCSIGNAL:
    case USBDEVFS_DROP_PRIVILEGES:
        return session.Disconnected() ? ENODEV : 0;
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:
    case USBDEVFS_DISCONNECT:
        // No kernel driver is bound to the sensor.
        return session.Disconnected() ? ENODEV : ENODATA;
    default:
        // Among them the blocking reap, which libusb does not use.
        ++node.stats.unknownIoctls;
        return ENOTTY;
    }
}

// The core must be owned by a shared_ptr before Start, which makes weak references from it.
UsbfsSensorBus::UsbfsSensorBus(UsbfsSetup setup) : core_(std::make_shared<Core>(std::move(setup))) {
    core_->Start(core_);
}

// Called explicitly because a handler still running may hold the core a little longer than this
// object does.
UsbfsSensorBus::~UsbfsSensorBus() {
    core_->Shutdown();
}

// Looks for the library's name anywhere in LD_PRELOAD, so it is found among several entries and
// under any path.
bool UsbfsSensorBus::InMockEnvironment() {
    // umockdev_in_mock_environment() tells whether a testbed is active, not whether the
    // library that makes one visible is loaded.
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "libumockdev-preload") != nullptr;
}

bool UsbfsSensorBus::Ready() const {
    return core_->Ready();
}
std::string UsbfsSensorBus::RootDir() const {
    return core_->RootDir();
}
int UsbfsSensorBus::SensorCount() const {
    return core_->SensorCount();
}
bool UsbfsSensorBus::IsPlugged(int sensor) const {
    return core_->IsPlugged(sensor);
}
void UsbfsSensorBus::Plug(int sensor) {
    core_->Plug(sensor);
}
void UsbfsSensorBus::PlugAfter(int sensor, int afterMs) {
    core_->PlugAfter(sensor, afterMs);
}
void UsbfsSensorBus::Unplug(int sensor, int replugAfterMs) {
    core_->Unplug(sensor, replugAfterMs);
}
void UsbfsSensorBus::UnplugAfter(int sensor, int afterMs, int replugAfterMs) {
    core_->UnplugAfter(sensor, afterMs, replugAfterMs);
}
void UsbfsSensorBus::UnplugDuringImageRead(int sensor, int transfer, std::size_t afterBytes,
                                           int replugAfterMs) {
    core_->UnplugDuringImageRead(sensor, transfer, afterBytes, replugAfterMs);
}
int UsbfsSensorBus::TriggerExposures(const std::vector<int>& sensors) {
    return core_->TriggerExposures(sensors);
}
sim::SimulatedBus& UsbfsSensorBus::Simulated() {
    return core_->Simulated();
}
// The range check keeps other devices out, since the core's Stats takes any node index.
DeviceStats UsbfsSensorBus::Stats(int sensor) const {
    return sensor >= 0 && sensor < core_->SensorCount() ? core_->Stats(sensor) : DeviceStats{};
}
DeviceStats UsbfsSensorBus::OtherStats(int index) const {
    // Other devices follow the sensors in the core's list: with two sensors, index 0 is node 2. A
    // negative index is refused here because -1 would otherwise name the last sensor.
    return index >= 0 ? core_->Stats(core_->SensorCount() + index) : DeviceStats{};
}
std::string UsbfsSensorBus::DevNode(int sensor) const {
    return core_->DevNode(sensor);
}

} // namespace orvane::usbfs
