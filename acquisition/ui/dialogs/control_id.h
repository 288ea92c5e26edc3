#pragma once
// The control identifier of a dialog child: the number that names the control in the
// dialog's layout and its text in the language file.
#include <QWidget>

namespace orvane {

// Gives `widget` the identifier `id` (also its object name "c<id>", for debugging).
void SetControlId(QWidget* widget, int id);
// The identifier of `widget`, or 0 when it has none.
int ControlId(const QWidget* widget);

// The descendant of `root` with identifier `id` (null when there is none or it is not a T).
QWidget* FindControl(const QWidget* root, int id);
template <class T> T* FindControlAs(const QWidget* root, int id) {
    return qobject_cast<T*>(FindControl(root, id));
}

} // namespace orvane
