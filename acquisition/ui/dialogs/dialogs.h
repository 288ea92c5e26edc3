#pragma once
// What the control window calls to run its dialogs.
#include "ui/dialogs/dialog_keys.h"
#include "ui/dialogs/sensor_query.h"

#include <QDialog>
#include <QPointer>

namespace orvane {

class SensorLink;

// Runs the parameters dialog modally over `parent`; `query` answers its sensor box from
// the window's display state. While it runs, `*modalChild` (when given) points at it, so
// that the window can cancel it with reject() (which first ends an open technical
// settings dialog); it is cleared when the dialog has closed. Returns dialog_result::Ok
// (saved) or dialog_result::Cancel.
int RunParametersDialog(QWidget* parent, SensorQuery query, QPointer<QDialog>* modalChild = nullptr);

// The sensor choice between two connected sensors: probes both size slots of `link` with
// EnsureOpen and asks the user only when both answer. Returns choice_result::T1 (25202),
// choice_result::T2 (25203) or choice_result::Cancel (2), as the cycle's ChooseSensor does.
int ChooseSensorDialog(QWidget* parent, SensorLink& link);

} // namespace orvane
