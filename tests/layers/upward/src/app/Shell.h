/*
 * Declares an empty QML-exposed QObject type above the core clock header.
 */
#pragma once

#include "core/Clock.h"

class ShellModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
};
