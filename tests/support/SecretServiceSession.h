#pragma once

#include <gtest/gtest.h>

#include <QtGlobal>

// For cases that talk to the real Secret Service, which needs a D-Bus session (scripts/test
// runs every test inside one). Without a session such a case is skipped on a developer's
// machine, but fails under CI (where CI is set): there a missing session is a broken set-up,
// and a skip would let the run pass without the vault ever being tested.
#define TRELVA_REQUIRE_SECRET_SERVICE_SESSION()                                                   \
    do {                                                                                          \
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {                            \
            if (!qEnvironmentVariableIsEmpty("CI")) {                                             \
                FAIL() << "no D-Bus session under CI: the Secret Service cases cannot run";       \
            }                                                                                     \
            GTEST_SKIP() << "no D-Bus session, so no Secret Service (scripts/test provides one)"; \
        }                                                                                         \
    } while (false)
