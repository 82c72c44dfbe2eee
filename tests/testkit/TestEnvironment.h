#pragma once

#include <QString>

// Per-test-process set-up: a private settings folder and keyring name, the
// test CA trusted, a QApplication when widgets are needed.
namespace TestEnvironment {
// A fresh temporary folder for the settings store; returns its path.
QString useFreshSettings();
// Points the store at the current folder and keyring service again, as the
// next run of the application would find them; nothing is kept in memory.
void reopenSettings();
// Where screenshots go (PARLAVO_SCREENSHOT_DIR, or the temp folder).
QString screenshotDirectory();
} // namespace TestEnvironment
