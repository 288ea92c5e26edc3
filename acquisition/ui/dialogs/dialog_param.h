#pragma once
// CDialogParam: the parameters dialog of the control window. It sets the image folder,
// shows the identity and live status of the sensor in use (asked from the window every
// second), and edits the display settings applied to new images and a few options.
// Everything it shows is read from the settings file as it opens and written back by
// OK; it keeps nothing after it closes. OK with Shift and Ctrl held opens the technical
// settings dialog instead of closing.
#include "ui/dialogs/control_id.h"
#include "ui/dialogs/sensor_query.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace orvane {

class CDialogTechnicalSetup;
class CMAWSlider;
class StatusPanel;

class CDialogParam : public QDialog {
    Q_OBJECT
public:
    enum Control : int {
        kOk = 1,
        kCaption = 1100,
        kImageFolderLabel = 1101,
        kImageFolder = 1102,
        kBrowse = 1103,
        kFilterGroup = 1104,
        kGammaLabel = 1105,
        kGamma = 1106,
        kGammaValue = 1107,
        kLuminosityLabel = 1108,
        kLuminosity = 1109,
        kLuminosityValue = 1110,
        kContrastLabel = 1111,
        kContrast = 1112,
        kContrastValue = 1113,
        kFilterLabel = 1114,
        kFilter = 1115,
        kFilterValue = 1116,
        kFilterLevel = 1117,
        kSensorGroup = 1120,
        kSlotT1 = 1121,
        kSlotT2 = 1122,
        kSerialLabel = 1123,
        kSerial = 1124,
        kHwRevLabel = 1125,
        kHwRev = 1126,
        kSwRevLabel = 1127,
        kSwRev = 1128,
        kExposuresLabel = 1129,
        kExposures = 1130,
        kShowAxoTooltip = 1131,
        kAdjustFFC = 1132,
        kMultiImages = 1133,
        kImagePreview = 1134,
        kStatusPanel = 1140,
    };
    static constexpr int kRefreshPeriodMs = 1000;
    // The panel text while no sensor answers.
    static constexpr const char* kZeroStatusText = "\n\n\n\n\n0-0-0\n0-0-0-0";

    // `query` answers the sensor box's questions (the control window's sensor query).
    CDialogParam(QWidget* parent, SensorQuery query);
    ~CDialogParam() override;

    // The control with identifier `control`, as a T (null when it is not one).
    template <class T> T* Find(int control) const { return FindControlAs<T>(this, control); }
    CMAWSlider* Slider(int control) const;
    StatusPanel* Panel() const { return panel_; }
    bool TechnicalView() const { return technicalView_; }
    // The technical settings dialog while it runs over this one, else null.
    CDialogTechnicalSetup* TechnicalSetup() const;
    // The folder browser while it is open, else null.
    QFileDialog* FolderBrowser() const;

    // One refresh of the sensor box (what the one-second timer does).
    void RefreshSensorBox();
    // Browses for the image folder (the "..." button).
    void Browse();
    // OK with the given modifier keys: Shift + Ctrl opens the technical settings dialog,
    // anything else saves and closes.
    void Ok(Qt::KeyboardModifiers modifiers);

    // OK with the modifier keys held now.
    void accept() override;
    // Cancel (Escape, the close box, or the window's own cancel): ends an open technical
    // settings dialog or folder browser first, then closes without saving.
    void reject() override;
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Build();
    // One builder per group of the dialog, top to bottom: the image folder row, the
    // sensor box (its slot row and identity fields), the options, the display filters
    // and the OK row.
    QLayout* BuildFolderRow();
    QGroupBox* BuildSensorBox();
    QLayout* BuildSlotRow(QGroupBox* sensor);
    QLayout* BuildSensorFields(QGroupBox* sensor);
    QLayout* BuildOptions();
    QGroupBox* BuildFilterGroup();
    QLayout* BuildButtons();
    void Open();
    void Save();
    void ToggleTechnicalView();
    void ShowExposureCounter();
    void UpdateValueLabel(int slider);
    std::string Ask(int item, int sizeSlot) const;

    SensorQuery query_;
    QTimer refresh_;
    bool technicalView_ = false;
    QPointer<CDialogTechnicalSetup> technical_;
    QPointer<QFileDialog> browser_;

    QLineEdit* folder_ = nullptr;
    QButtonGroup* slots_ = nullptr;
    QRadioButton* slotT1_ = nullptr;
    QRadioButton* slotT2_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QLineEdit* hwRev_ = nullptr;
    QLineEdit* swRev_ = nullptr;
    QLineEdit* exposures_ = nullptr;
    StatusPanel* panel_ = nullptr;
    QCheckBox* showAxoTooltip_ = nullptr;
    QCheckBox* adjustFFC_ = nullptr;
    QCheckBox* multiImages_ = nullptr;
    QCheckBox* imagePreview_ = nullptr;
    QGroupBox* filterGroup_ = nullptr;
    CMAWSlider* gamma_ = nullptr;
    CMAWSlider* luminosity_ = nullptr;
    CMAWSlider* contrast_ = nullptr;
    CMAWSlider* filter_ = nullptr;
    QComboBox* filterLevel_ = nullptr;
    QPushButton* ok_ = nullptr;
};

} // namespace orvane
