#include "Commands.h"

#include <QApplication>

using namespace hj::billtool;

int main(int argc, char** argv) {
    // Drawing needs fonts and a GUI application object, but never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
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
