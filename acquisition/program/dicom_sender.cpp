#include "program/dicom_sender.h"

#include "config/folders.h"
#include "config/settings_store.h"
#include "dicom/dcmtk_log.h"
#include "dicom/store_sender.h"

#include <iostream>
#include <mutex>
#include <utility>

namespace orvane {

StartupHooks WithDicomSender(StartupHooks hooks) {
    if (!hooks.run) return hooks;
    hooks.run = [run = std::move(hooks.run)] {
        // The log folder is found (and kept in the parameter record) here, on the main
        // thread, before the sender's thread writes to the log.
        (void)GetLogFolder();
        dicom::SenderOptions options;
        options.settingsFile = GetIniPath();
        options.log = [](const std::string& line) {
            static std::mutex mutex;
            std::lock_guard lock(mutex);
            std::cerr << "Orvane: " << line << std::endl;
            WriteAppLog(line);
        };
        // DCMTK's own messages join ours, held to a rate.
        dicom::RouteDcmtkLog(options.log);
        dicom::StoreSender sender(std::move(options));
        sender.Start();
        const int result = run();
        // The wait binds a store under way too: at its end the association is aborted
        // and the entry stays queued for the next start.
        (void)sender.Drain(kDicomDrainLimit);
        sender.StopNow();
        return result;
    };
    return hooks;
}

} // namespace orvane
