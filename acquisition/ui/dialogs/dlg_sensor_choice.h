#pragma once
// CDlgKAVRO2ChoixTaille: which of two connected sensors to use, size 1 (T1) or size 2
// (T2). The dialog probes both size slots itself as it opens: with one usable sensor it
// ends at once with that sensor's button, with none it ends with Cancel, and only when
// both answer does the user choose.
#include "sensor/result_code.h"

#include <QDialog>

#include <functional>

class QPushButton;

namespace orvane {

class CDlgKAVRO2ChoixTaille : public QDialog {
    Q_OBJECT
public:
    enum Control : int { kCancel = 2, kCaption = 25200, kPrompt = 25201, kT1 = 25202, kT2 = 25203 };

    // Opens a size slot (0 = T1, 1 = T2) and answers 0 when its sensor can be used.
    using Probe = std::function<ResultCode(int slot)>;

    // `probe` is usually the sensor link's EnsureOpen.
    CDlgKAVRO2ChoixTaille(QWidget* parent, Probe probe);

    // Probes T1, then T2, and waits for the user only when both answer. Returns 25202
    // (T1), 25203 (T2) or 2 (cancelled).
    int exec() override;
    void reject() override;

private:
    Probe probe_;
};

} // namespace orvane
