/*
 * Turns the command line into a filled SimOptions, or into false with one error text. The
 * arguments are read once from left to right. The --set entries are held back and attached to
 * their devices after that pass, so they may stand before the --device they name. Values go into
 * the output as they are read, so it can be partly filled after a failure. Switch keys and values
 * pass through as plain text, unchecked here.
 */
#include "SimOptions.h"

#include <QHostAddress>

namespace {

// Takes numeric IPv4 only: setAddress() looks up no names, so "localhost" is refused, and "::1"
// fails the protocol test. Any 127.x.y.z address passes, so several devices can use the same fixed
// ports side by side.
bool loopback(const QString &address)
{
    QHostAddress a;
    return a.setAddress(address) && a.protocol() == QAbstractSocket::IPv4Protocol && a.isLoopback();
}

} // namespace

QString SimOptions::usage()
{
    return QStringLiteral(
        "usage: korvane-devicesim --device FAMILY@ADDRESS [--device ...] [options]\n"
        "  --device FAMILY@ADDRESS   an emulated device; FAMILY is rk3588 or 3531, ADDRESS a 127.x.y.z address\n"
        "  --set ADDRESS:KEY=VALUE   a setting or fault switch of that device (see README.md); repeatable\n"
        "  --control ADDRESS:PORT    the control service (default: first device's address, port 10050)\n"
        "  --work-dir PATH           folder for uploads and results (default: a temporary folder)\n"
        "  --encoder-threads N       threads of each device's encoder (default 2)\n"
        "  --ffmpeg PATH, --ffprobe PATH   the programs to run (default: from PATH)\n"
        "  --verbose                 log every request on stderr\n"
        "  --exit-with-parent        stop when the process that started it ends\n");
}

bool SimOptions::parse(const QStringList &arguments, SimOptions *out, QString *error)
{
    // The two lists run in parallel: entry i of setAddresses names the device for entry i of
    // pendingSets.
    QList<QPair<QString, QString>> pendingSets;
    QStringList setAddresses;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString arg = arguments.at(i);
        // Takes the argument after the current one and moves i onto it, so the loop does not read
        // the value as an option of its own.
        auto value = [&](QString *v) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            *v = arguments.at(++i);
            return true;
        };
        QString v;
        if (arg == QLatin1String("--verbose")) {
            out->verbose = true;
        } else if (arg == QLatin1String("--exit-with-parent")) {
            out->exitWithParent = true;
        } else if (arg == QLatin1String("--device")) {
            if (!value(&v))
                return false;
            // Without an '@' the index is -1, and left() and mid() both give the whole text; the
            // test of at below then refuses it.
            const int at = v.indexOf(QLatin1Char('@'));
            Device d;
            const QString family = v.left(at).toLower();
            d.address = v.mid(at + 1);
            if (at < 0 || (family != QLatin1String("rk3588") && family != QLatin1String("3531"))) {
                *error = QStringLiteral("bad device \"%1\": use rk3588@ADDRESS or 3531@ADDRESS").arg(v);
                return false;
            }
            if (!loopback(d.address)) {
                *error = QStringLiteral("device address %1 is not a loopback address").arg(d.address);
                return false;
            }
            // An address names exactly one device, because --set finds its target by address
            // alone.
            for (const Device &other : out->devices)
                if (other.address == d.address) {
                    *error = QStringLiteral("address %1 given twice").arg(d.address);
                    return false;
                }
            d.rk3588 = family == QLatin1String("rk3588");
            out->devices << d;
        } else if (arg == QLatin1String("--set")) {
            if (!value(&v))
                return false;
            const int colon = v.indexOf(QLatin1Char(':'));
            const int eq = v.indexOf(QLatin1Char('='), colon);
            if (colon < 0 || eq < 0) {
                *error = QStringLiteral("bad switch \"%1\": use ADDRESS:KEY=VALUE").arg(v);
                return false;
            }
            setAddresses << v.left(colon);
            pendingSets << qMakePair(v.mid(colon + 1, eq - colon - 1), v.mid(eq + 1));
        } else if (arg == QLatin1String("--control")) {
            if (!value(&v))
                return false;
            const int colon = v.lastIndexOf(QLatin1Char(':'));
            bool ok = false;
            out->controlPort = v.mid(colon + 1).toInt(&ok);
            out->controlAddress = v.left(colon);
            if (colon < 0 || !ok || out->controlPort <= 0 || out->controlPort > 65535 ||
                !loopback(out->controlAddress)) {
                *error = QStringLiteral("bad control address \"%1\"").arg(v);
                return false;
            }
        } else if (arg == QLatin1String("--work-dir")) {
            if (!value(&out->workDir))
                return false;
        } else if (arg == QLatin1String("--encoder-threads")) {
            if (!value(&v))
                return false;
            bool ok = false;
            out->encoderThreads = v.toInt(&ok);
            if (!ok || out->encoderThreads < 1 || out->encoderThreads > 64) {
                *error = QStringLiteral("bad encoder thread count \"%1\"").arg(v);
                return false;
            }
        } else if (arg == QLatin1String("--ffmpeg")) {
            if (!value(&out->ffmpeg))
                return false;
        } else if (arg == QLatin1String("--ffprobe")) {
            if (!value(&out->ffprobe))
                return false;
        } else {
            *error = QStringLiteral("unknown argument \"%1\"").arg(arg);
            return false;
        }
    }
    if (out->devices.isEmpty()) {
        *error = QStringLiteral("no --device given");
        return false;
    }
    // Needs the complete device list, hence its place after the loop. Switches of one device keep
    // their order from the command line.
    for (int i = 0; i < pendingSets.size(); ++i) {
        auto it = std::find_if(out->devices.begin(), out->devices.end(),
                               [&](const Device &d) { return d.address == setAddresses.at(i); });
        if (it == out->devices.end()) {
            *error = QStringLiteral("--set for %1, which is no device").arg(setAddresses.at(i));
            return false;
        }
        it->switches << pendingSets.at(i);
    }
    // An empty address means that --control was not given. The list has a first element here,
    // since an empty one has already returned false.
    if (out->controlAddress.isEmpty())
        out->controlAddress = out->devices.first().address;
    return true;
}
