/*
 * Walks all descendants of a dialog, not just its direct children, and puts the configured text
 * for each control identifier on the buttons, group boxes and labels it finds.
 */
#include "ui/dialogs/text_labels.h"

#include "config/language.h"
#include "ui/dialogs/control_id.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

namespace orvane {

void ApplyTextLabels(QWidget* dialog) {
    for (QWidget* child : dialog->findChildren<QWidget*>()) {
        const int id = ControlId(child);
        if (id == 0) continue;
        // One cast covers push buttons, check boxes and radio buttons alike.
        if (auto* button = qobject_cast<QAbstractButton*>(child)) {
            button->setText(QString::fromStdString(ControlText(id)));
        } else if (auto* group = qobject_cast<QGroupBox*>(child)) {
            group->setTitle(QString::fromStdString(ControlText(id)));
        } else if (auto* label = qobject_cast<QLabel*>(child)) {
            label->setText(QString::fromStdString(ControlText(id)));
        }
    }
}

} // namespace orvane
