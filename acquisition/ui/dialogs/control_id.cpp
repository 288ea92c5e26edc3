/*
 * Stores a number on a widget as a dynamic property and finds the widget again by it.
 */
#include "ui/dialogs/control_id.h"

#include <QVariant>

namespace orvane {
namespace {

constexpr char kProperty[] = "orvaneControlId";

} // namespace

void SetControlId(QWidget* widget, int id) {
    widget->setProperty(kProperty, id);
    widget->setObjectName(QStringLiteral("c%1").arg(id));
}

int ControlId(const QWidget* widget) {
    const QVariant value = widget->property(kProperty);
    return value.isValid() ? value.toInt() : 0;
}

QWidget* FindControl(const QWidget* root, int id) {
    // Searches all levels below root but not root itself; if an identifier occurs twice, the first
    // match wins.
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (ControlId(child) == id) return child;
    }
    return nullptr;
}

} // namespace orvane
