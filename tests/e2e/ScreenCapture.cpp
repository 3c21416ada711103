// Renders the terminal's window in a chosen state and saves it as a PNG, so that people (and
// the e2e test) can look at what the operator sees without driving the whole program.
//   trelva-screens <scene> <light|dark> <out.png>
// Scenes: booting, pairing, pairing-error (the form refused), pairing-revoked (with the notice),
// login, unsupported, dialog.
// Exits non-zero when QML reports any warning or the window cannot be grabbed.
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/AppServices.h"
#include "app/AppShellModel.h"
#include "app/AppStateMachine.h"
#include "app/QuickSetup.h"

Q_IMPORT_QML_PLUGIN(Trelva_PdvPlugin)

using namespace trelva;

namespace {

QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x15110f));
    palette.setColor(QPalette::WindowText, QColor(0xf1e9df));
    return palette;
}

const char* kDialogScene = R"(
import QtQuick
import QtQuick.Layouts
import Trelva.Pdv
ModalDialog {
    title: "Ajuda"
    Text {
        text: "O caixa funciona 100% pelo teclado."
        color: Theme.text
        font.family: Theme.uiFont
        font.pixelSize: Theme.baseFontPx
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
    }
}
)";

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication qtApp(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: trelva-screens <scene> <light|dark> <out.png>\n");
        return 2;
    }
    const QString scene = QString::fromLocal8Bit(argv[1]);
    if (QString::fromLocal8Bit(argv[2]) == QLatin1String("dark")) {
        QGuiApplication::setPalette(darkPalette());
    }
    app::prepareQuickApplication();

    bool warned = false;
    QQmlApplicationEngine engine;
    app::prepareQmlEngine(engine);
    QObject::connect(&engine, &QQmlApplicationEngine::warnings, [&](const QList<QQmlError>& list) {
        for (const auto& error : list) {
            std::fprintf(stderr, "QML: %s\n", error.toString().toUtf8().constData());
        }
        warned = true;
    });

    // Nothing of the capture may touch the user's own terminal data.
    QTemporaryDir dataDir;
    app::ComposeOptions options;
    options.platform = app::createPlatformServices(
        {.production = false, .desktop = false, .dataFolder = dataDir.path()});
    auto application = app::createApplication(std::move(options));
    app::AppShellModel shell(/*mock=*/scene == QLatin1String("dialog"),
                             QStringLiteral("http://localhost:3333"));
    if (scene == QLatin1String("unsupported")) {
        shell.markUnsupported();
    } else if (scene == QLatin1String("login")) {
        shell.attach(application.model.get());
        identity::DeviceRecord device;
        device.storeName = QStringLiteral("Empório Centro");
        device.terminalName = QStringLiteral("Caixa 03");
        application.model->set(app::AppPhase::login(device));
    } else if (scene != QLatin1String("booting")) {
        shell.attach(application.model.get());
        application.model->set(
            app::AppPhase::unpaired(scene == QLatin1String("pairing-revoked")
                                        ? std::optional(app::AppPhase::Notice::Revoked)
                                        : std::nullopt));
    }

    engine.setInitialProperties({{QStringLiteral("shell"), QVariant::fromValue(&shell)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Trelva/Pdv/Main.qml")));
    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (window == nullptr) {
        return 1;
    }
    if (scene == QLatin1String("pairing-error")) {
        // Submitting the empty form: the messages of the refused fields.
        auto* model = window->findChild<QObject*>(QStringLiteral("pairingModel"));
        if (model == nullptr || !QMetaObject::invokeMethod(model, "submit")) {
            return 1;
        }
    }
    if (scene == QLatin1String("dialog")) {
        QQmlComponent component(&engine);
        component.setData(kDialogScene, QUrl(QStringLiteral("qrc:/scene/Dialog.qml")));
        auto* dialog = qobject_cast<QQuickItem*>(component.create());
        if (dialog == nullptr) {
            for (const auto& e : component.errors())
                std::fprintf(stderr, "%s\n", e.toString().toUtf8().constData());
            return 1;
        }
        dialog->setParentItem(window->contentItem());
        dialog->setParent(window);  // released with the window
    }

    int status = 1;
    QTimer::singleShot(600, [&] {
        const QImage image = window->grabWindow();
        status =
            (!image.isNull() && image.save(QString::fromLocal8Bit(argv[3])) && !warned) ? 0 : 1;
        QGuiApplication::quit();
    });
    QGuiApplication::exec();
    return status;
}
