/*
 * Reads the viewer's command line in two passes. ReadScopeInfoRequest only looks for a help or
 * version request; ParseScopeArguments then goes through the arguments once from left to right and
 * returns either complete options or an error text. Both stop at "--" and leave what follows to
 * Orvane.
 */
#include "scope_options.h"

#include "platform/version.h"

namespace orvane::scope {

namespace {

bool Digits(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (!c.isDigit()) return false;
    return true;
}

} // namespace

ScopeInfoRequest ReadScopeInfoRequest(const QStringList& arguments) {
    for (const QString& a : arguments) {
        // "-- --help" therefore asks Orvane for help, not the viewer. Option values are not
        // recognised in this pass: "--program --help" prints the usage.
        if (a == QLatin1String("--")) break;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) return ScopeInfoRequest::Help;
        if (a == QLatin1String("--version")) return ScopeInfoRequest::Version;
    }
    return ScopeInfoRequest::None;
}

QString ScopeUsage() {
    return QStringLiteral(
        "usage: OrvaneScope [<number>] [--wait] [--program <path>] [-- <arguments of Orvane>...]\n"
        "       OrvaneScope --help | --version\n"
        "  Listens on the oscilloscope link <number> (default: its process id), starts\n"
        "  \"Orvane /oscillo <number>\" beside it (--wait: waits for one started by hand)\n"
        "  and plots the photodiode samples as they arrive.\n"
        "Exit status:\n"
        "  0  the window was closed\n"
        "  1  the oscilloscope link could not be opened\n"
        "  2  the command line was not understood\n");
}

QString ScopeVersionText() {
    const version::FileVersion v = version::GetFileVersion();
    return QStringLiteral("OrvaneScope %1.%2.%3\n").arg(v.major).arg(v.minor).arg(v.patch);
}

std::optional<ScopeOptions> ParseScopeArguments(const QStringList& arguments, std::uint64_t defaultNumber,
                                                QString* error) {
    ScopeOptions options;
    options.number = defaultNumber;
    bool numberGiven = false;
    // Lets each error leave the parser in one statement; `error` may be null, and is not touched
    // on success.
    const auto fail = [&](const QString& text) -> std::optional<ScopeOptions> {
        if (error) *error = text;
        return std::nullopt;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--")) {
            // Gives an empty list when "--" is the last argument.
            options.programArguments = arguments.mid(i + 1);
            break;
        }
        if (a == QLatin1String("--wait")) {
            options.wait = true;
        } else if (a == QLatin1String("--program")) {
            if (i + 1 >= arguments.size()) return fail(QStringLiteral("--program needs a path"));
            // Takes the next argument as the path whatever it looks like, even "--", and steps
            // over it.
            options.program = arguments[++i];
        } else if (Digits(a) && !numberGiven) {
            bool ok = false;
            // Fails above 18446744073709551615, the largest 64-bit value.
            options.number = a.toULongLong(&ok);
            if (!ok) return fail(QStringLiteral("the number %1 is too large").arg(a));
            numberGiven = true;
        } else {
            return fail(QStringLiteral("unknown argument: %1").arg(a));
        }
    }
    // Checked after the loop, so it covers a typed 0 as well as a default of 0.
    if (options.number == 0) return fail(QStringLiteral("the number must not be 0"));
    return options;
}

} // namespace orvane::scope
