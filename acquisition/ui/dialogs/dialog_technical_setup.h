#pragma once
// CDialogTechnicalSetup: the "Technical settings" dialog, reached from the parameters
// dialog with Shift + Ctrl + OK. It edits the processing switches of the acquisition,
// demo mode, hardware-call logging and the exposure-control threshold of inside
// sensors, all in section SENSOR of the settings file.
//
// It opens narrowed to its left column; the expert switches of the right column stay
// out of sight and disabled until Shift + Ctrl + OK widens the dialog (once per
// opening). Its texts are its own, not the language file's.
#include <QDialog>

class QBoxLayout;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLayout;
class QPushButton;
class QSlider;

namespace orvane {

class CDialogTechnicalSetup : public QDialog {
    Q_OBJECT
public:
    enum Control : int {
        kOk = 1,
        kCancel = 2,
        kThreshold = 384,
        kIgnoreSerial = 22901,
        kLogInfo = 22902,
        kShowExpo = 22904,
        kHideNbExpo = 22905,
        kConvertWith2p10000 = 22913,
        kSubstractDark = 22914,
        kSubstract5Dark = 22915,
        kApplyFFC = 22916,
        kDontRotFlip = 22917,
        kApplyAverage5 = 22918,
        kApplyMedian3 = 22919,
        kApplyMedian5 = 22920,
        kGetOnlyBlack = 22921,
        kTestBugKAVRO2 = 22922,
        kDefault = 22923,
        kDemoMode = 22924,
        kDemoModeK2Inside = 22925,
        kThresholdValue = 22926,
        kFactorySettings = 24628,
        kK2ShowInfo = 24629,
    };

    explicit CDialogTechnicalSetup(QWidget* parent = nullptr);
    ~CDialogTechnicalSetup() override;

    // Still narrowed to the left column.
    bool Narrow() const { return narrow_; }

    QCheckBox* Check(int control) const;
    QSlider* ThresholdSlider() const { return threshold_; }

    // OK with the given modifier keys: Shift + Ctrl while narrow widens, anything else
    // saves and closes.
    void Ok(Qt::KeyboardModifiers modifiers);
    void accept() override;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Build();
    // One builder per group of the dialog: the left column's switches, the exposure
    // threshold group under them, the expert column shown when widened, the switches kept
    // for their values only, and the button row.
    QBoxLayout* BuildSwitchColumn();
    QGroupBox* BuildThresholdGroup();
    QWidget* BuildExpertColumn();
    void BuildHiddenSwitches();
    QLayout* BuildButtons();
    void Load();
    void Save();
    void WriteDefaults();
    void FactorySettings();
    void Widen();
    void CentreOverParent();
    QCheckBox* NewCheck(int control, const char* text);

    QWidget* rightColumn_ = nullptr;
    QSlider* threshold_ = nullptr;
    QLabel* thresholdValue_ = nullptr;
    QPushButton* ok_ = nullptr;
    bool narrow_ = true;
};

} // namespace orvane
