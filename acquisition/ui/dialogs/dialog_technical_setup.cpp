/*
 * Builds the technical settings window, fills it from the settings and writes it back. Two tables
 * drive the data: one pairs check boxes with their keys and is walked by both Load and Save, the
 * other holds what the Default button writes. Check boxes are looked up by identifier, so Build
 * has to run before Load. OK either reveals the expert column or saves and closes, depending on
 * the modifier keys.
 */
#include "ui/dialogs/dialog_technical_setup.h"

#include "config/settings_batch.h"
#include "config/settings_keys.h"
#include "ui/dialogs/control_id.h"
#include "ui/dialogs/dialog_keys.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {
namespace {

using Self = CDialogTechnicalSetup;

// Pairs a check box with its settings key, so one row makes a switch both loaded and saved. The
// key is held by reference and must outlive the table.
struct SwitchKey {
    int control;
    const settings::FlagKey& key;
};

// Every check box that has a key, in the order they are saved.
const SwitchKey kSwitches[] = {
    {Self::kLogInfo, settings::key::LogInfo},
    {Self::kShowExpo, settings::key::ShowExpo},
    {Self::kHideNbExpo, settings::key::HideNbExpo},
    {Self::kConvertWith2p10000, settings::key::ConvertWith2p10000},
    {Self::kTestBugKAVRO2, settings::key::TestBugKAVRO2},
    {Self::kDemoMode, settings::key::DemoMode},
    {Self::kDemoModeK2Inside, settings::key::DemoModeK2Inside},
    {Self::kSubstractDark, settings::key::SubstractDark},
    {Self::kSubstract5Dark, settings::key::Substract5Dark},
    {Self::kDontRotFlip, settings::key::DontRotFlip},
    {Self::kApplyFFC, settings::key::ApplyFFC},
    {Self::kApplyAverage5, settings::key::ApplyAverage5},
    {Self::kApplyMedian3, settings::key::ApplyMedian3},
    {Self::kApplyMedian5, settings::key::ApplyMedian5},
    {Self::kGetOnlyBlack, settings::key::GetOnlyBlack},
};

// What "Default" writes; the inside demo switch and the threshold keep their values.
const std::pair<const settings::FlagKey&, bool> kDefaults[] = {
    {settings::key::LogInfo, false},       {settings::key::ShowExpo, false},
    {settings::key::HideNbExpo, false},    {settings::key::ConvertWith2p10000, false},
    {settings::key::TestBugKAVRO2, false}, {settings::key::DemoMode, false},
    {settings::key::SubstractDark, true},  {settings::key::Substract5Dark, false},
    {settings::key::DontRotFlip, false},   {settings::key::ApplyFFC, true},
    {settings::key::ApplyAverage5, false}, {settings::key::ApplyMedian3, true},
    {settings::key::ApplyMedian5, false},  {settings::key::GetOnlyBlack, false},
};

// The expert switches: disabled until the dialog is widened.
constexpr int kExpertControls[] = {Self::kLogInfo,       Self::kConvertWith2p10000, Self::kTestBugKAVRO2,
                                   Self::kSubstractDark, Self::kSubstract5Dark,     Self::kGetOnlyBlack,
                                   Self::kDontRotFlip,   Self::kApplyAverage5,      Self::kApplyMedian3,
                                   Self::kApplyMedian5};

constexpr int kThresholdMin = 1000;
constexpr int kThresholdMax = 8191;
constexpr int kFactoryThreshold = 3500;

} // namespace

CDialogTechnicalSetup::CDialogTechnicalSetup(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Technical settings"));
    Build();
    Load();
    // Disabling a box leaves its check mark alone, so Save from the narrow dialog still writes the
    // expert values that Load put there.
    for (int control : kExpertControls) Check(control)->setEnabled(false);
    // Narrow: only the left column is shown until Shift + Ctrl + OK.
    rightColumn_->setVisible(false);
}

CDialogTechnicalSetup::~CDialogTechnicalSetup() = default;

QCheckBox* CDialogTechnicalSetup::NewCheck(int control, const char* text) {
    auto* box = new QCheckBox(QString::fromUtf8(text), this);
    SetControlId(box, control);
    return box;
}

void CDialogTechnicalSetup::Build() {
    QBoxLayout* left = BuildSwitchColumn();
    left->addWidget(BuildThresholdGroup());
    left->addStretch(1);
    rightColumn_ = BuildExpertColumn();
    BuildHiddenSwitches();

    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addWidget(rightColumn_);

    QLayout* buttons = BuildButtons();
    auto* main = new QVBoxLayout(this);
    // The dialog keeps to the layout's size hint, so hiding or showing the right column is enough
    // to narrow or widen it.
    main->setSizeConstraint(QLayout::SetFixedSize);
    main->addLayout(columns);
    main->addSpacing(6);
    main->addLayout(buttons);
}

QBoxLayout* CDialogTechnicalSetup::BuildSwitchColumn() {
    auto* left = new QVBoxLayout;
    left->addWidget(NewCheck(kShowExpo, "Show exposition information"));
    left->addWidget(NewCheck(kHideNbExpo, "Hide exposure number in setup"));
    left->addWidget(NewCheck(kApplyFFC, "Apply FFC"));
    QCheckBox* demo = NewCheck(kDemoMode, "Active demo mode");
    left->addWidget(demo);
    auto* insideRow = new QHBoxLayout;
    insideRow->addSpacing(20);
    insideRow->addWidget(NewCheck(kDemoModeK2Inside, "KAVRO / KAVRO \u00b2 Inside : Active demo mode"));
    left->addLayout(insideRow);
    // Turning demo mode off only greys the inside switch. Its check mark stays, and Save writes it
    // as it stands.
    connect(demo, &QCheckBox::toggled, this, [this](bool on) { Check(kDemoModeK2Inside)->setEnabled(on); });
    return left;
}

QGroupBox* CDialogTechnicalSetup::BuildThresholdGroup() {
    auto* axo = new QGroupBox(QString::fromUtf8("KAVRO / KAVRO \u00b2 Inside AXO"), this);
    auto* axoLayout = new QGridLayout(axo);
    threshold_ = new QSlider(Qt::Horizontal, axo);
    SetControlId(threshold_, kThreshold);
    threshold_->setRange(kThresholdMin, kThresholdMax);
    threshold_->setTickPosition(QSlider::TicksBelow);
    threshold_->setTickInterval(512);
    threshold_->setPageStep(256);
    threshold_->setMinimumWidth(220);
    thresholdValue_ = new QLabel(QStringLiteral("000"), axo);
    SetControlId(thresholdValue_, kThresholdValue);
    thresholdValue_->setAlignment(Qt::AlignCenter);
    connect(threshold_, &QSlider::valueChanged, this,
            [this](int position) { thresholdValue_->setText(QString::number(position)); });
    auto* factory = new QPushButton(QStringLiteral("Factory settings"), axo);
    SetControlId(factory, kFactorySettings);
    // Push buttons in a dialog are auto-default unless told otherwise. Without this, Enter would
    // press this button instead of OK while it has the focus.
    factory->setAutoDefault(false);
    connect(factory, &QPushButton::clicked, this, &CDialogTechnicalSetup::FactorySettings);
    axoLayout->addWidget(new QLabel(QStringLiteral("Lighter"), axo), 0, 0);
    axoLayout->addWidget(threshold_, 0, 1);
    axoLayout->addWidget(new QLabel(QStringLiteral("Darker"), axo), 0, 2);
    axoLayout->addWidget(thresholdValue_, 1, 1);
    axoLayout->addWidget(factory, 2, 0, 1, 3, Qt::AlignRight);
    return axo;
}

// The check boxes start as children of the dialog, but adding them to a layout installed on
// `column` makes them its children. That is why hiding or showing the returned widget does the
// same to all of them.
QWidget* CDialogTechnicalSetup::BuildExpertColumn() {
    auto* column = new QWidget(this);
    auto* rightFrame = new QHBoxLayout(column);
    rightFrame->setContentsMargins(6, 0, 0, 0);
    auto* separator = new QFrame(column);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    rightFrame->addWidget(separator);
    auto* right = new QVBoxLayout;
    right->setContentsMargins(6, 0, 0, 0);
    rightFrame->addLayout(right);
    right->addWidget(NewCheck(kLogInfo, "Log xray hardware calls"));
    right->addWidget(NewCheck(kConvertWith2p10000, "Convert images with 2p10000"));
    right->addWidget(NewCheck(kTestBugKAVRO2, "Check Bulk transfer"));
    right->addWidget(NewCheck(kSubstractDark, "Substract dark image"));
    right->addWidget(NewCheck(kApplyAverage5, "Apply a average 5x5"));
    right->addWidget(NewCheck(kApplyMedian3, "Apply a median 3x3"));
    right->addWidget(NewCheck(kApplyMedian5, "Apply a median 5x5"));
    right->addStretch(1);
    return column;
}

// These boxes are in no layout. As plain children of the dialog they would appear with it at its
// top left corner if they were not hidden explicitly.
void CDialogTechnicalSetup::BuildHiddenSwitches() {
    // Kept for their values only: never shown.
    for (QCheckBox* hidden :
         {NewCheck(kSubstract5Dark, "Substract five dark images"),
          NewCheck(kGetOnlyBlack, "Retrieve only black image"),
          NewCheck(kDontRotFlip, "Don't rotate or flip images"),
          NewCheck(kIgnoreSerial, "Ignore sensor serial number"), NewCheck(kK2ShowInfo, "K2 Show Info")})
        hidden->setVisible(false);
}

QLayout* CDialogTechnicalSetup::BuildButtons() {
    auto* defaults = new QPushButton(QStringLiteral("Default"), this);
    SetControlId(defaults, kDefault);
    defaults->setAutoDefault(false);
    connect(defaults, &QPushButton::clicked, this, &CDialogTechnicalSetup::WriteDefaults);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    SetControlId(ok_, kOk);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &CDialogTechnicalSetup::accept);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    SetControlId(cancel, kCancel);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &CDialogTechnicalSetup::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(defaults);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    return buttons;
}

QCheckBox* CDialogTechnicalSetup::Check(int control) const {
    return FindControlAs<QCheckBox>(this, control);
}

void CDialogTechnicalSetup::Load() {
    for (const SwitchKey& entry : kSwitches) Check(entry.control)->setChecked(settings::Read(entry.key));
    // Set by hand because toggled fires only on a change: a box that is already clear and loads as
    // false would leave the inside switch enabled.
    Check(kDemoModeK2Inside)->setEnabled(Check(kDemoMode)->isChecked());
    // The slider clamps to its range: a stored 9000 shows as 8191, and the next Save writes 8191.
    threshold_->setValue(settings::AXO_K2INSIDE_THRESHOLD());
    // Needed when the value does not move. The slider already stands at 1000 after setRange, so
    // loading 1000 emits no valueChanged and the label would still read "000".
    thresholdValue_->setText(QString::number(threshold_->value()));
}

// Reads the check marks whether or not a box is visible or enabled, so switches the user never saw
// are written too.
void CDialogTechnicalSetup::Save() {
    settings::SettingsBatch keys;
    for (const SwitchKey& entry : kSwitches) keys.Set(entry.key, Check(entry.control)->isChecked());
    keys.Set(settings::key::AXO_K2INSIDE_THRESHOLD, threshold_->value());
    keys.Write();
}

// Writes at once, without waiting for OK, so Cancel afterwards does not bring the old values back.
// Load then refreshes the whole dialog, which also drops unsaved edits to keys outside the table:
// a threshold dragged from a stored 3000 to 5000 returns to 3000.
void CDialogTechnicalSetup::WriteDefaults() {
    settings::SettingsBatch keys;
    for (const auto& [key, value] : kDefaults) keys.Set(key, value);
    keys.Write();
    Load();
}

// Unlike WriteDefaults, this changes only the controls. The threshold reaches the settings when OK
// saves, and Cancel discards it.
void CDialogTechnicalSetup::FactorySettings() {
    threshold_->setValue(kFactoryThreshold);
    Check(kK2ShowInfo)->setChecked(true);
}

void CDialogTechnicalSetup::Widen() {
    narrow_ = false;
    rightColumn_->setVisible(true);
    for (int control : kExpertControls) Check(control)->setEnabled(true);
    // Applies the new size now rather than on a later event. Centring reads the frame size and
    // would otherwise use the narrow one.
    layout()->activate();
    CentreOverParent();
}

// Centres on the parent's window if that is visible, else on the free area of the screen; with
// neither, the dialog stays where it is. Frame rectangles are used because move() places the
// frame, not the content. For example, a 400 x 300 frame over an 800 x 600 window at (100, 100)
// lands at (300, 250).
void CDialogTechnicalSetup::CentreOverParent() {
    const QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area;
    if (over != nullptr && over->isVisible()) {
        area = over->frameGeometry();
    } else if (const QScreen* display = screen()) {
        area = display->availableGeometry();
    } else {
        return;
    }
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

void CDialogTechnicalSetup::Ok(Qt::KeyboardModifiers modifiers) {
    // Widening saves nothing and clears narrow_, so a second OK with the same keys falls through
    // to Save and closes.
    if (ShiftAndCtrl(modifiers) && narrow_) {
        Widen();
        return;
    }
    Save();
    done(dialog_result::Ok);
}

void CDialogTechnicalSetup::accept() {
    Ok(HeldModifiers());
}

void CDialogTechnicalSetup::reject() {
    done(dialog_result::Cancel);
}

void CDialogTechnicalSetup::keyPressEvent(QKeyEvent* event) {
    // QDialog presses the default button on Enter only when no modifier is held, so Shift + Ctrl +
    // Enter has to be handled before the base class sees it.
    if (PressOkOnModifiedEnter(event, ok_)) return;
    QDialog::keyPressEvent(event);
}

} // namespace orvane
