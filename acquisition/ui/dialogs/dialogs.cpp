/*
 * Runs each dialog as a local object with exec, so a call blocks until its dialog ends and then
 * returns its result code.
 */
#include "ui/dialogs/dialogs.h"

#include "sensor/sensor_link.h"
#include "ui/dialogs/dialog_param.h"
#include "ui/dialogs/dlg_sensor_choice.h"

#include <utility>

namespace orvane {

int RunParametersDialog(QWidget* parent, SensorQuery query, QPointer<QDialog>* modalChild) {
    CDialogParam dialog(parent, std::move(query));
    if (modalChild) *modalChild = &dialog;
    const int result = dialog.exec();
    if (modalChild) *modalChild = nullptr;
    return result;
}

int ChooseSensorDialog(QWidget* parent, SensorLink& link) {
    // The probe keeps `link` by reference, which suffices because the dialog is gone before this
    // function returns.
    CDlgKAVRO2ChoixTaille dialog(parent, [&link](int slot) { return link.EnsureOpen(slot); });
    return dialog.exec();
}

} // namespace orvane
