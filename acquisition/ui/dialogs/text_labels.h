#pragma once
// Dialog controls labelled from the language file by their control identifier.
#include <QWidget>

namespace orvane {

// Sets the text of every push button, check box, radio button, group box and label of
// `dialog` that carries a control identifier to GetString(identifier), even when that
// text is empty.
void ApplyTextLabels(QWidget* dialog);

} // namespace orvane
