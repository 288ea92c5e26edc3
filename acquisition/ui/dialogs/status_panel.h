#pragma once
// The status panel of the parameters dialog: the live state of the sensor drawn from
// the status text of the sensor query ("\n\n\n\n\n%X-%X-%X\n%d-%d-%d-%d": flags A,
// state flags B, photodiode level C, then the voltages V0..V3 in millivolts).
//
// Full view: the eight state cells (bits 7..0 of B), the photodiode bar with the eight
// flag cells (bits 7..0 of A), and the four voltage gauges CPLD, USB, Sensor, CPU.
// Reduced view: the USB gauge alone, over the whole panel. A text that does not hold
// the seven numbers draws only the background.
#include <QColor>
#include <QFont>
#include <QRect>
#include <QWidget>

#include <array>
#include <optional>
#include <string>

class QPainter;

namespace orvane {

struct StatusPanelValues {
    unsigned flagsA = 0;
    unsigned stateB = 0;
    unsigned photodiode = 0;         // 0..255
    std::array<int, 4> millivolts{}; // CPLD, USB, Sensor, CPU
};

std::optional<StatusPanelValues> ParseStatusPanelText(const std::string& text);

enum class StatusView { Background, Full, Reduced };
// Full when `technicalView` is set or V1 lies outside 4000..6000, else reduced.
StatusView ChooseStatusView(const std::string& text, bool technicalView);

// `rect` narrowed one pixel at a time, from the right and the left in turn (right
// first), until its width is a multiple of 8.
QRect NarrowToMultipleOf8(QRect rect);

inline const QColor kPanelBackground{204, 237, 252};
inline const QColor kCellSet{64, 64, 64};
inline const QColor kGaugeGood{0, 255, 0};
inline const QColor kGaugeLow{255, 0, 0};
inline const QColor kGaugeHigh{128, 0, 0};

// Nominal voltages of V0..V3 in millivolts.
inline constexpr std::array<int, 4> kNominalMillivolts{3300, 5000, 5000, 3300};
// Bar colour of gauge `index` (0..3) for `millivolts`: low below 90 % of the nominal
// value, high above 110 % (80 % and 120 % for the USB gauge), good otherwise.
QColor GaugeColour(int index, int millivolts);

// Draws the panel for `text` into `client` with `font`.
void PaintStatusPanel(QPainter& painter, const QRect& client, const std::string& text, bool technicalView,
                      const QFont& font);

class StatusPanel : public QWidget {
    Q_OBJECT
public:
    explicit StatusPanel(QWidget* parent = nullptr);

    void SetText(const std::string& text);
    const std::string& Text() const { return text_; }
    void SetTechnicalView(bool on);
    bool TechnicalView() const { return technicalView_; }
    StatusView View() const { return ChooseStatusView(text_, technicalView_); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A double click with the left button inside the panel.
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::string text_;
    bool technicalView_ = false;
};

} // namespace orvane
