/*
 * Builds the viewer's window, runs the acquisition program and ties both to the session that the
 * link feeds. Start opens the link and then launches the program unless told to wait. Session
 * changes only mark the plot dirty; a timer calls Refresh, which updates the labels, the Stop
 * button and the plot from the session. Closing takes two passes: the first closeEvent asks for a
 * stop and is refused, and a later one is accepted when the session ends, the program finishes or
 * the grace time runs out.
 */
#include "scope_window.h"

#include "cycle/oscilloscope_link.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QVBoxLayout>

#include <iostream>
#include <sstream>

namespace orvane::scope {

namespace {

constexpr int kRefreshMs = 33;      // the plot follows the stream at about 30 frames a second
constexpr int kCloseGraceMs = 6000; // how long closing waits for the program to leave
// The destructor may spend this time twice, once before and once after terminate().
constexpr int kProgramEndWaitMs = 10000;
const std::size_t kSpans[] = {256, 1024, 4096, 16384, 65536};

} // namespace

ScopeWindow::ScopeWindow(ScopeOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), link_(session_) {
    setWindowTitle(QStringLiteral("OrvaneScope"));
    setObjectName(QStringLiteral("OrvaneScope"));

    identity_ = new QLabel(this);
    identity_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    state_ = new QLabel(this);
    state_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The plot holds a reference to the session's trace, so no samples are passed to it later; it
    // only has to be told to repaint.
    plot_ = new ScopePlot(session_.Trace(), this);
    autoScale_ = new QCheckBox(QStringLiteral("Auto-scale levels"), this);
    span_ = new QComboBox(this);
    for (std::size_t span : kSpans) span_->addItem(QStringLiteral("%1 samples").arg(span), qulonglong(span));
    // Selected before the signal is connected below, so the plot does not hear of it and gets its
    // first span from the explicit SetSpan call.
    span_->setCurrentIndex(1);
    counts_ = new QLabel(this);
    save_ = new QPushButton(QStringLiteral("Save as CSV..."), this);
    stop_ = new QPushButton(QStringLiteral("&Stop"), this); // Alt+S
    stop_->setToolTip(QStringLiteral("Stop the stream: the acquisition program leaves"));

    auto* top = new QHBoxLayout;
    top->addWidget(identity_, 1);
    top->addWidget(state_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(autoScale_);
    bottom->addWidget(new QLabel(QStringLiteral("On view:"), this));
    bottom->addWidget(span_);
    bottom->addWidget(counts_, 1);
    bottom->addWidget(save_);
    bottom->addWidget(stop_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(plot_, 1);
    layout->addLayout(bottom);

    connect(autoScale_, &QCheckBox::toggled, plot_, &ScopePlot::SetAutoScale);
    connect(span_, &QComboBox::currentIndexChanged, this,
            [this](int) { plot_->SetSpan(std::size_t(span_->currentData().toULongLong())); });
    plot_->SetSpan(std::size_t(span_->currentData().toULongLong()));
    connect(save_, &QPushButton::clicked, this, &ScopeWindow::SaveAs);
    connect(stop_, &QPushButton::clicked, this, &ScopeWindow::Stop);
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this, &ScopeWindow::SaveAs);
    connect(new QShortcut(QKeySequence::Quit, this), &QShortcut::activated, this, &QWidget::close);

    connect(&link_, &ScopeLink::Changed, this, &ScopeWindow::SessionChanged);
    refresh_.setInterval(kRefreshMs);
    connect(&refresh_, &QTimer::timeout, this, &ScopeWindow::Refresh);
    refresh_.start();
    rateClock_.start();

    // The program's own output appears on the viewer's output and error streams.
    program_.setProcessChannelMode(QProcess::ForwardedChannels);
    connect(&program_, &QProcess::finished, this, &ScopeWindow::ProgramFinished);
    connect(&program_, &QProcess::errorOccurred, this, &ScopeWindow::ProgramError);
    // Fills the labels at once instead of leaving them empty until the first timer tick.
    Refresh();
}

ScopeWindow::~ScopeWindow() {
    Say(QStringLiteral("%1 samples in %2 blocks").arg(session_.Trace().Total()).arg(session_.Blocks()));
    // The program leaves by itself once the link is gone; it is never killed while it
    // may still hold the sensor.
    link_.Close();
    // terminate() is only a request and comes after the program had its time to leave unasked; the
    // second wait lets it act on that.
    if (program_.state() != QProcess::NotRunning && !program_.waitForFinished(kProgramEndWaitMs)) {
        program_.terminate();
        program_.waitForFinished(kProgramEndWaitMs);
    }
}

QString ScopeWindow::ProgramPath() const {
    if (!options_.program.isEmpty()) return options_.program;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Orvane"));
}

bool ScopeWindow::Start() {
    const std::filesystem::path socket = OscilloscopeSocketPath(options_.number);
    if (!link_.Listen(socket)) {
        programNote_ = QStringLiteral("cannot open the link %1: %2")
                           .arg(QString::fromStdString(socket.string()), link_.ErrorText());
        Refresh();
        return false;
    }
    // With wait set, program_ stays NotRunning, so closeEvent and the destructor have no process
    // to wait for.
    if (!options_.wait) {
        QStringList arguments{QStringLiteral("/oscillo"), QString::number(options_.number)};
        arguments += options_.programArguments;
        // start() does not wait for the program to run, so a true result only means that the link
        // is open; a failed launch is reported through ProgramError.
        program_.start(ProgramPath(), arguments);
        programNote_.clear();
    }
    Refresh();
    return true;
}

void ScopeWindow::Stop() {
    // Sends nothing by itself: the request takes effect in the answer to the program's next
    // identity or sample message.
    session_.RequestStop();
    stop_->setEnabled(false);
    Refresh();
}

bool ScopeWindow::SaveCsv(const QString& path, QString* error) const {
    std::ostringstream text;
    session_.Trace().WriteCsv(text);
    const std::string bytes = text.str();
    QSaveFile file(path);
    // A short write counts as a failure too. Without a successful commit() QSaveFile leaves an
    // existing file at the path as it was.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

void ScopeWindow::SaveAs() {
    const QString suggested =
        QDir::home().filePath(QStringLiteral("orvane-scope-%1.csv").arg(options_.number));
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the samples"), suggested,
                                                      QStringLiteral("CSV files (*.csv);;All files (*)"));
    // The path is empty when the dialog was cancelled.
    if (path.isEmpty()) return;
    QString error;
    if (SaveCsv(path, &error))
        Say(QStringLiteral("saved %1 samples to %2").arg(session_.Trace().Kept()).arg(path));
    else
        QMessageBox::warning(this, windowTitle(), QStringLiteral("%1 was not written: %2").arg(path, error));
}

QString ScopeWindow::IdentityText() const {
    if (session_.Identity().isEmpty()) return QStringLiteral("Sensor: -     Link %1").arg(options_.number);
    return QStringLiteral("Sensor: %1     Link %2").arg(session_.Identity()).arg(options_.number);
}

QString ScopeWindow::StatusText() const {
    QString text = StateText(session_.State());
    // A note about the program or the link takes the place of the hint on how to start it by hand.
    if (!programNote_.isEmpty())
        text += QStringLiteral(" - ") + programNote_;
    else if (options_.wait && session_.State() == StreamState::Waiting)
        text += QStringLiteral(" - start \"Orvane /oscillo %1\"").arg(options_.number);
    return text;
}

void ScopeWindow::SessionChanged() {
    // Drawing is left to the next Refresh, so many blocks within one tick cost a single repaint.
    dirty_ = true;
    // Second pass of a close: closing_ is set, so closeEvent accepts it this time.
    if (!session_.Live() && closing_) close();
}

void ScopeWindow::Refresh() {
    const ScopeTrace& trace = session_.Trace();
    if (rateClock_.elapsed() >= 1000) {
        // Divides by the time really elapsed, as ticks do not fall on full seconds: 5000 new
        // samples in 1250 ms give 4000 a second. restart() returns that time and begins the next
        // period in one step.
        rate_ = double(trace.Total() - rateSamples_) * 1000.0 / double(rateClock_.restart());
        rateSamples_ = trace.Total();
    }
    identity_->setText(IdentityText());
    const QString status = StatusText();
    state_->setText(status);
    counts_->setText(QStringLiteral("%1 samples (%2 kept), %3 blocks, %4 samples/s")
                         .arg(trace.Total())
                         .arg(trace.Kept())
                         .arg(session_.Blocks())
                         .arg(qRound(rate_)));
    // Stop is also offered while waiting, since the session remembers the request until the
    // program connects.
    stop_->setEnabled(!session_.StopRequested() &&
                      (session_.Live() || session_.State() == StreamState::Waiting));
    // Refresh runs about 30 times a second, so a status is written out only when it differs from
    // the last one.
    if (status != lastSaid_) {
        lastSaid_ = status;
        Say(status);
    }
    if (dirty_) {
        dirty_ = false;
        plot_->update();
    }
}

void ScopeWindow::ProgramFinished(int exitCode, QProcess::ExitStatus status) {
    // The exit code has a meaning only after a normal exit.
    programNote_ = status == QProcess::NormalExit
                       ? QStringLiteral("Orvane ended (exit code %1)").arg(exitCode)
                       : QStringLiteral("Orvane ended abnormally");
    Refresh();
    if (closing_) close();
}

void ScopeWindow::ProgramError(QProcess::ProcessError error) {
    // A program that fails to start never emits finished, so it needs its note here; a crash does
    // emit it and is handled in ProgramFinished.
    if (error != QProcess::FailedToStart) return;
    programNote_ = QStringLiteral("cannot start %1").arg(ProgramPath());
    Refresh();
}

void ScopeWindow::Say(const QString& text) const {
    std::cerr << "OrvaneScope: " << text.toStdString() << std::endl;
}

void ScopeWindow::closeEvent(QCloseEvent* event) {
    // Covers a program that is still starting or has not connected yet, when the session is not
    // live.
    const bool programMayRun = program_.state() != QProcess::NotRunning;
    // A second attempt to close during the grace time is accepted at once.
    if (closing_ || (!session_.Live() && !programMayRun)) {
        event->accept();
        return;
    }
    // The program is stopped first, so that it leaves the sensor in order.
    closing_ = true;
    Stop();
    event->ignore();
    // Fallback for a program that does not leave in time: the link is closed under it and the
    // window goes. With this window as the context, the call is dropped if the window is destroyed
    // first.
    QTimer::singleShot(kCloseGraceMs, this, [this] {
        link_.Close();
        close();
    });
}

} // namespace orvane::scope
