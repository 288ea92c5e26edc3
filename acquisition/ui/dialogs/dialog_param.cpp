/*
 * Shows the acquisition settings next to live data of the connected sensors and writes the
 * settings back on OK. The constructor runs Build, which creates and wires the controls, then
 * Open, which fills them from the stored settings and starts the refresh timer. From then on each
 * tick asks the sensor query which slots are in use and rewrites the sensor box. OK goes through
 * accept to Ok, which either saves and ends the dialog or opens the technical settings; every end
 * passes through done, which stops the timer.
 */
#include "ui/dialogs/dialog_param.h"

#include "config/folders.h"
#include "config/language.h"
#include "config/parameters.h"
#include "config/settings_keys.h"
#include "config/settings_store.h"
#include "platform/notify.h"
#include "ui/dialogs/dialog_keys.h"
#include "ui/dialogs/dialog_technical_setup.h"
#include "ui/dialogs/ma_slider.h"
#include "ui/dialogs/status_panel.h"
#include "ui/dialogs/text_labels.h"
#include "ui/dialogs/value_text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cctype>
#include <cstdint>

namespace orvane {
namespace {

constexpr int kSizeSlotT1 = 1; // size slots of the sensor query
constexpr int kSizeSlotT2 = 2;
constexpr int kFilterLevels = 4;
// The text of level n has number 960 + n, so the four levels use 960 to 963.
constexpr int kFirstFilterLevelText = 960;
constexpr int kUnsetFilter = 0;
constexpr int kDefaultFilter = 63;
// Serial numbers of the sensors that measure the exposure.
constexpr std::int64_t kInsideSerialFirst = 200000;
constexpr std::int64_t kInsideSerialLast = 399998;

QLabel* NewLabel(QWidget* parent, int control) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    SetControlId(label, control);
    return label;
}

QLineEdit* NewReadOnlyEdit(QWidget* parent, int control) {
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    // The Tab key skips the field, but a click still lets the user select and copy its text.
    edit->setFocusPolicy(Qt::ClickFocus);
    SetControlId(edit, control);
    return edit;
}

template <class T> T* NewControl(QWidget* parent, int control) {
    auto* widget = new T(parent);
    SetControlId(widget, control);
    return widget;
}

// The range is set here, before Open stores a position, so that a stored value outside it is
// clamped to the nearer end.
CMAWSlider* NewSlider(QWidget* parent, int control, int minimum, int maximum, int tickInterval,
                      int resetPos) {
    auto* slider = NewControl<CMAWSlider>(parent, control);
    slider->setRange(minimum, maximum);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(tickInterval);
    slider->setPageStep(10);
    slider->setMinimumWidth(200);
    slider->DefaultPos = resetPos;
    return slider;
}

// A number as the sensor's texts read: leading blanks skipped, then the integer rule.
std::int64_t DecimalOf(const std::string& text) {
    // The cast to unsigned char matters: isspace is undefined for negative char values. A text of
    // blanks only leaves start at the end, where substr still gives a valid, empty view.
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    return ParseIniInt(std::string_view(text).substr(start));
}

} // namespace

CDialogParam::CDialogParam(QWidget* parent, SensorQuery query) : QDialog(parent), query_(std::move(query)) {
    Build();
    Open();
}

CDialogParam::~CDialogParam() = default;

CMAWSlider* CDialogParam::Slider(int control) const {
    return Find<CMAWSlider>(control);
}

CDialogTechnicalSetup* CDialogParam::TechnicalSetup() const {
    return technical_;
}

QFileDialog* CDialogParam::FolderBrowser() const {
    return browser_;
}

void CDialogParam::Build() {
    auto* main = new QVBoxLayout(this);
    // The dialog follows the size its layout asks for, so it shrinks by itself when Open hides a
    // group.
    main->setSizeConstraint(QLayout::SetFixedSize);
    main->setSpacing(10);
    main->addLayout(BuildFolderRow());
    main->addWidget(BuildSensorBox());
    main->addLayout(BuildOptions());
    main->addWidget(BuildFilterGroup());
    main->addLayout(BuildButtons());

    refresh_.setInterval(kRefreshPeriodMs);
    connect(&refresh_, &QTimer::timeout, this, &CDialogParam::RefreshSensorBox);
}

QLayout* CDialogParam::BuildFolderRow() {
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(NewLabel(this, kImageFolderLabel));
    folder_ = NewReadOnlyEdit(this, kImageFolder);
    folder_->setMinimumWidth(340);
    folderRow->addWidget(folder_, 1);
    auto* browse = NewControl<QPushButton>(this, kBrowse);
    // Push buttons in a dialog are auto-default; without this, Enter while the focus is here would
    // open the folder browser instead of pressing OK.
    browse->setAutoDefault(false);
    browse->setFixedWidth(36);
    connect(browse, &QPushButton::clicked, this, &CDialogParam::Browse);
    folderRow->addWidget(browse);
    return folderRow;
}

QGroupBox* CDialogParam::BuildSensorBox() {
    auto* sensor = NewControl<QGroupBox>(this, kSensorGroup);
    auto* sensorLayout = new QVBoxLayout(sensor);
    sensorLayout->addLayout(BuildSlotRow(sensor));
    sensorLayout->addLayout(BuildSensorFields(sensor));
    sensorLayout->addSpacing(4);

    panel_ = new StatusPanel(sensor);
    SetControlId(panel_, kStatusPanel);
    connect(panel_, &StatusPanel::doubleClicked, this, &CDialogParam::ToggleTechnicalView);
    sensorLayout->addWidget(panel_);

    showAxoTooltip_ = NewControl<QCheckBox>(sensor, kShowAxoTooltip);
    // It comes and goes with the sensor; its place stays, so the dialog does not jump.
    QSizePolicy keepPlace = showAxoTooltip_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    showAxoTooltip_->setSizePolicy(keepPlace);
    sensorLayout->addWidget(showAxoTooltip_);
    return sensor;
}

QLayout* CDialogParam::BuildSlotRow(QGroupBox* sensor) {
    auto* slotRow = new QHBoxLayout;
    slotT1_ = NewControl<QRadioButton>(sensor, kSlotT1);
    slotT2_ = NewControl<QRadioButton>(sensor, kSlotT2);
    // The group makes the two buttons exclusive, which RefreshSensorBox has to lift briefly to
    // leave both unchecked.
    slots_ = new QButtonGroup(this);
    slots_->addButton(slotT1_);
    slots_->addButton(slotT2_);
    slotRow->addWidget(slotT1_);
    slotRow->addSpacing(24);
    slotRow->addWidget(slotT2_);
    slotRow->addStretch(1);
    return slotRow;
}

QLayout* CDialogParam::BuildSensorFields(QGroupBox* sensor) {
    auto* fields = new QGridLayout;
    fields->setColumnStretch(1, 1);
    // Each row names the member that receives its edit field, so RefreshSensorBox can reach the
    // fields without a search.
    const struct {
        int label;
        int edit;
        QLineEdit** field;
    } rows[] = {{kSerialLabel, kSerial, &serial_},
                {kHwRevLabel, kHwRev, &hwRev_},
                {kSwRevLabel, kSwRev, &swRev_},
                {kExposuresLabel, kExposures, &exposures_}};
    int row = 0;
    for (const auto& entry : rows) {
        fields->addWidget(NewLabel(sensor, entry.label), row, 0);
        *entry.field = NewReadOnlyEdit(sensor, entry.edit);
        fields->addWidget(*entry.field, row, 1);
        ++row;
    }
    return fields;
}

QLayout* CDialogParam::BuildOptions() {
    auto* options = new QGridLayout;
    adjustFFC_ = NewControl<QCheckBox>(this, kAdjustFFC);
    imagePreview_ = NewControl<QCheckBox>(this, kImagePreview);
    multiImages_ = NewControl<QCheckBox>(this, kMultiImages);
    options->addWidget(adjustFFC_, 0, 0, 1, 2);
    options->addWidget(imagePreview_, 1, 0);
    options->addWidget(multiImages_, 1, 1);
    options->setContentsMargins(6, 0, 6, 0);
    return options;
}

QGroupBox* CDialogParam::BuildFilterGroup() {
    filterGroup_ = NewControl<QGroupBox>(this, kFilterGroup);
    auto* filters = new QGridLayout(filterGroup_);
    filters->setColumnStretch(2, 1);
    filters->setHorizontalSpacing(10);
    gamma_ = NewSlider(filterGroup_, kGamma, -100, 100, 20, 0);
    luminosity_ = NewSlider(filterGroup_, kLuminosity, -100, 100, 20, 0);
    contrast_ = NewSlider(filterGroup_, kContrast, -100, 100, 20, 0);
    // The reset position 63 is the middle of the range 33 to 93, as 0 is for the other sliders.
    filter_ = NewSlider(filterGroup_, kFilter, 33, 93, 10, kDefaultFilter);
    filterLevel_ = NewControl<QComboBox>(filterGroup_, kFilterLevel);
    const struct {
        int label;
        CMAWSlider* slider;
        int value;
    } sliders[] = {{kGammaLabel, gamma_, kGammaValue},
                   {kLuminosityLabel, luminosity_, kLuminosityValue},
                   {kContrastLabel, contrast_, kContrastValue},
                   {kFilterLabel, filter_, kFilterValue}};
    int row = 0;
    for (const auto& entry : sliders) {
        filters->addWidget(NewLabel(filterGroup_, entry.label), row, 0);
        // The filter row shares its space with the level list: the list takes column 1 and the
        // slider column 2, where the other sliders span both.
        if (entry.slider == filter_) {
            filters->addWidget(filterLevel_, row, 1);
            filters->addWidget(entry.slider, row, 2);
        } else {
            filters->addWidget(entry.slider, row, 1, 1, 2);
        }
        QLabel* value = NewLabel(filterGroup_, entry.value);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Room for a wide value is reserved, as a label growing from 0 to -100 would otherwise
        // change the layout while the slider moves.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("-100 %")) + 6);
        filters->addWidget(value, row, 3);
        const int control = ControlId(entry.slider);
        // The identifier is captured by value, because the loop entry is gone when the signal
        // arrives.
        connect(entry.slider, &QSlider::valueChanged, this, [this, control] { UpdateValueLabel(control); });
        ++row;
    }
    return filterGroup_;
}

QLayout* CDialogParam::BuildButtons() {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ok_ = NewControl<QPushButton>(this, kOk);
    ok_->setDefault(true);
    ok_->setMinimumWidth(96);
    connect(ok_, &QPushButton::clicked, this, &CDialogParam::accept);
    buttons->addWidget(ok_);
    return buttons;
}

// Runs once all controls exist, since ApplyTextLabels and the lookups by identifier work on the
// finished dialog. The sensor fields stay empty until the first timer tick.
void CDialogParam::Open() {
    const CMAParameters& record = Parameters();

    setWindowTitle(QString::fromStdString(GetString(kCaption) + GetVersionSuffix()));
    ApplyTextLabels(this);

    technicalView_ = false;
    panel_->SetTechnicalView(false);
    panel_->SetText(kZeroStatusText);

    ShowExposureCounter();

    filterLevel_->clear();
    for (int level = 0; level < kFilterLevels; ++level)
        filterLevel_->addItem(QString::fromStdString(GetString(kFirstFilterLevelText + level)), level);
    // The level is looked up by its item data. A stored level outside 0 to 3 is not found, and the
    // first entry is selected instead.
    const int stored = filterLevel_->findData(settings::AcqFilterLevel());
    filterLevel_->setCurrentIndex(stored >= 0 ? stored : 0);

    // The sliders keep their stored positions within their ranges.
    gamma_->setValue(settings::AcqGamma());
    luminosity_->setValue(settings::AcqLuminosity());
    contrast_->setValue(settings::AcqContrast());
    const int filter = settings::AcqFilter();
    // A stored 0 means no choice has been made and shows as 63. Passed on directly, it would be
    // clamped to 33, the weakest end of the range.
    filter_->setValue(filter == kUnsetFilter ? kDefaultFilter : filter);
    // The labels are set explicitly because valueChanged is emitted only on a change: a stored
    // gamma of 0 leaves the new slider where it was and would leave its label empty.
    for (int control : {kGamma, kLuminosity, kContrast, kFilter}) UpdateValueLabel(control);

    // With a requested folder the user has nothing to choose, so the row is hidden, and Save
    // leaves the images folder alone under the same condition.
    if (!record.ImageFolderRequest.empty()) {
        for (int control : {kImageFolderLabel, kImageFolder, kBrowse})
            Find<QWidget>(control)->setVisible(false);
    }

    imagePreview_->setChecked(settings::ShowImagePreview());
    multiImages_->setVisible(record.TwainMode);
    multiImages_->setChecked(settings::AcqMultiImages());

    // In imaging mode the host applies the display settings: the filter group goes and
    // the dialog is shorter by its height.
    if (record.ImagingMode) filterGroup_->setVisible(false);

    folder_->setText(QString::fromStdString(GetWorkingImagesFolder()));

    showAxoTooltip_->setChecked(settings::AXO_K2INSIDE_SHOW_TOOLTIP());
    adjustFFC_->setChecked(settings::AdjustFFC());

    refresh_.start();
}

// Without a query each answer is an empty text, so the dialog can run with no sensor source.
std::string CDialogParam::Ask(int item, int sizeSlot) const {
    return query_ ? query_(item, sizeSlot) : std::string();
}

// Runs on every tick. It first enables or disables the two slot buttons, then settles which slot
// to show, and finally fills the fields for it, or clears them when no slot is in use.
void CDialogParam::RefreshSensorBox() {
    const auto offer = [this](QRadioButton* radio, int sizeSlot) {
        const bool inUse = DecimalOf(Ask(sensor_query::kInUse, sizeSlot)) != 0;
        radio->setEnabled(inUse);
        if (!inUse && radio->isChecked()) {
            // An exclusive group never lets its checked button go.
            slots_->setExclusive(false);
            radio->setChecked(false);
            slots_->setExclusive(true);
        }
        return inUse;
    };
    const bool t1 = offer(slotT1_, kSizeSlotT1);
    const bool t2 = offer(slotT2_, kSizeSlotT2);

    // A checked slot that is still in use is kept, so the user's choice survives the next tick.
    // With T2 checked, a sensor arriving in T1 changes nothing; if T2 then leaves, its button has
    // been unchecked above and T1 is taken.
    int sizeSlot = 0;
    if (t1 && slotT1_->isChecked()) {
        sizeSlot = kSizeSlotT1;
    } else if (t2 && slotT2_->isChecked()) {
        sizeSlot = kSizeSlotT2;
    } else if (t1) {
        slotT1_->setChecked(true);
        sizeSlot = kSizeSlotT1;
    } else if (t2) {
        slotT2_->setChecked(true);
        sizeSlot = kSizeSlotT2;
    }

    if (sizeSlot == 0) {
        for (QLineEdit* field : {serial_, hwRev_, swRev_, exposures_}) field->clear();
        showAxoTooltip_->setVisible(false);
        panel_->SetText(kZeroStatusText);
        return;
    }

    const std::string serial = Ask(sensor_query::kSerial, sizeSlot);
    serial_->setText(QString::fromStdString(serial));
    // Both ends of the range count: 200000 and 399998 show the check box, 399999 hides it. Hiding
    // does not alter its check mark, which Save writes in either case.
    const std::int64_t number = DecimalOf(serial);
    showAxoTooltip_->setVisible(number >= kInsideSerialFirst && number <= kInsideSerialLast);
    hwRev_->setText(QString::fromStdString(Ask(sensor_query::kHardwareRevision, sizeSlot)));
    swRev_->setText(QString::fromStdString(Ask(sensor_query::kSoftwareRevision, sizeSlot)));
    exposures_->setText(QString::fromStdString(Ask(sensor_query::kExposureCount, sizeSlot)));
    panel_->SetText(Ask(sensor_query::kStatus, sizeSlot));
}

// Called by the sliders' valueChanged signals and by Open; the argument is the slider's control
// identifier, not its position.
void CDialogParam::UpdateValueLabel(int slider) {
    const int position = Slider(slider)->value();
    switch (slider) {
    case kGamma:
        Find<QLabel>(kGammaValue)->setText(GammaText(position));
        break;
    case kLuminosity:
        Find<QLabel>(kLuminosityValue)->setText(PercentText(position));
        break;
    case kContrast:
        Find<QLabel>(kContrastValue)->setText(PercentText(position));
        break;
    case kFilter:
        Find<QLabel>(kFilterValue)->setText(FilterStrengthText(position));
        break;
    default:
        break;
    }
}

void CDialogParam::ToggleTechnicalView() {
    technicalView_ = !technicalView_;
    GetNotifier().Beep();
    panel_->SetTechnicalView(technicalView_);
}

// Reads the setting afresh on each call: Open calls it, and Ok calls it again after the technical
// settings close, so that a change there shows at once.
void CDialogParam::ShowExposureCounter() {
    const bool show = !settings::HideNbExpo();
    for (int control : {kExposuresLabel, kExposures}) Find<QWidget>(control)->setVisible(show);
}

void CDialogParam::Browse() {
    QFileDialog browser(this, QString(), folder_->text());
    browser.setFileMode(QFileDialog::Directory);
    browser.setOption(QFileDialog::ShowDirsOnly, true);
    // The browser lives on the stack. The pointer is set only while exec runs, so that reject can
    // close the browser from within its event loop, and is cleared before the object goes.
    browser_ = &browser;
    const int result = browser.exec();
    browser_ = nullptr;
    if (result != QDialog::Accepted) return;
    // The choice only changes the field; the setting is written when OK saves.
    const QStringList chosen = browser.selectedFiles();
    if (!chosen.isEmpty() && !chosen.first().isEmpty()) folder_->setText(chosen.first());
}

void CDialogParam::Save() {
    CMAParameters& record = Parameters();
    if (record.ImageFolderRequest.empty()) {
        std::string folder = folder_->text().toStdString();
        // The setting gets the text as the field shows it, while the running record gets a closing
        // slash: "/data/img" is kept in the record as "/data/img/".
        settings::SetImagesPath(folder);
        // The images folder of this run changes at once; an empty one is found again.
        if (!folder.empty() && folder.back() != '/') folder += '/';
        record.ImagesFolder = folder;
    }
    settings::SetShowImagePreview(imagePreview_->isChecked());
    // The box is hidden outside Twain mode, so its state is written only in that mode, and only
    // when it differs from the setting.
    if (record.TwainMode && multiImages_->isChecked() != settings::AcqMultiImages())
        settings::SetAcqMultiImages(multiImages_->isChecked());
    // In imaging mode the filter group is hidden and its settings stay untouched. Otherwise all
    // five are written as shown, so a filter that was unset is stored as 63 from the first OK on.
    if (!record.ImagingMode) {
        settings::SetAcqGamma(gamma_->value());
        settings::SetAcqLuminosity(luminosity_->value());
        settings::SetAcqContrast(contrast_->value());
        settings::SetAcqFilter(filter_->value());
        const QVariant level = filterLevel_->currentData();
        settings::SetAcqFilterLevel(level.isValid() ? level.toInt() : 0);
    }
    settings::SetAXO_K2INSIDE_SHOW_TOOLTIP(showAxoTooltip_->isChecked());
    settings::SetAdjustFFC(adjustFFC_->isChecked());
}

void CDialogParam::Ok(Qt::KeyboardModifiers modifiers) {
    if (ShiftAndCtrl(modifiers)) {
        // The technical settings run in a nested event loop, during which another call must not
        // open a second one.
        if (technical_) return;
        CDialogTechnicalSetup technical(this);
        technical_ = &technical;
        technical.exec();
        technical_ = nullptr;
        ShowExposureCounter();
        // This dialog stays open with nothing saved; only an OK without the key pair saves and
        // ends it.
        return;
    }
    Save();
    done(dialog_result::Ok);
}

void CDialogParam::accept() {
    // The clicked signal carries no modifiers, so they are asked for here. This serves the mouse,
    // a plain Enter and the modified Enter of keyPressEvent alike.
    Ok(HeldModifiers());
}

void CDialogParam::reject() {
    // Nested dialogs are told to end first, since their exec calls are still running on top of
    // this dialog and their objects belong to those calls.
    if (technical_) technical_->reject();
    if (browser_) browser_->reject();
    done(dialog_result::Cancel);
}

void CDialogParam::done(int result) {
    // Both Ok and reject end here, so no tick rewrites the sensor box after the dialog has closed.
    refresh_.stop();
    QDialog::done(result);
}

void CDialogParam::keyPressEvent(QKeyEvent* event) {
    // With Shift or Ctrl held, Enter clicks OK and so reaches Ok through accept: both keys open
    // the technical settings, one alone saves.
    if (PressOkOnModifiedEnter(event, ok_)) return;
    QDialog::keyPressEvent(event);
}

} // namespace orvane
