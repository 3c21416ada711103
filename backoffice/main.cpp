/*
 * Runs the back office as a console server bound to a loopback address. The arguments are
 * validated first, so a bad address or product count exits with 2 before the back office is built.
 * The demonstration data is then written if asked for, the server starts listening, and the
 * connection details are printed. After that the Qt event loop keeps the process alive.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTextStream>
#include <cstdio>
#include <optional>

#include "BackOffice.h"
#include "BackOfficeServer.h"
#include "Secrets.h"
#include "StarterData.h"
#include "core/Clock.h"
#include "core/IdFactory.h"
#include "core/Random.h"
#include "core/Timers.h"

using namespace trelva;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trelva-backoffice"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Back office de desenvolvimento do TrelvaPdv (somente 127.0.0.1)."));
    parser.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Endereço e porta (padrão 127.0.0.1:3333)."),
                                    QStringLiteral("host:porta"), QStringLiteral("127.0.0.1:3333"));
    const QCommandLineOption state(
        QStringLiteral("state"), QStringLiteral("Pasta do estado; sem ela, tudo fica em memória."),
        QStringLiteral("pasta"));
    const QCommandLineOption seedOption(
        QStringLiteral("seed"), QStringLiteral("Grava os dados de demonstração se faltarem."));
    const QCommandLineOption seedProducts(
        QStringLiteral("seed-products"),
        QStringLiteral("Com os dados de demonstração, N produtos gerados (1 a %1), para medir "
                       "e demonstrar um catálogo de loja.")
            .arg(backoffice::kMaxGeneratedProducts),
        QStringLiteral("N"));
    const QCommandLineOption adminToken(
        QStringLiteral("admin-token"),
        QStringLiteral("Token das rotas /admin/ (gerado se ausente)."), QStringLiteral("token"));
    parser.addOptions({listen, state, seedOption, seedProducts, adminToken});
    // On --help or an unknown option this call prints its message and ends the process itself, so
    // nothing below it runs.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString address = parser.value(listen);
    const qsizetype colon = address.lastIndexOf(u':');
    const QHostAddress host(address.left(colon));
    bool portOk = false;
    const uint port = address.mid(colon + 1).toUInt(&portOk);
    // The upper bound keeps the later cast to quint16 from wrapping: 68869 would otherwise become
    // port 3333.
    if (colon <= 0 || host.isNull() || !host.isLoopback() || !portOk || port > 65535) {
        err << "endereço inválido: use 127.0.0.1:porta (o servidor só atende a esta máquina)\n";
        return 2;
    }
    std::optional<int> generated;
    if (parser.isSet(seedProducts)) {
        generated = backoffice::parseGeneratedProductCount(parser.value(seedProducts));
        if (!generated) {
            err << "número de produtos inválido: use --seed-products N com N inteiro de 1 a "
                << backoffice::kMaxGeneratedProducts << "\n";
            return 2;
        }
    }

    // These objects are declared ahead of the back office and server that receive them, so they
    // are destroyed after both.
    core::SystemClock clock;
    core::SystemRandom random;
    core::UuidV7Factory ids(clock, random);
    core::QtTimers timers;
    backoffice::BackOfficeOptions options;
    options.stateFolder = parser.value(state);
    // Without the option a new token is drawn at each start, so a script that needs the same token
    // across runs has to pass it.
    options.adminToken =
        parser.isSet(adminToken) ? parser.value(adminToken) : backoffice::randomSecret(random, 24);
    backoffice::BackOffice backOffice(options, clock, random, ids);
    // A product count takes precedence: with both seed options given, only the generated variant
    // is called.
    if (generated) {
        out << "produtos gerados no catálogo: "
            << backoffice::Seed::writeGenerated(backOffice, *generated) << "\n";
    } else if (parser.isSet(seedOption)) {
        backoffice::Seed::write(backOffice);
    }
    if (!backoffice::Seed::isSeeded(backOffice)) {
        err << "aviso: sem dados (use --seed)\n";
    }

    backoffice::BackOfficeServer server(backOffice, timers);
    if (server.listen(host, static_cast<quint16>(port)) == 0) {
        err << "não foi possível ouvir em " << address << "\n";
        return 1;
    }
    out << "trelva-backoffice ouvindo em http://" << address << "\n"
        << "estado: "
        << (options.stateFolder.isEmpty() ? QStringLiteral("em memória") : options.stateFolder)
        << "\n"
        << "token de administração: " << options.adminToken << "\n"
        << "código de pareamento: " << backOffice.identity().createPairingCode()
        << " (válido por 24 h)\n";
    for (const auto& demo : backoffice::Seed::operators()) {
        out << "operador " << demo.code << " PIN " << demo.pin << " - " << demo.name << " ("
            << demo.roleName << ")" << (demo.storeAccess ? "" : " sem acesso a esta loja") << "\n";
    }
    // The stream buffers its text and exec() blocks, so without the flush these lines could stay
    // unseen while the server runs.
    out.flush();
    return QCoreApplication::exec();
}
