/*
 * Turns the command line into FaultSoak::Options, runs one soak and prints its report. The
 * arguments are read twice: a raw scan decides on private mounts before any Qt object exists, then
 * QCommandLineParser reads everything. Kills, sweep and faults are checked before the soak is
 * built, so a bad value there ends the program before any run. The exit code is 0 when every
 * invariant held, 1 when one broke, 2 for refused arguments or mounts and 3 when the soak could
 * not run.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "FaultSoak.h"

// korvane-faultsoak: the real program on a replacing watched folder, ended again and again while
// the store, the sources and the devices fail under it, with every end and start judged.
int main(int argc, char *argv[])
{
    // Before any thread: the file systems the soak mounts are its own and go with it.
    bool ownFileSystems = false;
    // Scanned by hand because the parser needs the application object, which has to wait until the
    // mounts are settled.
    bool powerCut = false;
    for (int i = 1; i < argc; ++i) {
        ownFileSystems = ownFileSystems || std::strcmp(argv[i], "--own-fs") == 0;
        // Comparing 11 characters matches the bare option and also the joined form, as in
        // --power-cut=xfs. The file system's name is checked later, by parseKind.
        powerCut = powerCut || std::strncmp(argv[i], "--power-cut", 11) == 0;
    }
    if (ownFileSystems && powerCut) {
        std::fprintf(stderr, "--own-fs and --power-cut: one or the other\n");
        return 2;
    }
    // Without either option this call is skipped, so an ordinary soak does not ask for root here.
    if ((ownFileSystems || powerCut) && !FaultSoak::enterPrivateMounts()) {
        std::fprintf(stderr, "%s: no mounts of its own (needs root)\n", powerCut ? "--power-cut" : "--own-fs");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kills and restarts korvane on a watched folder and checks "
                                                    "that the user's files and the records survive."));
    parser.addHelpOption();
    const QCommandLineOption program({"p", "program"}, "The korvane to run.", "path", KORVANE_PROGRAM);
    const QCommandLineOption runs({"n", "runs"}, "Runs ended by a kill.", "count", "10");
    const QCommandLineOption seed({"s", "seed"}, "Seed of the drawn kills and faults.", "number", "1");
    const QCommandLineOption root("root", "Work folder (emptied first); default a temporary one.", "path");
    const QCommandLineOption keep("keep", "Keep the temporary work folder.");
    const QCommandLineOption kill(
        "kill",
        "The kill of the next run (repeatable): [term:|cut:]step:N[^TEXT][@MS], [term:|cut:]commit:N[^TEXT], "
        "[term:|cut:]log:TEXT[@MS], [term:|cut:]time:MS; later runs draw theirs.",
        "kill");
    const QCommandLineOption sweep("sweep",
                                   "Runs after the --kill ones end at the kill given, its N one higher each run: "
                                   "every step or commit in turn.",
                                   "kill");
    const QCommandLineOption faults(
        "faults",
        "Faults a run may draw, comma-separated: rewrite, append, slowcopy, "
        "readonly, locked, device, liars, collision, segments, storefull, diskfull, or none; default all.",
        "list");
    const QCommandLineOption ownFs("own-fs", "The store and the watched folder each on a small file system of its "
                                             "own (tmpfs, root only), for the storefull and diskfull faults.");
    const QCommandLineOption noFinish("no-finish", "Skip the clean run that finishes everything at the end.");
    const QCommandLineOption cut("power-cut",
                                 "The watched folder and the store on loop-mounted images of this file system "
                                 "(ext4, ext4-noauto for noauto_da_alloc, xfs; root only); cut: kills, and every "
                                 "drawn one, drop them as a power cut does, then mount them again.",
                                 "fs");
    const QCommandLineOption disks("disks",
                                   "With --power-cut: apart (the folder and the store on a disk each, the "
                                   "program's folder uncut), program (the store and the program's folder with its "
                                   "notes on one disk, the folder on another) or one (all on one disk).",
                                   "layout", "program");
    parser.addOptions({program, runs, seed, root, keep, kill, sweep, faults, ownFs, noFinish, cut, disks});
    // process ends the program itself for --help and for options it does not know, so the code
    // below sees only a command line that parsed.
    parser.process(app);

    FaultSoak::Options options;
    options.program = parser.value(program);
    options.runs = parser.value(runs).toInt();
    options.seed = parser.value(seed).toUInt();
    options.root = parser.value(root);
    options.keep = parser.isSet(keep);
    options.finish = !parser.isSet(noFinish);
    options.ownFileSystems = ownFileSystems;
    options.powerCut = parser.isSet(cut);
    if (options.powerCut && !PowerCut::parseKind(parser.value(cut), options.cutKind)) {
        std::fprintf(stderr, "unknown --power-cut file system: %s\n", qPrintable(parser.value(cut)));
        return 2;
    }
    // Checked even without --power-cut; the option's default, program, is what gets parsed then.
    if (!FaultSoak::parseDisks(parser.value(disks), options.disks)) {
        std::fprintf(stderr, "unknown --disks: %s\n", qPrintable(parser.value(disks)));
        return 2;
    }
    // The order on the command line is kept, because the first kill belongs to the first run, the
    // second to the next, and so on.
    for (const QString &text : parser.values(kill)) {
        FaultSoak::Kill k;
        if (!FaultSoak::parseKill(text, k)) {
            std::fprintf(stderr, "bad kill: %s\n", qPrintable(text));
            return 2;
        }
        options.kills.append(k);
    }
    if (parser.isSet(sweep)) {
        FaultSoak::Kill first;
        // A sweep counts N upwards, so only kinds that have an N are accepted; log and time kills
        // are refused.
        if (!FaultSoak::parseKill(parser.value(sweep), first) || first.kind == FaultSoak::Kill::Log ||
            first.kind == FaultSoak::Kill::Time) {
            std::fprintf(stderr, "bad sweep: %s\n", qPrintable(parser.value(sweep)));
            return 2;
        }
        // Fills the runs that have no --kill of their own. With 10 runs, two --kill options and a
        // sweep from step:5, the entries at index 2 to 9 get steps 5 to 12. If the kills already
        // cover the runs, nothing is added.
        for (int run = static_cast<int>(options.kills.size()); run < options.runs; ++run) {
            options.kills.append(first);
            ++first.n;
        }
    }
    // The word none is caught here and the loop left at once, so it never reaches parseFault. When
    // the option is absent its value is empty: drawFaults stays true and allowed stays empty,
    // which the help text describes as all faults.
    options.drawFaults = parser.value(faults) != QLatin1String("none");
    for (const QString &name : parser.value(faults).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!options.drawFaults)
            break;
        FaultSoak::Fault f;
        if (!FaultSoak::parseFault(name.trimmed(), f)) {
            std::fprintf(stderr, "unknown fault: %s\n", qPrintable(name));
            return 2;
        }
        options.allowed.append(f);
    }
    QTextStream out(stdout);
    // The lambda holds a reference to out, so out must outlive the soak; it is declared first and
    // therefore destroyed last. Qt::endl flushes, so each line shows as soon as it is said.
    options.say = [&out](const QString &line) { out << line << Qt::endl; };

    // Ctrl+C ends the soak, and the program it runs, cleanly.
    std::signal(SIGINT, [](int) { FaultSoak::requestStop(); });
    // std::signal takes a plain function pointer, so the handlers may capture nothing and reach
    // the soak through a static method. They are installed before run starts.
    std::signal(SIGTERM, [](int) { FaultSoak::requestStop(); });
    FaultSoak soak(options);
    FaultSoak::Report report;
    if (!soak.run(report)) {
        out << "the soak could not run" << Qt::endl;
        return 3;
    }
    // arg fills the lowest marker still left, whatever its place in the text. The power cuts stand
    // fourth in the line but are marked %9, so their value has to be the last arg. A new field
    // needs its marker and its arg in the same rank.
    out << QStringLiteral("runs %1, SIGKILL %2, SIGTERM %3, power cuts %9, sources %4: %5 unchanged, %6 replaced, %7 "
                          "results kept aside, %8 failed records")
               .arg(report.runs)
               .arg(report.kills)
               .arg(report.terms)
               .arg(report.sources)
               .arg(report.unchanged)
               .arg(report.replaced)
               .arg(report.keptAside)
               .arg(report.failed)
               .arg(report.cuts)
        << Qt::endl;
    for (const QString &note : report.notes)
        out << "note: " << note << Qt::endl;
    for (const QString &line : report.broken)
        out << "BROKEN " << line << Qt::endl;
    out << (report.broken.isEmpty() ? "every invariant held" : "invariants broken") << Qt::endl;
    // Notes and failed records do not affect the exit code; only broken invariants do.
    return report.broken.isEmpty() ? 0 : 1;
}
