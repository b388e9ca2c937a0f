#include "Commands.h"

#include <QApplication>

using namespace hj::billtool;

int main(int argc, char** argv) {
    // Drawing needs fonts and a GUI application object, but never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt would take options such as --style for itself: it sees only the program name.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        args.append(QString::fromLocal8Bit(argv[i]));
    }
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        printLine(QStringLiteral("usage: billtool <command> [arguments]"));
        for (const auto& [name, info] : commands()) {
            printLine(QStringLiteral("  ") + info.usage);
        }
        return args.isEmpty() ? 2 : 0;
    }
    const QString name = args.takeFirst();
    const auto it = commands().find(name);
    if (it == commands().end()) {
        printError(QStringLiteral("billtool: unknown command \"%1\" (see billtool --help)").arg(name));
        return 2;
    }
    return it->second.run(args);
}
