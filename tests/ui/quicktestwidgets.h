#pragma once

#include <QApplication>
#include <QtQuickTest>

// QUICK_TEST_MAIN_WITH_SETUP on a QApplication: with no desktop chooser, the file chooser shows
// Qt's own dialog, a widget. Qt Quick Test keeps an application that exists already.
#define TAVRIN_QUICK_TEST_MAIN_WITH_WIDGETS(name, QuickTestSetupClass) \
    int main(int argc, char **argv) \
    { \
        QApplication app(argc, argv); \
        QTEST_SET_MAIN_SOURCE_PATH \
        QuickTestSetupClass setup; \
        return quick_test_main_with_setup(argc, argv, #name, QUICK_TEST_SOURCE_DIR, &setup); \
    }
