#ifndef BRINDLOW_TESTS_APPTESTMAIN_H
#define BRINDLOW_TESTS_APPTESTMAIN_H

#include "testhome.h"

#include "app/startup.h"
#include "app/ztappstyle.h"

#include <QApplication>
#include <QTest>

// The main function of a test that runs the whole application: a temporary
// home of its own, the start-up before and after the application object as
// the real program does it, and the fonts the pages are drawn with.
#define BRINDLOW_APP_TEST_MAIN(TestClass, name)                                                              \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        TestHome home(QStringLiteral(name));                                                                 \
        Startup::beforeApplication();                                                                        \
        QApplication app(argc, argv);                                                                        \
        ZtAppStyle::registerFonts();                                                                         \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }

#endif // BRINDLOW_TESTS_APPTESTMAIN_H
