#include "dicom/store_association.h"

#include "platform/io_pieces.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/scu.h>
#include <dcmtk/oflog/oflog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace orvane::dicom {
namespace {

// Success, and the warning statuses under which the PACS has kept the object.
bool IsStoredStatus(Uint16 status) {
    return status == 0x0000 || status == 0x0001 || status == 0x0107 || status == 0x0116 ||
           (status & 0xF000) == 0xB000;
}

std::string Hex(Uint16 status) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(status));
    return text;
}

// DCMTK's plain TCP connection, telling the abort switch (when there is one) its
// socket while it is open. A store is a few large writes and a short answer: with
// Nagle's algorithm the last short segment of each message waits for the other side's
// delayed acknowledgement (about 40 ms a file). So it is off on our side, and what the
// PACS sends is acknowledged at once, so that its own Nagle's algorithm (on by default
// in many) never waits on us either.
class WatchedConnection final : public DcmTCPConnection {
public:
    WatchedConnection(DcmNativeSocketType socket, AbortSwitch* abort)
        : DcmTCPConnection(socket), abort_(abort), socket_(static_cast<int>(socket)) {
        const int on = 1;
        ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (abort_) abort_->Connected(socket_);
    }
    ssize_t read(void* buf, size_t nbyte) override {
        if (!SendHeld()) return -1;
        // The system leaves quick acknowledgement by itself; it is asked for at each read.
        const int on = 1;
        ::setsockopt(socket_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        return DcmTCPConnection::read(buf, nbyte);
    }
    // The toolkit writes the header of each data PDU (P-DATA-TF, type 04) on its own and
    // its value right after it. Without Nagle's algorithm each write is a segment of its
    // own, so the header is held and goes out with the value, in one segment: half the
    // segments for the PACS to take in, and the bytes as they were.
    ssize_t write(void* buf, size_t nbyte) override {
        if (held_ == 0 && nbyte == sizeof head_ && static_cast<const unsigned char*>(buf)[0] == 0x04) {
            std::memcpy(head_, buf, nbyte);
            held_ = nbyte;
            return static_cast<ssize_t>(nbyte);
        }
        if (held_ == 0) return DcmTCPConnection::write(buf, nbyte);
        iovec pieces[2] = {{head_, held_}, {buf, nbyte}};
        const std::size_t total = held_ + nbyte;
        held_ = 0;
        return SendAll(pieces, total) ? static_cast<ssize_t>(nbyte) : -1;
    }
    OFBool networkDataAvailable(int timeout) override {
        return SendHeld() && DcmTCPConnection::networkDataAvailable(timeout);
    }
    void close() override {
        (void)SendHeld();
        DcmTCPConnection::close();
    }
    ~WatchedConnection() override { WatchedConnection::closeTransportConnection(); }
    void closeTransportConnection() override {
        held_ = 0;
        if (socket_ >= 0 && abort_) abort_->Closing(socket_);
        socket_ = -1;
        DcmTCPConnection::closeTransportConnection();
    }

private:
    // Writes the pieces whole (the socket blocks); false with errno set when it fails.
    bool SendAll(iovec* pieces, std::size_t total) {
        int count = 2;
        while (total > 0) {
            const ssize_t n = ::writev(socket_, pieces, count);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            total -= static_cast<std::size_t>(n);
            SkipWritten(pieces, count, static_cast<std::size_t>(n));
        }
        return true;
    }
    // A held header that no value followed goes out on its own before anything else.
    bool SendHeld() {
        if (held_ == 0) return true;
        iovec pieces[2] = {{head_, held_}, {nullptr, 0}};
        const std::size_t total = held_;
        held_ = 0;
        return SendAll(pieces, total);
    }

    AbortSwitch* abort_;
    int socket_;
    unsigned char head_[12]; // PDU type, reserved, length; the PDV's length, context and control
    std::size_t held_ = 0;
};

// The transport layer DCMTK makes its connections with: plain TCP, watched. (DCMTK
// takes a layer of our own only as its "secure" one; the connection stays plain TCP.)
class WatchedLayer final : public DcmTransportLayer {
public:
    explicit WatchedLayer(AbortSwitch* abort) : abort_(abort) {}
    DcmTransportConnection* createConnection(DcmNativeSocketType socket, OFBool) override {
        return new WatchedConnection(socket, abort_);
    }

private:
    AbortSwitch* abort_;
};

// DCMTK's SCU, with the transport layer of our own reachable.
class Scu final : public DcmSCU {
public:
    using DcmSCU::useSecureConnection;
};

// The pixel data element of `pixels`, read into the toolkit's own value and put in the
// data set; false with `text` set when it cannot be.
bool AddPixelData(DcmDataset& dataset, const PixelDataSource& pixels, std::string& text) {
    if (pixels.length > 0xFFFFFFFEu || (pixels.words && pixels.length % 2 != 0)) {
        text = "pixel data of " + std::to_string(pixels.length) + " bytes";
        return false;
    }
    auto element = std::make_unique<DcmPixelData>(DcmTag(DCM_PixelData, pixels.words ? EVR_OW : EVR_OB));
    char* into = nullptr;
    OFCondition made = EC_Normal;
    if (pixels.words) {
        Uint16* words = nullptr;
        made = element->createUint16Array(static_cast<Uint32>(pixels.length / 2), words);
        into = reinterpret_cast<char*>(words);
    } else {
        Uint8* bytes = nullptr;
        made = element->createUint8Array(static_cast<Uint32>(pixels.length), bytes);
        into = reinterpret_cast<char*>(bytes);
    }
    if (made.bad() || (into == nullptr && pixels.length > 0)) {
        text = std::string("no memory for the pixel data: ") + made.text();
        return false;
    }
    std::string error;
    if (pixels.length > 0 && !pixels.read(into, error)) {
        text = error;
        return false;
    }
    if (const OFCondition inserted = dataset.insert(element.get(), true); inserted.bad()) {
        text = std::string("the pixel data could not be added: ") + inserted.text();
        return false;
    }
    element.release(); // the data set holds it now
    return true;
}

} // namespace

void AbortSwitch::Pull() {
    std::lock_guard lock(mutex_);
    pulled_ = true;
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

bool AbortSwitch::Pulled() const {
    std::lock_guard lock(mutex_);
    return pulled_;
}

void AbortSwitch::Connected(int socket) {
    std::lock_guard lock(mutex_);
    socket_ = socket;
    if (pulled_) ::shutdown(socket_, SHUT_RDWR);
}

void AbortSwitch::Closing(int socket) {
    // Held while the connection closes its socket, so that Pull never shuts down a
    // number the system has given to another file meanwhile.
    std::lock_guard lock(mutex_);
    if (socket_ == socket) socket_ = -1;
}

struct StoreAssociation::Impl {
    explicit Impl(AbortSwitch* abort) : layer(std::make_unique<WatchedLayer>(abort)), abort(abort) {}
    ~Impl() {
        // The association (and with it the connection) goes before the layer.
        if (scu.isConnected()) scu.abortAssociation();
    }
    std::unique_ptr<WatchedLayer> layer;
    AbortSwitch* abort;
    Scu scu;
    bool open = false;
};

StoreAssociation::StoreAssociation(AbortSwitch* abort) : impl_(std::make_unique<Impl>(abort)) {
    // DCMTK's network layer tells every association step at its info level; our log
    // has the outcome of each send, so only its warnings and errors are let through.
    static std::once_flag quiet;
    std::call_once(quiet, [] { OFLog::getLogger("dcmtk.dcmnet").setLogLevel(OFLogger::WARN_LOG_LEVEL); });
}

StoreAssociation::~StoreAssociation() {
    Release();
}

OpenOutcome StoreAssociation::Open(const StoreTarget& target, const std::vector<std::string>& sopClasses,
                                   const StoreTimeouts& timeouts, std::string& text) {
    Scu& scu = impl_->scu;
    scu.setAETitle(target.callingAe.c_str());
    scu.setPeerHostName(target.host.c_str());
    scu.setPeerPort(target.port);
    scu.setPeerAETitle(target.calledAe.c_str());
    // The connection time-out is a process-wide DCMTK setting; we are its only user.
    scu.setConnectionTimeout(timeouts.connectSeconds);
    scu.setACSETimeout(static_cast<Uint32>(timeouts.acseSeconds));
    scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    scu.setDIMSETimeout(static_cast<Uint32>(timeouts.dimseSeconds));
    OFList<OFString> syntaxes;
    syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
    if (impl_->abort && impl_->abort->Pulled()) {
        text = "the send was stopped";
        return OpenOutcome::Unreachable;
    }
    for (const std::string& sopClass : sopClasses) {
        const OFCondition added = scu.addPresentationContext(sopClass.c_str(), syntaxes);
        if (added.bad()) {
            text = std::string("no presentation context for ") + sopClass + ": " + added.text();
            return OpenOutcome::NoContext;
        }
    }
    OFCondition condition = scu.initNetwork();
    if (condition.bad()) {
        text = std::string("network: ") + condition.text();
        return OpenOutcome::Unreachable;
    }
    // The layer goes on the network that initNetwork made.
    if ((condition = scu.useSecureConnection(impl_->layer.get())).bad()) {
        text = std::string("network: ") + condition.text();
        return OpenOutcome::Unreachable;
    }
    condition = scu.negotiateAssociation();
    const std::string where = target.calledAe + "@" + target.host + ":" + std::to_string(target.port);
    if (condition == DUL_ASSOCIATIONREJECTED) {
        text = where + " refused the association";
        return OpenOutcome::Refused;
    }
    if (condition == NET_EC_NoAcceptablePresentationContexts) {
        text = where + " accepts none of the storage classes proposed";
        return OpenOutcome::NoContext;
    }
    if (condition.bad()) {
        text = where + " cannot be reached: " + condition.text();
        return OpenOutcome::Unreachable;
    }
    impl_->open = true;
    text = where;
    return OpenOutcome::Open;
}

SendOutcome StoreAssociation::Send(std::string_view bytes, const std::string& name, std::string& text,
                                   const PixelDataSource* pixels) {
    if (!impl_->open) {
        text = "no association";
        return SendOutcome::Broken;
    }
    DcmFileFormat fileFormat;
    DcmInputBufferStream stream;
    stream.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    stream.setEos();
    fileFormat.transferInit();
    OFCondition loaded = fileFormat.read(stream);
    fileFormat.transferEnd();
    OFString sopClass;
    if (loaded.bad() || fileFormat.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass).bad()) {
        text = name + " is not a DICOM file that can be read: " + loaded.text();
        return SendOutcome::Unreadable;
    }
    const T_ASC_PresentationContextID context = impl_->scu.findPresentationContextID(sopClass, "");
    if (context == 0) {
        text = std::string("the storage class ") + sopClass.c_str() + " of " + name + " was not accepted";
        return SendOutcome::Unreadable;
    }
    if (pixels && !AddPixelData(*fileFormat.getDataset(), *pixels, text)) return SendOutcome::NotRead;
    Uint16 status = 0;
    const OFCondition sent = impl_->scu.sendSTORERequest(context, "", fileFormat.getDataset(), status);
    if (sent.bad()) {
        text = impl_->abort && impl_->abort->Pulled()
                   ? std::string("the send was stopped (the association is aborted)")
                   : std::string("the store broke off: ") + sent.text();
        impl_->scu.abortAssociation();
        impl_->open = false;
        return SendOutcome::Broken;
    }
    if (!IsStoredStatus(status)) {
        text = "the PACS answered status " + Hex(status);
        return SendOutcome::Rejected;
    }
    text = status == 0 ? "stored" : "stored with warning status " + Hex(status);
    return SendOutcome::Stored;
}

void StoreAssociation::Release() {
    if (!impl_->open) return;
    impl_->open = false;
    if (impl_->scu.releaseAssociation().bad()) impl_->scu.abortAssociation();
}

} // namespace orvane::dicom
