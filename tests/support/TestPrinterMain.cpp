// trelva-test-printer: a network receipt printer on 127.0.0.1 for trying the terminal's printing
// by hand. Every job is kept as FOLDER/job-NNNN.bin (the bytes) and FOLDER/job-NNNN.txt (the
// paper read back as text, with the QR payloads and the cut).
//
//   trelva-test-printer [--port 9100] [--jobs printed] [--paper present|out|silent]
//
// Stopping it (Ctrl+C) is a printer switched off: the terminal's next print is refused. Started
// again on the same folder, it numbers on after the jobs already there.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include "support/EscPosReader.h"
#include "support/LoopbackPrinter.h"

using trelva::testing::LoopbackPrinter;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trelva-test-printer"));
    QTextStream out(stdout);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Impressora de recibos de teste em 127.0.0.1 (guarda cada trabalho)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Porta TCP."),
                                        QStringLiteral("PORTA"), QStringLiteral("9100"));
    const QCommandLineOption jobsOption(QStringLiteral("jobs"),
                                        QStringLiteral("Pasta onde cada trabalho é salvo."),
                                        QStringLiteral("PASTA"), QStringLiteral("printed"));
    const QCommandLineOption paperOption(
        QStringLiteral("paper"),
        QStringLiteral("Resposta ao pedido de status: present, out (sem papel) ou silent."),
        QStringLiteral("ESTADO"), QStringLiteral("present"));
    parser.addOptions({portOption, jobsOption, paperOption});
    parser.process(app);

    bool portRead = false;
    const uint port = parser.value(portOption).toUInt(&portRead);
    const QString paperText = parser.value(paperOption);
    const QMap<QString, LoopbackPrinter::Paper> papers{
        {QStringLiteral("present"), LoopbackPrinter::Paper::Present},
        {QStringLiteral("out"), LoopbackPrinter::Paper::Out},
        {QStringLiteral("silent"), LoopbackPrinter::Paper::Silent}};
    if (!portRead || port == 0 || port > 65535 || !papers.contains(paperText)) {
        out << "trelva-test-printer: --port de 1 a 65535; --paper present, out ou silent\n";
        return 2;
    }
    const QDir jobs(parser.value(jobsOption));
    if (!QDir().mkpath(jobs.path())) {
        out << "trelva-test-printer: não foi possível criar " << jobs.path() << '\n';
        return 1;
    }

    LoopbackPrinter printer(papers.value(paperText), nullptr, quint16(port));
    if (!printer.isListening()) {
        out << "trelva-test-printer: 127.0.0.1:" << port << ": " << printer.listenError() << '\n';
        return 1;
    }
    out << "trelva-test-printer: ouvindo em " << printer.uri() << ", trabalhos em "
        << jobs.absolutePath() << Qt::endl;

    // Numbering goes on after the jobs already in the folder, so a restart keeps them.
    qsizetype count = jobs.entryList({QStringLiteral("job-*.bin")}, QDir::Files).size();
    QObject::connect(&printer, &LoopbackPrinter::jobReceived, &app, [&](const QByteArray& job) {
        const QString stem =
            jobs.filePath(QStringLiteral("job-%1").arg(++count, 4, 10, QChar('0')));
        const QString text = trelva::testing::describePaper(trelva::testing::readPrinterJob(job));
        const bool saved = writeFile(stem + QStringLiteral(".bin"), job) &&
                           writeFile(stem + QStringLiteral(".txt"), text.toUtf8());
        out << (saved ? "trabalho salvo: " : "falha ao salvar: ") << stem << ".txt (" << job.size()
            << " bytes)" << Qt::endl;
    });
    return QCoreApplication::exec();
}
