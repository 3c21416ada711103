#pragma once

#include <QStringList>

class QQmlEngine;

namespace trelva::app {

// Prepares Qt Quick as every window of the terminal needs it: the Basic controls style with our
// own theme, the software renderer, and the embedded fonts. Call once, after the application
// object exists and before any window. Returns the font families that failed to load.
QStringList prepareQuickApplication();

// Lets an engine find the terminal's QML module inside the program's resources.
void prepareQmlEngine(QQmlEngine& engine);

}  // namespace trelva::app
