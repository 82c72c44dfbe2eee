#pragma once

#include <QString>

// Per-test-process set-up: a private settings folder and keyring name, the
// test CA trusted, a QApplication when widgets are needed.
namespace TestEnvironment {
// A fresh temporary folder for the settings store; returns its path.
QString useFreshSettings();
// Where screenshots go (PARLAVO_SCREENSHOT_DIR, or the temp folder).
QString screenshotDirectory();
} // namespace TestEnvironment
