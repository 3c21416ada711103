// trelva-test-scale: a checkout scale on a pseudo-terminal for trying the terminal's weighing by
// hand. It prints the port to give the terminal, then answers each ENQ with the weight, or with
// what a scale says while the weight is not stable, or not at all.
//
//   trelva-test-scale [--grams 1234] [--unstable] [--silent]
//
//   trelva-pdv --scale /dev/pts/N:9600
//
// Stopping it (Ctrl+C) is a scale unplugged: the terminal's next weighing finds no port.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "support/PtyScale.h"

using trelva::testing::PtyScale;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trelva-test-scale"));
    QTextStream out(stdout);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Balança de checkout de teste num pseudoterminal (ENQ, STX peso ETX)."));
    parser.addHelpOption();
    const QCommandLineOption gramsOption(QStringLiteral("grams"),
                                         QStringLiteral("Peso estável em gramas (1 a 999999)."),
                                         QStringLiteral("gramas"), QStringLiteral("1234"));
    const QCommandLineOption unstableOption(QStringLiteral("unstable"),
                                            QStringLiteral("Nunca estabiliza."));
    const QCommandLineOption silentOption(QStringLiteral("silent"),
                                          QStringLiteral("Nunca responde."));
    parser.addOptions({gramsOption, unstableOption, silentOption});
    parser.process(app);

    bool number = false;
    const int grams = parser.value(gramsOption).toInt(&number);
    if (!number || grams < 1 || grams > 999'999) {
        out << "--grams: de 1 a 999999" << Qt::endl;
        return 2;
    }
    QList<QByteArray> script;
    if (parser.isSet(unstableOption)) {
        script = {PtyScale::frame("IIIII")};
    } else if (!parser.isSet(silentOption)) {
        script = {
            PtyScale::frame(QByteArray::number(grams).rightJustified(grams > 99'999 ? 6 : 5, '0'))};
    }
    PtyScale scale(script);
    if (scale.port().isEmpty()) {
        out << "sem pseudoterminal" << Qt::endl;
        return 1;
    }
    out << "porta: " << scale.port() << Qt::endl;
    return QCoreApplication::exec();
}
