/*
 * Builds the prompt with its two sensor buttons and Cancel, and lets the probe results decide
 * whether the user is asked at all. Button identifiers double as result codes, so a click needs no
 * translation.
 */
#include "ui/dialogs/dlg_sensor_choice.h"

#include "config/language.h"
#include "cycle/sensor_choice.h"
#include "ui/dialogs/control_id.h"
#include "ui/dialogs/text_labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace orvane {

CDlgKAVRO2ChoixTaille::CDlgKAVRO2ChoixTaille(QWidget* parent, Probe probe)
    : QDialog(parent), probe_(std::move(probe)) {
    auto* prompt = new QLabel(this);
    SetControlId(prompt, kPrompt);
    prompt->setTextFormat(Qt::PlainText);
    prompt->setAlignment(Qt::AlignCenter);
    prompt->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (const int control : {kT1, kT2, kCancel}) {
        auto* button = new QPushButton(this);
        SetControlId(button, control);
        // With no default or auto-default button, Enter cannot pick a sensor by accident.
        button->setAutoDefault(false);
        button->setMinimumWidth(96);
        buttons->addWidget(button);
        if (control == kCancel) {
            buttons->addStretch(1);
            connect(button, &QPushButton::clicked, this, &CDlgKAVRO2ChoixTaille::reject);
        } else {
            buttons->addSpacing(4);
            // Ends exec with the button's own identifier, so T1 gives 25202.
            connect(button, &QPushButton::clicked, this, [this, control] { done(control); });
        }
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(16);
    layout->addWidget(prompt);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    setWindowTitle(QString::fromStdString(GetString(kCaption)));
    ApplyTextLabels(this);
}

int CDlgKAVRO2ChoixTaille::exec() {
    // The event loop is passed as a callback, so it starts only if a choice is needed. The call
    // must name QDialog::exec, since plain exec() would re-enter this override.
    return DecideSensorChoice(probe_, [this] { return QDialog::exec(); });
}

void CDlgKAVRO2ChoixTaille::reject() {
    done(choice_result::Cancel);
}

} // namespace orvane
