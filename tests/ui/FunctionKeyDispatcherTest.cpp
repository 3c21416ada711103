/*
 * Drives FunctionKeyDispatcher with synthetic key presses and checks which ones it consumes and
 * which action runs. The fixture sends each press to a small window that notes whether it arrived,
 * while handlers append to a shared list, so a test can tell a swallowed key from a handled one.
 * Installations and bindings are held through returned handles, which must stay alive for as long
 * as their keys should act. A last test checks the shortcut table itself.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

#include "ui/FunctionKeyDispatcher.h"
#include "ui/Shortcuts.h"

using namespace trelva::ui;

namespace {

class FunctionKeys : public ::testing::Test {
protected:
    // Sends a press to the window as the platform would; true when the dispatcher consumed it
    // (the window never saw it).
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false) {
        // Cleared before each press, or an earlier press that got through would make this one look
        // unconsumed.
        reachedWindow = false;
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
        // sendEvent delivers synchronously, so the flag is final when it returns and the event can
        // live on the stack.
        QCoreApplication::sendEvent(&window, &event);
        return !reachedWindow;
    }

    // Records whether a press got past the dispatcher to the window itself.
    class Window : public QWindow {
    public:
        explicit Window(bool& reached) : m_reached(reached) {}

    protected:
        void keyPressEvent(QKeyEvent* event) override {
            m_reached = true;
            event->ignore();
        }

    private:
        bool& m_reached;
    };

    // Must be declared before window, which keeps a reference to it: members are built in this
    // order and destroyed in reverse.
    bool reachedWindow = false;
    Window window{reachedWindow};
    // Takes qApp, so a QGuiApplication has to exist before the fixture is constructed.
    FunctionKeyDispatcher dispatcher{qApp};
    std::vector<QString> calls;
};

}  // namespace

TEST_F(FunctionKeys, RunsTheHandlerOnceAndSwallowsRepeats) {
    // The fallback adds an "x:" prefix, so a repeat that wrongly went there would show up in calls
    // too.
    auto installation = dispatcher.install({{"help", [&] { calls.push_back("help"); }}},
                                           [&](const QString& id) { calls.push_back("x:" + id); });
    EXPECT_TRUE(press(Qt::Key_F1));
    EXPECT_TRUE(press(Qt::Key_F1, Qt::NoModifier, /*autoRepeat=*/true));
    EXPECT_TRUE(press(Qt::Key_F1, Qt::NoModifier, true));
    EXPECT_EQ(calls, (std::vector<QString>{"help"}));
}

// With no handlers at all, the fallback receives the shortcut's id: F2 gives "search", F7 gives
// "reserved7". The keys are consumed all the same.
TEST_F(FunctionKeys, UnhandledAndReservedKeysReachTheUnavailableAction) {
    auto installation = dispatcher.install({}, [&](const QString& id) { calls.push_back(id); });
    EXPECT_TRUE(press(Qt::Key_F7));
    EXPECT_TRUE(press(Qt::Key_F11));
    EXPECT_TRUE(press(Qt::Key_F2));
    EXPECT_EQ(calls, (std::vector<QString>{"reserved7", "reserved11", "search"}));
}

TEST_F(FunctionKeys, DisabledKeysAreSwallowedWithoutAction) {
    // The final false installs the keys disabled: F10 is consumed, yet pay does not run.
    auto installation = dispatcher.install({{"pay", [&] { calls.push_back("pay"); }}}, {}, false);
    EXPECT_TRUE(press(Qt::Key_F10));
    EXPECT_TRUE(calls.empty());
    installation->setEnabled(true);
    // setHandlers replaces the earlier set, so the next F10 records "pay2" alone.
    installation->setHandlers({{"pay", [&] { calls.push_back("pay2"); }}});
    EXPECT_TRUE(press(Qt::Key_F10));
    EXPECT_EQ(calls, (std::vector<QString>{"pay2"}));
}

TEST_F(FunctionKeys, ModifiedPressesAndOtherKeysGoOnUnchanged) {
    auto installation = dispatcher.install({{"help", [&] { calls.push_back("help"); }}}, {});
    // Each modifier is tried alone; any one of them makes F1 an ordinary key press that the window
    // receives.
    for (const auto modifier :
         {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
        EXPECT_FALSE(press(Qt::Key_F1, modifier));
    }
    for (const int key : {int(Qt::Key_A), int(Qt::Key_5), int(Qt::Key_Return), int(Qt::Key_Left)}) {
        EXPECT_FALSE(press(key));
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(FunctionKeys, WithoutAnInstalledScreenFunctionKeysAreStillSwallowed) {
    {
        auto installation = dispatcher.install({{"help", [&] { calls.push_back("help"); }}}, {});
    }
    EXPECT_TRUE(press(Qt::Key_F1));
    EXPECT_TRUE(calls.empty());
}

TEST_F(FunctionKeys, EscBindingRunsWhileItsConditionHolds) {
    bool open = true;
    // The condition is asked at each press, not once at binding: after open turns false, the same
    // binding lets Escape through to the window. Shift does not stop a binding, Control does.
    auto binding = dispatcher.bind(
        Qt::Key_Escape, [&] { calls.push_back("esc"); }, [&] { return open; });
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_TRUE(press(Qt::Key_Escape, Qt::ShiftModifier));
    EXPECT_FALSE(press(Qt::Key_Escape, Qt::ControlModifier));
    open = false;
    EXPECT_FALSE(press(Qt::Key_Escape));
    EXPECT_EQ(calls, (std::vector<QString>{"esc", "esc"}));
}

// Bindings are kept per key: the second Escape binding replaces the first and leaves Tab and
// Backtab alone.
TEST_F(FunctionKeys, EachKeyKeepsItsLatestBinding) {
    auto firstEscape = dispatcher.bind(Qt::Key_Escape, [&] { calls.push_back("esc1"); });
    auto tab = dispatcher.bind(Qt::Key_Tab, [&] { calls.push_back("tab"); });
    auto backtab = dispatcher.bind(Qt::Key_Backtab, [&] { calls.push_back("backtab"); });
    auto escape = dispatcher.bind(Qt::Key_Escape, [&] { calls.push_back("esc2"); });
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_TRUE(press(Qt::Key_Tab));
    // Qt reports Shift+Tab as Key_Backtab with Shift still set, so a Backtab binding has to accept
    // that modifier.
    EXPECT_TRUE(press(Qt::Key_Backtab, Qt::ShiftModifier));
    EXPECT_FALSE(press(Qt::Key_Tab, Qt::ControlModifier));
    escape.reset();
    firstEscape.reset();  // replaced already: takes nothing away
    // With both Escape handles released the key reaches the window again, while the Tab binding
    // still runs.
    EXPECT_FALSE(press(Qt::Key_Escape));
    EXPECT_TRUE(press(Qt::Key_Tab));
    EXPECT_EQ(calls, (std::vector<QString>{"esc2", "tab", "backtab", "tab"}));
}

TEST(ShortcutTable, FooterHoldsF1F4AndF9) {
    QStringList footer;
    // Collects the footer entries in table order, so reordering the table changes the expected
    // list as well.
    for (const auto& shortcut : shortcuts()) {
        if (shortcut.inFooter) {
            footer << shortcut.keyName + "=" + shortcut.id;
        }
    }
    EXPECT_EQ(footer, (QStringList{"F1=help", "F4=cashWithdrawal", "F9=closeCash"}));
    // Reserved keys have a table entry too, marked as not implemented, so the lookup can be
    // dereferenced for F7.
    EXPECT_FALSE(shortcutForKey(Qt::Key_F7)->implemented);
    EXPECT_EQ(shortcutForKey(Qt::Key_F12)->labelKey(),
              QStringLiteral("pdv:shortcuts.switchOperator"));
}
