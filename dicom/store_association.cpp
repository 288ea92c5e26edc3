#include "dicom/store_association.h"

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/scu.h>
#include <dcmtk/oflog/oflog.h>

#include <cstdio>
#include <mutex>

namespace orvane::dicom {
namespace fs = std::filesystem;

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

} // namespace

struct StoreAssociation::Impl {
    DcmSCU scu;
    bool open = false;
};

StoreAssociation::StoreAssociation() : impl_(std::make_unique<Impl>()) {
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
    DcmSCU& scu = impl_->scu;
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

SendOutcome StoreAssociation::Send(const fs::path& file, std::string& text) {
    if (!impl_->open) {
        text = "no association";
        return SendOutcome::Broken;
    }
    DcmFileFormat fileFormat;
    const OFCondition loaded = fileFormat.loadFile(file.c_str());
    OFString sopClass;
    if (loaded.bad() || fileFormat.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass).bad()) {
        text = file.string() + " is not a DICOM file that can be read: " + loaded.text();
        return SendOutcome::Unreadable;
    }
    const T_ASC_PresentationContextID context = impl_->scu.findPresentationContextID(sopClass, "");
    if (context == 0) {
        text = std::string("the storage class ") + sopClass.c_str() + " of " + file.string() +
               " was not accepted";
        return SendOutcome::Unreadable;
    }
    Uint16 status = 0;
    const OFCondition sent = impl_->scu.sendSTORERequest(context, "", fileFormat.getDataset(), status);
    if (sent.bad()) {
        text = std::string("the store broke off: ") + sent.text();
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

std::string SopClassOfFile(const fs::path& file) {
    DcmFileFormat fileFormat;
    if (fileFormat.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_metaOnly).bad())
        return {};
    OFString sopClass;
    if (fileFormat.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPClassUID, sopClass).bad()) return {};
    return sopClass.c_str();
}

} // namespace orvane::dicom
