#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>

#include "core/Clock.h"
#include "core/Timers.h"
#include "server/ApiClient.h"
#include "server/HttpTransport.h"
#include "support/Await.h"
#include "support/FakeTime.h"
#include "support/ScriptedHttpServer.h"

namespace trelva::server::testing {

using trelva::testing::eventually;
using trelva::testing::RecordedRequest;
using trelva::testing::ScriptedHttpServer;
using trelva::testing::ScriptedResponse;

// Hands out the queued tokens (then the last one again) and answers onUnauthorized as told.
class FakeTokens final : public TokenProvider {
public:
    std::deque<std::optional<QString>> tokens{QStringLiteral("token-1")};
    bool renews = true;
    int tokenRequests = 0;
    QList<domain::ErrorCode> unauthorized;

    QCoro::Task<std::optional<QString>> getAccessToken() override {
        ++tokenRequests;
        const auto token = tokens.front();
        if (tokens.size() > 1) {
            tokens.pop_front();
        }
        co_return token;
    }
    QCoro::Task<bool> onUnauthorized(domain::ErrorCode code) override {
        unauthorized.append(code);
        co_return renews;
    }
};

// The error a task fails with; a test failure when it succeeds or fails otherwise.
template <class E, class T>
E failureOf(QCoro::Task<T> task) {
    try {
        trelva::testing::await(std::move(task));
    } catch (const E& error) {
        return error;
    }
    throw std::logic_error("the task did not fail as expected");
}

// A loopback stub, the real network stack, fake time, and a client aimed at the stub.
class ServerLinkFixture : public ::testing::Test {
protected:
    ScriptedHttpServer server;
    QNetworkAccessManager network;
    core::FakeClock clock;
    core::FakeTimers timers{&clock};
    HttpTransport transport{network, timers, ConnectPolicy{server.port()}};
    QString baseUrl = server.baseUrl();
    ApiClient api{transport, clock, {.baseUrl = [this] { return baseUrl; }}};
    FakeTokens tokens;

    // Lets the stub see the request, then fires the client's timers up to ms.
    template <class T>
    void expireAfterRequest(QCoro::Task<T>& task, qint64 ms, qsizetype requests = 1) {
        ASSERT_TRUE(server.waitForRequests(requests));
        timers.advance(ms - 1);
        trelva::testing::drainEvents();
        EXPECT_FALSE(task.isReady()) << "aborted before its time-out";
        timers.advance(1);
    }
};

}  // namespace trelva::server::testing
