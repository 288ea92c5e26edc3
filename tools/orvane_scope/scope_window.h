#pragma once
// OrvaneScope's window: the identity of the sensor and the state of the stream above
// the live plot of the photodiode samples; the level axis (fixed 0-255 or
// auto-scaled), the span of samples on view, Save as CSV and Stop below.
//
// It listens on the link of its number first and then starts the acquisition program
// beside it with "/oscillo <number>" (or, with --wait, waits for one started by
// hand). Stop answers the program's next message -1: the program stops the stream and
// leaves. Closing the window while the program streams stops it the same way first.
#include "scope_link.h"
#include "scope_options.h"
#include "scope_plot.h"
#include "scope_session.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace orvane::scope {

class ScopeWindow final : public QWidget {
    Q_OBJECT
public:
    explicit ScopeWindow(ScopeOptions options, QWidget* parent = nullptr);
    ~ScopeWindow() override;

    // Listens on the link, then starts the program unless told to wait for it. False
    // when the link cannot be opened (the status says why).
    bool Start();

    const ScopeSession& Session() const { return session_; }
    ScopePlot& Plot() { return *plot_; }
    QString StatusText() const;
    QString IdentityText() const;
    QString ProgramPath() const;

    // Stop: the program's next message is answered -1.
    void Stop();
    // Writes the samples kept to `path` (replaced whole or not at all).
    bool SaveCsv(const QString& path, QString* error = nullptr) const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SessionChanged();
    void Refresh();
    void SaveAs();
    void ProgramFinished(int exitCode, QProcess::ExitStatus status);
    void ProgramError(QProcess::ProcessError error);
    void Say(const QString& text) const;

    ScopeOptions options_;
    ScopeSession session_;
    ScopeLink link_;
    QProcess program_;
    ScopePlot* plot_ = nullptr;
    QLabel* identity_ = nullptr;
    QLabel* state_ = nullptr;
    QLabel* counts_ = nullptr;
    QCheckBox* autoScale_ = nullptr;
    QComboBox* span_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* stop_ = nullptr;
    QTimer refresh_;
    QElapsedTimer rateClock_;
    std::uint64_t rateSamples_ = 0;
    double rate_ = 0;
    bool dirty_ = false;
    bool closing_ = false;
    QString programNote_;
    QString lastSaid_;
};

} // namespace orvane::scope
