// OrvaneScope: the live oscilloscope of the sensor's photodiode for service engineers.
// It opens the oscilloscope link of a number, starts "Orvane /oscillo <number>" beside
// it (or waits for one), and plots the samples as they arrive; Stop ends the stream and
// the acquisition program, Save as CSV keeps the samples.
//
//   OrvaneScope [<number>] [--wait] [--program <path>] [-- <arguments of Orvane>...]
//
// For example "OrvaneScope -- /simulator" against the simulated sensor. The
// file-writing client orvane_oscillo_client stays beside it for scripts.
#include "scope_options.h"
#include "scope_window.h"

#include <QApplication>

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace orvane::scope;
    // --help and --version are answered before Qt opens a display.
    QStringList raw;
    for (int i = 1; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
    switch (ReadScopeInfoRequest(raw)) {
    case ScopeInfoRequest::Help:
        std::cout << ScopeUsage().toStdString();
        return kScopeExitOk;
    case ScopeInfoRequest::Version:
        std::cout << ScopeVersionText().toStdString();
        return kScopeExitOk;
    case ScopeInfoRequest::None:
        break;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrvaneScope"));
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    QString error;
    const auto options = ParseScopeArguments(arguments, std::uint64_t(::getpid()), &error);
    if (!options) {
        std::cerr << "OrvaneScope: " << error.toStdString() << "\n" << ScopeUsage().toStdString();
        return kScopeExitBadArguments;
    }
    ScopeWindow window(*options);
    if (!window.Start()) {
        std::cerr << "OrvaneScope: " << window.StatusText().toStdString() << std::endl;
        return kScopeExitLinkFailed;
    }
    window.resize(900, 420);
    window.show();
    return QApplication::exec();
}
