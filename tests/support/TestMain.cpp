#include <gtest/gtest.h>

#include <QGuiApplication>

#include "core/PostedWork.h"

namespace {

// Work a test left behind (a coroutine resumed on the next turn of the loop after its network
// reply went with the fixture, a background job still running, a deleteLater) runs when that
// test ends, not inside the next test or never: then it unwinds against the fixture it belongs
// to and frees its frames.
class DrainEventsAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { trelva::core::finishPostedWork(); }
};

}  // namespace

// GoogleTest entry for suites that need a Qt application and event loop.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DrainEventsAfterEachTest);
    return RUN_ALL_TESTS();
}
